/*
 * Wraps one widget for use from any thread. Attach binds the wrapper through a QPointer and a
 * widget property that points back to it, which FromWidget reads. Each operation goes through Ui,
 * which runs the lambda on the UI thread and skips it once the wrapper is gone. The lambda itself
 * checks m_widget, since the widget may be destroyed first. Text that does not show as it is keeps
 * its bytes in two widget properties so it reads back unchanged.
 */
#include "platform/ui/Wnd.h"

#include "platform/ui/FileNames.h"

#include <QGroupBox>
#include <QVariant>

namespace ui {

namespace {

const char* const kWndProperty = "trelvane_wnd";
// The bytes of a text that does not show as it is (a file name that is not
// UTF-8), and the text shown for them.
const char* const kBytesProperty = "trelvane_text_bytes";
const char* const kShownProperty = "trelvane_text_shown";

QString ShownText(const QWidget* w)
{
    if (w->isWindow())
        return w->windowTitle();
    if (auto* group = qobject_cast<const QGroupBox*>(w))
        return group->title();
    return w->property("text").toString();
}

} // namespace

// m_token only marks the wrapper as alive; Ui holds a weak_ptr to it across the hop to the UI
// thread.
Wnd::Wnd() : m_token(std::make_shared<char>(0)) {}

Wnd::~Wnd()
{
    // Expiring the token first makes worker calls that run after this point do nothing; Detach
    // touches widget properties and so runs only on the UI thread.
    m_token.reset();
    if (UiThread::IsUiThread())
        Detach();
}

void Wnd::Attach(QWidget* widget, int id, Dialog* parentDialog)
{
    Detach();
    m_widget = widget;
    m_nID = id;
    m_pParentDialog = parentDialog;
    if (widget)
        widget->setProperty(kWndProperty, QVariant::fromValue(static_cast<void*>(this)));
    OnAttached();
}

void Wnd::Detach()
{
    // The property is cleared only while it still names this wrapper, so a later Attach of the
    // same widget by another wrapper keeps its binding.
    if (m_widget && FromWidget(m_widget) == this)
        m_widget->setProperty(kWndProperty, QVariant());
    m_widget = nullptr;
}

Wnd* Wnd::FromWidget(const QWidget* widget)
{
    if (!widget)
        return nullptr;
    QVariant value = widget->property(kWndProperty);
    return value.isValid() ? static_cast<Wnd*>(value.value<void*>()) : nullptr;
}

bool Wnd::IsWindow() const
{
    return Ui([&] { return !m_widget.isNull(); });
}

bool Wnd::ShowWindow(int command)
{
    return Ui([&] {
        QWidget* w = m_widget.data();
        if (!w)
            return false;
        // !isHidden reflects the widget's own flag, so a child whose parent is hidden still counts
        // as visible here.
        bool wasVisible = !w->isHidden();
        switch (command) {
        case SW_HIDE:
            w->hide();
            break;
        case SW_MINIMIZE:
            w->showMinimized();
            break;
        case SW_RESTORE:
        case SW_SHOWNORMAL:
            // showNormal takes a top-level window out of the minimized or maximized state; a child
            // is simply shown.
            if (w->isWindow())
                w->showNormal();
            else
                w->show();
            break;
        default:
            w->show();
            if (w->isWindow()) {
                w->raise();
                w->activateWindow();
            }
            break;
        }
        return wasVisible;
    });
}

bool Wnd::IsWindowVisible() const
{
    return Ui([&] { return m_widget && m_widget->isVisible(); });
}

bool Wnd::EnableWindow(bool enable)
{
    return Ui([&] {
        if (!m_widget)
            return false;
        // Returns the previous state: enabling a disabled control returns true.
        bool wasDisabled = !m_widget->isEnabled();
        m_widget->setEnabled(enable);
        return wasDisabled;
    });
}

bool Wnd::IsWindowEnabled() const
{
    return Ui([&] { return m_widget && m_widget->isEnabled(); });
}

void Wnd::SetWindowText(const std::string& text)
{
    Ui([&] {
        QWidget* w = m_widget.data();
        if (!w)
            return;
        QString value = ToDisplay(text);
        // Keeps the bytes for as long as the widget shows what they gave:
        // an edit the user has not changed gives them back.
        if (ShowsAsItIs(text)) {
            w->setProperty(kBytesProperty, QVariant());
            w->setProperty(kShownProperty, QVariant());
        } else {
            w->setProperty(kBytesProperty, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
            w->setProperty(kShownProperty, value);
        }
        // Writes to the same three places ShownText reads, so GetWindowText compares like with
        // like.
        if (w->isWindow())
            w->setWindowTitle(value);
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            group->setTitle(value);
        else
            w->setProperty("text", value);
    });
}

std::string Wnd::GetWindowText() const
{
    return Ui([&] {
        QWidget* w = m_widget.data();
        if (!w)
            return std::string();
        QString shown = ShownText(w);
        QVariant bytes = w->property(kBytesProperty);
        // The stored bytes come back only while the widget still shows the text stored with them;
        // once the user edits it, the current text is returned as UTF-8.
        if (bytes.isValid() && w->property(kShownProperty).toString() == shown)
            return bytes.toByteArray().toStdString();
        return shown.toStdString();
    });
}

void Wnd::SetFocus()
{
    Ui([&] {
        if (m_widget)
            m_widget->setFocus(Qt::OtherFocusReason);
    });
}

void Wnd::RedrawWindow()
{
    Ui([&] {
        if (m_widget)
            m_widget->repaint();
    });
}

Rect Wnd::GetClientRect() const
{
    return Ui([&] {
        if (!m_widget)
            return Rect{};
        return Rect{0, 0, m_widget->width(), m_widget->height()};
    });
}

Rect Wnd::GetWindowRect() const
{
    return Ui([&] {
        if (!m_widget)
            return Rect{};
        QPoint topLeft = m_widget->mapToGlobal(QPoint(0, 0));
        // A widget at screen (100, 50) of size 200 by 30 gives {100, 50, 300, 80}.
        return Rect{topLeft.x(), topLeft.y(), topLeft.x() + m_widget->width(), topLeft.y() + m_widget->height()};
    });
}

void Wnd::MoveWindow(const Rect& rect, bool repaint)
{
    Ui([&] {
        if (!m_widget)
            return;
        m_widget->setGeometry(rect.left, rect.top, rect.Width(), rect.Height());
        if (repaint)
            m_widget->update();
    });
}

LResult Wnd::SendMessage(MessageId message, WParam wParam, LParam lParam)
{
    return Ui([&]() -> LResult {
        if (!m_widget)
            return 0;
        return OnControlMessage(message, wParam, lParam);
    });
}

bool Wnd::PreTranslateMessage(Msg*)
{
    return false;
}

LResult Wnd::OnControlMessage(MessageId, WParam, LParam)
{
    return 0;
}

} // namespace ui
