/*
 * Keeps the program's dialog templates in one process-wide map by id. A mutex guards the map, so
 * registrations during static initialisation and later lookups do not race.
 */
#include "platform/ui/DialogTemplate.h"

#include <map>
#include <memory>
#include <mutex>

namespace ui {

namespace {
struct Registry {
    std::mutex lock;
    std::map<int, std::unique_ptr<DialogTemplate>> templates;
};
Registry& TheRegistry()
{
    // A function-local static exists before the first registration runs, whatever order the files
    // initialise in.
    static Registry registry;
    return registry;
}
} // namespace

void DialogTemplates::Register(DialogTemplate dialogTemplate)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    int id = dialogTemplate.id;
    // A later template with the same id replaces the earlier one. Each template is held by
    // unique_ptr, so the pointer Find returns does not move as the map grows.
    registry.templates[id] = std::make_unique<DialogTemplate>(std::move(dialogTemplate));
}

const DialogTemplate* DialogTemplates::Find(int id)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    auto it = registry.templates.find(id);
    return it == registry.templates.end() ? nullptr : it->second.get();
}

} // namespace ui
