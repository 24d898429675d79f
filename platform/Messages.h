#pragma once

#include <cstdint>

namespace platform {

using MessageId = unsigned int;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

constexpr MessageId WM_USER = 0x0400;

// A window that takes messages synchronously: SendMessage returns once the
// receiver has handled the message. Engine code holds a pointer to one as its
// progress window; the wizard's pages implement it, tests use recorders.
class MessageTarget {
public:
    virtual LResult SendMessage(MessageId message, WParam wParam, LParam lParam) = 0;

protected:
    ~MessageTarget() = default;
};

// Sends to target when there is one; a null target swallows the message.
inline LResult SendMessageTo(MessageTarget* target, MessageId message, WParam wParam, LParam lParam)
{
    return target ? target->SendMessage(message, wParam, lParam) : 0;
}

} // namespace platform

// Progress reported by the recovery engines to the page that runs them.
constexpr platform::MessageId WM_PROGRESS_SETRANGE = platform::WM_USER + 151; // wParam min, lParam max
constexpr platform::MessageId WM_PROGRESS_SETPOS = platform::WM_USER + 152;   // wParam position
