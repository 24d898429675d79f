/*
 * Records every message sent to a progress window in a mutex-guarded vector and passes each one to
 * an optional hook with its index. The accessors copy or filter the record under the same lock, so
 * tests can read it while a worker thread is still sending.
 */
#include "tests/support/ProgressRecorder.h"

namespace testing_support {

platform::LResult ProgressRecorder::SendMessage(platform::MessageId message, platform::WParam wParam,
                                                platform::LParam lParam)
{
    RecordedMessage recorded{message, wParam, lParam};
    std::size_t index;
    {
        std::lock_guard guard(m_lock);
        index = m_messages.size();
        m_messages.push_back(recorded);
    }
    // The hook runs outside the lock, so it may call Messages, Positions or Count without
    // deadlocking.
    if (onMessage)
        onMessage(recorded, index);
    return 1;
}

std::vector<RecordedMessage> ProgressRecorder::Messages() const
{
    std::lock_guard guard(m_lock);
    return m_messages;
}

std::vector<platform::WParam> ProgressRecorder::Positions() const
{
    std::lock_guard guard(m_lock);
    std::vector<platform::WParam> positions;
    for (const auto& m : m_messages)
        if (m.message == WM_PROGRESS_SETPOS)
            positions.push_back(m.wParam);
    return positions;
}

std::size_t ProgressRecorder::Count() const
{
    std::lock_guard guard(m_lock);
    return m_messages.size();
}

} // namespace testing_support
