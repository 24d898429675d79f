/*
 * Works as an application-wide filter that turns key and mouse-button events inside a dialog into
 * Msg records. It offers each record to the PreTranslateMessage of every Wnd from the receiving
 * widget up to its window, then acts on what the handlers left: Escape, Enter and changed key
 * codes. Install puts one filter on the application, and the two converters translate key codes
 * both ways.
 */
#include "platform/ui/InputFilter.h"

#include "platform/ui/Dialog.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

namespace ui {

namespace {

bool IsStrictAncestor(QObject* ancestor, QObject* child)
{
    for (QObject* o = child ? child->parent() : nullptr; o; o = o->parent())
        if (o == ancestor)
            return true;
    return false;
}

} // namespace

void InputFilter::Install()
{
    // The static pointer makes every install after the first do nothing. With no application yet
    // nothing happens, so a later call can still install. Parented to qApp, the filter is deleted
    // with the application.
    static InputFilter* filter = nullptr;
    if (!filter && qApp) {
        filter = new InputFilter;
        filter->setParent(qApp);
        qApp->installEventFilter(filter);
    }
}

// Letters, digits and F1 to F12 map by offset: Qt::Key_C gives 'A' + 2 = 'C', and Qt::Key_F3 gives
// VK_F1 + 2. A result of 0 means the key is not passed on.
WParam InputFilter::VirtualKeyFromQt(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<WParam>('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return static_cast<WParam>('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return static_cast<WParam>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Delete:
        return 0x2E;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Home:
        return 0x24;
    case Qt::Key_End:
        return 0x23;
    case 0:
    case Qt::Key_unknown:
        return 0;
    default:
        // Every other key (punctuation, modifiers, ...) still passes the
        // windows' PreTranslateMessage, under one code for all of them.
        return VK_OTHER;
    }
}

// Undoes VirtualKeyFromQt for the codes it produces. Enter and Backtab come back as Return and
// Tab; VK_OTHER and any unlisted code give 0.
int InputFilter::QtKeyFromVirtual(WParam vk)
{
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + static_cast<int>(vk - 'A');
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + static_cast<int>(vk - '0');
    if (vk >= VK_F1 && vk < VK_F1 + 12)
        return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
    switch (vk) {
    case VK_RETURN:
        return Qt::Key_Return;
    case VK_ESCAPE:
        return Qt::Key_Escape;
    case VK_TAB:
        return Qt::Key_Tab;
    case VK_SPACE:
        return Qt::Key_Space;
    case 0x08:
        return Qt::Key_Backspace;
    case 0x2E:
        return Qt::Key_Delete;
    case 0x25:
        return Qt::Key_Left;
    case 0x26:
        return Qt::Key_Up;
    case 0x27:
        return Qt::Key_Right;
    case 0x28:
        return Qt::Key_Down;
    case 0x24:
        return Qt::Key_Home;
    case 0x23:
        return Qt::Key_End;
    default:
        return 0;
    }
}

bool InputFilter::eventFilter(QObject* watched, QEvent* event)
{
    QEvent::Type type = event->type();
    bool isKey = type == QEvent::KeyPress || type == QEvent::KeyRelease;
    bool isMouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease
                   || type == QEvent::MouseButtonDblClick;
    if (!isKey && !isMouse)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    // An event travelling up to a parent comes through here again: only its
    // first receiver counts.
    if (event == m_lastEvent && type == m_lastType && IsStrictAncestor(watched, m_lastReceiver)) {
        // The receiver moves up with the event, so the pass at the next parent matches as well.
        m_lastReceiver = watched;
        return false;
    }
    m_lastEvent = event;
    m_lastType = type;
    m_lastReceiver = watched;

    Dialog* dialog = Dialog::FromWidget(widget);
    if (!dialog)
        return false;

    Msg msg;
    WParam key = 0;
    if (isKey) {
        auto* keyEvent = static_cast<QKeyEvent*>(event);
        key = VirtualKeyFromQt(keyEvent->key());
        if (key == 0)
            return false;
        msg.message = type == QEvent::KeyPress ? WM_KEYDOWN : WM_KEYUP;
        msg.wParam = key;
    } else {
        auto* mouse = static_cast<QMouseEvent*>(event);
        bool right = mouse->button() == Qt::RightButton;
        if (!right && mouse->button() != Qt::LeftButton)
            return false;
        if (type == QEvent::MouseButtonPress)
            msg.message = right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN;
        else if (type == QEvent::MouseButtonRelease)
            msg.message = right ? WM_RBUTTONUP : WM_LBUTTONUP;
        else
            msg.message = right ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK;
        QPoint global = mouse->globalPosition().toPoint();
        msg.pt = Point{global.x(), global.y()};
        QPoint local = mouse->position().toPoint();
        // lParam carries the position within the receiving widget, while pt holds the global one.
        msg.lParam = MakePointParam(local.x(), local.y());
    }

    // The nearest wrapped window becomes the target. The walk stops at the top-level window, so a
    // parent window never sees input meant for a child window.
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (Wnd* wnd = Wnd::FromWidget(w)) {
            if (!msg.target)
                msg.target = wnd;
            if (wnd->PreTranslateMessage(&msg))
                return true;
        }
        if (w->isWindow())
            break;
    }

    if (!isKey)
        return false;
    // A handler that set the code to 0 dropped the key.
    if (msg.wParam == 0)
        return true;
    if (msg.wParam != key) {
        // Another code arrives as a new key event with no modifiers, sent to the same widget. A
        // code with no Qt key drops the key.
        int replacement = QtKeyFromVirtual(msg.wParam);
        if (replacement == 0)
            return true;
        QKeyEvent substitute(type, replacement, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &substitute);
        return true;
    }
    // Key releases go on unchanged; only presses act as dialog keys.
    if (type != QEvent::KeyPress)
        return false;
    if (key == VK_ESCAPE) {
        dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    }
    if (key == VK_RETURN) {
        // Enter clicks the focused push button when it belongs to this dialog. Otherwise it sends
        // OK, but only if that control exists and is enabled. Either way the key stops here.
        if (auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
            button && Dialog::FromWidget(button) == dialog) {
            button->click();
        } else if (Wnd* ok = dialog->GetDlgItem(IDOK); ok && ok->IsWindow() && ok->IsWindowEnabled()) {
            dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        return true;
    }
    return false;
}

} // namespace ui
