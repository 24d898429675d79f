#pragma once

#include "platform/ui/ImageButton.h"

namespace ui {

class Menu;

// A button that drops a menu down when pressed. When the user picks an entry
// its command id becomes m_nMenuResult and the button's click reaches the
// page; dismissing the menu sends nothing.
class MenuButton : public ImageButton {
public:
    void SetMenu(const Menu* popup) { m_pMenu = popup; }
    const Menu* GetMenu() const { return m_pMenu; }

    int m_nMenuResult = 0;
    bool m_bOSMenu = true; // false: the menu is drawn in the application's own style

protected:
    bool OnClicked() override;

private:
    const Menu* m_pMenu = nullptr;
};

} // namespace ui
