#pragma once

#include "platform/ui/Constants.h"

#include <functional>
#include <vector>

namespace ui {

class Dialog;
class Wnd;

// One row of a page's message table: which message (and, for commands and
// notifications, which control and code) goes to which handler.
struct MessageMapEntry {
    MessageId message = 0;
    unsigned code = 0; // BN_CLICKED for commands, the notification code for WM_NOTIFY
    int id = -1;       // control id for commands and notifications
    std::function<LResult(Dialog&, WParam, LParam)> handler;
};

// A page class's message table; base chains to the table of its base class.
struct MessageMap {
    const MessageMap* base = nullptr;
    std::vector<MessageMapEntry> entries;

    const MessageMapEntry* Find(MessageId message, WParam wParam, LParam lParam) const;
};

// BN_CLICKED of control id -> void T::handler().
template <class T>
MessageMapEntry OnCommand(int id, void (T::*handler)())
{
    return {WM_COMMAND, BN_CLICKED, id, [handler](Dialog& d, WParam, LParam) -> LResult {
                (static_cast<T&>(d).*handler)();
                return 0;
            }};
}

// Any message -> LResult T::handler(WParam, LParam).
template <class T>
MessageMapEntry OnMessage(MessageId message, LResult (T::*handler)(WParam, LParam))
{
    return {message, 0, -1, [handler](Dialog& d, WParam w, LParam l) -> LResult {
                return (static_cast<T&>(d).*handler)(w, l);
            }};
}

// WM_NCHITTEST -> LResult T::handler(Point) (screen coordinates).
template <class T>
MessageMapEntry OnNcHitTest(LResult (T::*handler)(Point))
{
    return {WM_NCHITTEST, 0, -1, [handler](Dialog& d, WParam, LParam l) -> LResult {
                Point point{static_cast<short>(l & 0xFFFF), static_cast<short>((l >> 16) & 0xFFFF)};
                return (static_cast<T&>(d).*handler)(point);
            }};
}

// WM_CONTEXTMENU -> void T::handler(Wnd*, Point).
template <class T>
MessageMapEntry OnContextMenu(void (T::*handler)(Wnd*, Point))
{
    return {WM_CONTEXTMENU, 0, -1, [handler](Dialog& d, WParam w, LParam l) -> LResult {
                Point point{static_cast<short>(l & 0xFFFF), static_cast<short>((l >> 16) & 0xFFFF)};
                (static_cast<T&>(d).*handler)(reinterpret_cast<Wnd*>(w), point);
                return 0;
            }};
}

// WM_NOTIFY with code from control id -> void T::handler(NMHDR*, LResult*).
template <class T>
MessageMapEntry OnNotify(unsigned code, int id, void (T::*handler)(NMHDR*, LResult*))
{
    return {WM_NOTIFY, code, id, [handler](Dialog& d, WParam, LParam l) -> LResult {
                LResult result = 0;
                (static_cast<T&>(d).*handler)(reinterpret_cast<NMHDR*>(l), &result);
                return result;
            }};
}

// Screen point packed as a WM_NCHITTEST / WM_CONTEXTMENU lParam.
constexpr LParam MakePointParam(int x, int y)
{
    return static_cast<LParam>((static_cast<unsigned>(x) & 0xFFFFu) | ((static_cast<unsigned>(y) & 0xFFFFu) << 16));
}

} // namespace ui
