#pragma once

#include <memory>
#include <string>
#include <vector>

namespace ui {

// One entry of a menu resource: a command (id, text) or a pop-up with items.
struct MenuItem {
    int id = 0;
    std::string text;
    std::vector<MenuItem> popup; // non-empty: a sub-menu
};

// A menu loaded from the program's menu resources (by id).
class Menu {
public:
    Menu() = default;
    Menu(const Menu&) = delete;
    Menu& operator=(const Menu&) = delete;

    static void RegisterResource(int id, std::vector<MenuItem> items);

    bool LoadMenu(int resourceId);
    void DestroyMenu();
    bool IsLoaded() const { return m_loaded; }

    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }
    // 0 for a pop-up entry or a position out of range.
    int GetMenuItemID(int position) const;
    std::string GetMenuString(int position) const;
    // The pop-up at position, owned by this menu; null when none.
    Menu* GetSubMenu(int position) const;

private:
    void Fill(const std::vector<MenuItem>& items);

    bool m_loaded = false;
    std::vector<MenuItem> m_items;
    std::vector<std::unique_ptr<Menu>> m_subMenus; // parallel to m_items
};

// Registers a menu resource during static initialisation.
struct MenuRegistration {
    MenuRegistration(int id, std::vector<MenuItem> items) { Menu::RegisterResource(id, std::move(items)); }
};

} // namespace ui
