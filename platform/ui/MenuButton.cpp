/*
 * Drops the button's menu through the dialog service and keeps the chosen command id; it is reset
 * first, so a dismissal leaves 0.
 */
#include "platform/ui/MenuButton.h"

#include "platform/ui/DialogService.h"
#include "platform/ui/Menu.h"

namespace ui {

bool MenuButton::OnClicked()
{
    m_nMenuResult = 0;
    if (!m_pMenu)
        return false;
    int chosen = DialogService::Current().TrackPopupMenu(*m_pMenu, *this);
    if (chosen == 0)
        return false;
    m_nMenuResult = chosen;
    return true;
}

} // namespace ui
