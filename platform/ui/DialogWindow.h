#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QWindow;

namespace ui {

class Dialog;

// The top-level window of a dialog: a frameless window of the template's
// size (plus a one-pixel border when the template has one) whose client area
// holds the controls. Presses on the client area go through the dialog's hit
// test, so a page that answers "caption" is dragged by its surface: the move
// starts once the pointer has gone the desktop's drag distance with the
// button held, so a click (a tap on a touchpad) moves nothing.
class DialogWindow : public QWidget {
public:
    DialogWindow(Dialog* dialog, QWidget* ownerWindow, bool border, QSize clientSize);
    ~DialogWindow() override;

    QWidget* Client() const { return m_client; }
    Dialog* GetDialog() const { return m_dialog; }
    void Unlink() { m_dialog = nullptr; }
    void ControlClicked(QWidget* control);

    // The dialog window the user activated or showed last that is still
    // visible and enabled.
    static DialogWindow* LastActive();

    // Tests answer in place of the desktop when a move by the window manager
    // would start (true: the desktop moves the window from here on); null
    // restores the desktop's own.
    static void SetSystemMoveForTesting(std::function<bool(QWindow*)> start);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void NoteActive();

    Dialog* m_dialog;
    QWidget* m_client;
    // A press on the caption, not yet a move: where it was made.
    bool m_movePending = false;
    QPoint m_pressPoint;
    // Moving the window ourselves, where the desktop cannot.
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace ui
