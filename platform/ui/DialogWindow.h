#pragma once

#include <QPointer>
#include <QWidget>

namespace ui {

class Dialog;

// The top-level window of a dialog: a frameless window of the template's
// size (plus a one-pixel border when the template has one) whose client area
// holds the controls. Presses on the client area go through the dialog's hit
// test, so a page that answers "caption" is dragged by its surface.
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
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace ui
