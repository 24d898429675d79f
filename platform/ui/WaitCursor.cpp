/*
 * Pushes Qt's wait cursor as the override cursor on the UI thread for the object's lifetime; m_set
 * makes the destructor pop only a cursor this object pushed.
 */
#include "platform/ui/WaitCursor.h"

#include "platform/ui/UiThread.h"

#include <QApplication>
#include <QCursor>

namespace ui {

WaitCursor::WaitCursor()
{
    if (qApp) {
        OnUiThread([] { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); });
        m_set = true;
    }
}

WaitCursor::~WaitCursor()
{
    if (m_set && qApp)
        OnUiThread([] { QApplication::restoreOverrideCursor(); });
}

bool WaitCursor::IsShown()
{
    return qApp && QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

} // namespace ui
