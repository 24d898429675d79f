/*
 * Hosts a dialog in a frameless top-level window and turns desktop input into messages for the
 * Dialog. Left presses are hit-tested through the dialog, close requests become Cancel commands
 * and context-menu requests become context-menu messages. A press the dialog calls caption only
 * arms a move. Later mouse moves either hand the drag to the window manager or, when that fails,
 * move the window by hand until the button is released. Showing or activating a window records it
 * in a process-wide activation list, which LastActive scans from its newest end.
 */
#include "platform/ui/DialogWindow.h"

#include "platform/ui/Dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <utility>
#include <vector>

namespace ui {

namespace {
// Guarded pointers, so a destroyed window leaves a null entry rather than a dangling one;
// NoteActive prunes nulls and LastActive skips them.
std::vector<QPointer<DialogWindow>> g_activation; // UI thread, most recent last
// Empty unless a test installs one; it is checked before every system move.
std::function<bool(QWindow*)> g_systemMoveForTesting;

// True when the window manager took over the drag; false for a null window or when the platform
// cannot start a system move, and then the caller moves the window itself.
bool StartSystemMove(QWindow* window)
{
    if (g_systemMoveForTesting)
        return g_systemMoveForTesting(window);
    return window && window->startSystemMove();
}
} // namespace

void DialogWindow::SetSystemMoveForTesting(std::function<bool(QWindow*)> start)
{
    g_systemMoveForTesting = std::move(start);
}

// The frame is the client plus the border on each side: clientSize 300x200 with a border gives a
// fixed 302x202 window with the client at (1,1); without one, both are 300x200.
DialogWindow::DialogWindow(Dialog* dialog, QWidget* ownerWindow, bool border, QSize clientSize)
    : QWidget(ownerWindow, Qt::Window | Qt::FramelessWindowHint), m_dialog(dialog), m_client(new QWidget(this))
{
    setObjectName(QStringLiteral("DialogWindow"));
    m_client->setObjectName(QStringLiteral("DialogClient"));
    // Lets style-sheet rules for these object names paint the backgrounds of both plain widgets.
    setAttribute(Qt::WA_StyledBackground, true);
    m_client->setAttribute(Qt::WA_StyledBackground, true);
    int edge = border ? 1 : 0;
    m_client->setGeometry(edge, edge, clientSize.width(), clientSize.height());
    setFixedSize(clientSize.width() + 2 * edge, clientSize.height() + 2 * edge);
}

// m_dialog is cleared before the notification, so anything OnWindowGone sets off that reaches this
// window finds no dialog.
DialogWindow::~DialogWindow()
{
    if (Dialog* dialog = m_dialog) {
        m_dialog = nullptr;
        dialog->OnWindowGone();
    }
}

void DialogWindow::ControlClicked(QWidget* control)
{
    if (m_dialog)
        m_dialog->OnControlClicked(control);
}

// Walks from newest to oldest and returns the first window that still exists, is linked to a
// dialog, and is visible, enabled and not minimized; null when none qualifies.
DialogWindow* DialogWindow::LastActive()
{
    for (auto it = g_activation.rbegin(); it != g_activation.rend(); ++it) {
        DialogWindow* window = it->data();
        if (window && window->m_dialog && window->isVisible() && window->isEnabled() && !window->isMinimized())
            return window;
    }
    return nullptr;
}

// Removes any earlier entry for this window and every destroyed one before appending, so each
// window appears at most once and the list stays bounded.
void DialogWindow::NoteActive()
{
    g_activation.erase(std::remove_if(g_activation.begin(), g_activation.end(),
                                      [this](const QPointer<DialogWindow>& w) { return w.isNull() || w == this; }),
                       g_activation.end());
    g_activation.push_back(this);
}

void DialogWindow::showEvent(QShowEvent* event)
{
    // Showing counts as activation, so a window shown without focus still becomes LastActive.
    NoteActive();
    QWidget::showEvent(event);
}

void DialogWindow::changeEvent(QEvent* event)
{
    // Only gaining activation is recorded; losing it leaves the order unchanged.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        NoteActive();
    QWidget::changeEvent(event);
}

void DialogWindow::mousePressEvent(QMouseEvent* event)
{
    if (m_dialog && event->button() == Qt::LeftButton) {
        QPoint global = event->globalPosition().toPoint();
        // The dialog decides which parts of its surface act as caption, through the same hit-test
        // message a native window would get.
        LResult hit = m_dialog->SendMessage(WM_NCHITTEST, 0, MakePointParam(global.x(), global.y()));
        if (hit == HTCAPTION) {
            // Nothing moves yet: a press and release in place is a click,
            // and a move the window manager started on it would never end.
            m_movePending = true;
            m_pressPoint = global;
            // Keeps the grab point under the pointer during a manual drag: a press at (500,300)
            // with the frame at (400,250) gives an offset of (100,50).
            m_dragOffset = global - frameGeometry().topLeft();
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void DialogWindow::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint global = event->globalPosition().toPoint();
    if (m_movePending) {
        if (!(event->buttons() & Qt::LeftButton)) {
            m_movePending = false; // the release went elsewhere
        } else if ((global - m_pressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            // The desktop moves the window where it can; elsewhere (no
            // window manager) we follow the pointer ourselves.
            m_movePending = false;
            // The pending state is already cleared, so a failed system move is not retried. With a
            // drag distance of 10, a pointer 6 right and 4 down (Manhattan length 10) starts the
            // move.
            if (!StartSystemMove(windowHandle())) {
                m_dragging = true;
                move(global - m_dragOffset);
            }
        }
        // Moves below the threshold are swallowed, so the widget sees no drag while the press
        // could still be a click.
        event->accept();
        return;
    }
    if (m_dragging) {
        if (event->buttons() & Qt::LeftButton)
            move(global - m_dragOffset);
        else
            m_dragging = false; // the release went elsewhere
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void DialogWindow::mouseReleaseEvent(QMouseEvent* event)
{
    // A left release ends a pending or manual move and is consumed; any other release goes to the
    // base class.
    if ((m_movePending || m_dragging) && event->button() == Qt::LeftButton) {
        m_movePending = false;
        m_dragging = false;
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    // The desktop's close request is the dialog's Cancel command; the page
    // decides what closing means.
    event->ignore();
    // ignore() keeps the window open; the dialog gets IDCANCEL as a button click and decides
    // whether to close.
    if (m_dialog)
        m_dialog->SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_dialog) {
        QPoint global = event->globalPos();
        m_dialog->SendMessage(WM_CONTEXTMENU, 0, MakePointParam(global.x(), global.y()));
    }
    // Accepted even without a dialog, so the request does not pass on to the owner window.
    event->accept();
}

} // namespace ui
