#pragma once

#include "platform/Application.h"
#include "platform/Messages.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace testing_support {

struct RecordedMessage {
    platform::MessageId message;
    platform::WParam wParam;
    platform::LParam lParam;
    bool operator==(const RecordedMessage&) const = default;
};

// A progress window that records every message it is sent. An optional hook
// runs after each message (for example to clear the running flag mid-call).
class ProgressRecorder : public platform::MessageTarget {
public:
    platform::LResult SendMessage(platform::MessageId message, platform::WParam wParam,
                                  platform::LParam lParam) override;

    std::vector<RecordedMessage> Messages() const;
    // Just the positions of WM_PROGRESS_SETPOS, in order.
    std::vector<platform::WParam> Positions() const;
    std::size_t Count() const;

    std::function<void(const RecordedMessage&, std::size_t index)> onMessage;

private:
    mutable std::mutex m_lock;
    std::vector<RecordedMessage> m_messages;
};

// A live application whose running flag starts at 1, as while a job runs;
// the previous current application returns when it goes out of scope.
class RunningApplication : public platform::Application {
public:
    RunningApplication() { m_bRunning = 1; }
};

} // namespace testing_support
