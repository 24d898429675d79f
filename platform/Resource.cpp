/*
 * Keeps a process-wide map from resource id to a span of bytes, filled by registration objects and
 * read by FindResource, both under one mutex. The registry is a function-local static, so it
 * exists before the first registration uses it.
 */
#include "platform/Resource.h"

#include <map>
#include <mutex>

namespace platform {

namespace {

struct Registry {
    std::mutex lock;
    std::map<int, std::span<const std::byte>> entries;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}

} // namespace

ResourceRegistration::ResourceRegistration(int id, const unsigned char* begin, const unsigned char* end)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    // A second registration with the same id replaces the first.
    registry.entries[id] = std::span<const std::byte>(reinterpret_cast<const std::byte*>(begin),
                                                      static_cast<std::size_t>(end - begin));
}

std::span<const std::byte> FindResource(int id)
{
    Registry& registry = TheRegistry();
    std::lock_guard guard(registry.lock);
    auto it = registry.entries.find(id);
    return it == registry.entries.end() ? std::span<const std::byte>{} : it->second;
}

} // namespace platform
