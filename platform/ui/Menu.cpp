/*
 * Keeps a process-wide, mutex-guarded table of menu item lists keyed by resource id, which
 * RegisterResource fills. LoadMenu copies one entry out of the table, and Fill builds from it a
 * tree of sub-menus parallel to the items. Each Menu then owns its pop-ups and answers position
 * queries without taking the lock.
 */
#include "platform/ui/Menu.h"

#include <map>
#include <mutex>

namespace ui {

namespace {
struct Registry {
    std::mutex lock;
    std::map<int, std::vector<MenuItem>> menus;
};
// A function-local static is built on first use, so registrations made during static
// initialisation in other files find it ready.
Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}
} // namespace

void Menu::RegisterResource(int id, std::vector<MenuItem> items)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    // Registering an id again replaces its items.
    registry.menus[id] = std::move(items);
}

bool Menu::LoadMenu(int resourceId)
{
    std::vector<MenuItem> items;
    {
        Registry& registry = TheRegistry();
        std::lock_guard guard(registry.lock);
        auto it = registry.menus.find(resourceId);
        if (it == registry.menus.end())
            return false;
        // Copied under the lock and built after it; an unknown id returns false above and leaves
        // the current menu as it was.
        items = it->second;
    }
    DestroyMenu();
    Fill(items);
    m_loaded = true;
    return true;
}

void Menu::DestroyMenu()
{
    m_items.clear();
    m_subMenus.clear();
    m_loaded = false;
}

void Menu::Fill(const std::vector<MenuItem>& items)
{
    m_items = items;
    for (const MenuItem& item : items) {
        if (item.popup.empty()) {
            m_subMenus.push_back(nullptr);
        } else {
            auto sub = std::make_unique<Menu>();
            sub->Fill(item.popup);
            sub->m_loaded = true;
            m_subMenus.push_back(std::move(sub));
        }
    }
}

int Menu::GetMenuItemID(int position) const
{
    if (position < 0 || position >= GetMenuItemCount() || !m_items[position].popup.empty())
        return 0;
    return m_items[position].id;
}

std::string Menu::GetMenuString(int position) const
{
    if (position < 0 || position >= GetMenuItemCount())
        return {};
    return m_items[position].text;
}

Menu* Menu::GetSubMenu(int position) const
{
    if (position < 0 || position >= GetMenuItemCount())
        return nullptr;
    return m_subMenus[position].get();
}

} // namespace ui
