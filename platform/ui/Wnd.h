#pragma once

#include "platform/ui/Constants.h"
#include "platform/ui/UiThread.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <string>

namespace ui {

class Dialog;

// A window as the pages and jobs see it: a dialog or one of its controls,
// reached through this wrapper from any thread. Every operation is carried
// out on the UI thread (a call from a worker waits until it is done), and
// does nothing once the window has been destroyed, so a job never touches a
// dead widget. The wrapper itself belongs to its page and must outlive the
// jobs that use it.
class Wnd {
public:
    Wnd();
    virtual ~Wnd();
    Wnd(const Wnd&) = delete;
    Wnd& operator=(const Wnd&) = delete;

    // The widget; null before it is attached or once it is destroyed. UI thread only.
    QWidget* GetSafeHwnd() const { return m_widget.data(); }
    bool IsWindow() const;
    int GetDlgCtrlID() const { return m_nID; }
    Dialog* GetParentDialog() const { return m_pParentDialog; }

    // Returns whether the window was visible before.
    bool ShowWindow(int command);
    bool IsWindowVisible() const;
    // Returns whether the window was disabled before.
    bool EnableWindow(bool enable = true);
    bool IsWindowEnabled() const;
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void SetFocus();
    void RedrawWindow();
    Rect GetClientRect() const;
    Rect GetWindowRect() const;              // screen coordinates
    void MoveWindow(const Rect& rect, bool repaint = true); // parent's client coordinates

    // Control messages (BM_*, PBM_*, LVM_* as each control supports them);
    // 0 when the window is gone or the message is not one of the control's.
    virtual LResult SendMessage(MessageId message, WParam wParam, LParam lParam);

    // Sees the input messages aimed at this window or its children before
    // they are handled; true drops the message.
    virtual bool PreTranslateMessage(Msg* msg);

    // The wrapper bound to a widget, if any (UI thread).
    static Wnd* FromWidget(const QWidget* widget);

    // Binds this wrapper to a widget (UI thread).
    void Attach(QWidget* widget, int id, Dialog* parentDialog);
    void Detach();

protected:
    // Runs f on the UI thread while this wrapper lives; returns f's result or
    // the empty value when the call was dropped.
    template <class F>
    auto Ui(F&& f) const -> decltype(f())
    {
        using R = decltype(f());
        std::weak_ptr<char> alive = m_token;
        return OnUiThread([&]() -> R {
            if (alive.expired())
                return R();
            return f();
        });
    }

    // Handles a control message on the UI thread, the widget alive.
    virtual LResult OnControlMessage(MessageId message, WParam wParam, LParam lParam);
    virtual void OnAttached() {}

    QPointer<QWidget> m_widget;
    int m_nID = 0;
    Dialog* m_pParentDialog = nullptr;

private:
    std::shared_ptr<char> m_token;
};

} // namespace ui
