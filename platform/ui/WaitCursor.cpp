#include "platform/ui/WaitCursor.h"

#include <QApplication>
#include <QCursor>

namespace ui {

WaitCursor::WaitCursor()
{
    if (qApp) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_set = true;
    }
}

WaitCursor::~WaitCursor()
{
    if (m_set && qApp)
        QApplication::restoreOverrideCursor();
}

bool WaitCursor::IsShown()
{
    return qApp && QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
}

} // namespace ui
