#pragma once

// Message numbers, command ids and flags that the pages and jobs use. The
// numbers are the ones the wizard's stored templates, message tables and
// engines were written against, so they stay stable across the layer.

#include "platform/Messages.h"

#include <cstdint>

namespace ui {

using platform::LParam;
using platform::LResult;
using platform::MessageId;
using platform::WParam;

// Window messages.
constexpr MessageId WM_SIZE = 0x0005;
constexpr MessageId WM_CLOSE = 0x0010;
constexpr MessageId WM_NOTIFY = 0x004E;
constexpr MessageId WM_CONTEXTMENU = 0x007B;
constexpr MessageId WM_NCHITTEST = 0x0084;
constexpr MessageId WM_KEYDOWN = 0x0100;
constexpr MessageId WM_KEYUP = 0x0101;
constexpr MessageId WM_COMMAND = 0x0111;
constexpr MessageId WM_LBUTTONDOWN = 0x0201;
constexpr MessageId WM_LBUTTONUP = 0x0202;
constexpr MessageId WM_LBUTTONDBLCLK = 0x0203;
constexpr MessageId WM_RBUTTONDOWN = 0x0204;
constexpr MessageId WM_RBUTTONUP = 0x0205;
constexpr MessageId WM_RBUTTONDBLCLK = 0x0206;
constexpr MessageId WM_USER = platform::WM_USER;

// Button messages and notifications.
constexpr MessageId BM_GETCHECK = 0x00F0;
constexpr MessageId BM_SETCHECK = 0x00F1;
constexpr int BN_CLICKED = 0;
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;

// Progress bar messages.
constexpr MessageId PBM_SETPOS = WM_USER + 2;
constexpr MessageId PBM_GETPOS = WM_USER + 8;
constexpr MessageId PBM_SETRANGE32 = WM_USER + 6;
constexpr MessageId PBM_GETRANGE = WM_USER + 7;

// List control messages and values.
constexpr MessageId LVM_FIRST = 0x1000;
constexpr MessageId LVM_SETIMAGELIST = LVM_FIRST + 3;
constexpr MessageId LVM_GETITEMCOUNT = LVM_FIRST + 4;
constexpr MessageId LVM_ENSUREVISIBLE = LVM_FIRST + 19;
constexpr int LVSIL_NORMAL = 0;
constexpr int LVSIL_SMALL = 1;
constexpr int LVNI_ALL = 0;
constexpr int LVNI_SELECTED = 0x0002;
constexpr int LVCFMT_LEFT = 0;
constexpr unsigned LVS_EX_GRIDLINES = 0x0001;
constexpr unsigned LVS_EX_FULLROWSELECT = 0x0020;
constexpr unsigned LVS_EX_INFOTIP = 0x0400;
constexpr unsigned LVIS_SELECTED = 0x0002;

// Hit-test results.
constexpr LResult HTCLIENT = 1;
constexpr LResult HTCAPTION = 2;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;

// Dialog results and standard command ids.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Message box flags.
constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_YESNO = 0x0004;
constexpr unsigned MB_ICONQUESTION = 0x0020;
constexpr unsigned MB_ICONINFORMATION = 0x0040;

// Virtual keys the pages care about.
constexpr WParam VK_TAB = 0x09;
constexpr WParam VK_RETURN = 0x0D;
constexpr WParam VK_ESCAPE = 0x1B;
constexpr WParam VK_SPACE = 0x20;
constexpr WParam VK_F1 = 0x70;
constexpr WParam VK_F5 = 0x74;
constexpr WParam VK_OTHER = 0xFF; // any key without a code of its own here

constexpr WParam MAKEWPARAM(unsigned low, unsigned high)
{
    return static_cast<WParam>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}
constexpr unsigned LOWORD(WParam value) { return static_cast<unsigned>(value & 0xFFFFu); }
constexpr unsigned HIWORD(WParam value) { return static_cast<unsigned>((value >> 16) & 0xFFFFu); }

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

class Wnd;

// One input message as a page's PreTranslateMessage sees it. A handler may
// change wParam in place (a key code of 0 means the key is dropped).
struct Msg {
    Wnd* target = nullptr; // the innermost wrapped window under the event
    MessageId message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    Point pt;              // screen position of mouse messages
};

// Header of a WM_NOTIFY record (lParam points to a record that starts with it).
struct NMHDR {
    Wnd* hwndFrom = nullptr;
    std::uintptr_t idFrom = 0;
    unsigned code = 0;
};

} // namespace ui
