#pragma once

#include <cstddef>
#include <span>

namespace platform {

// Bytes embedded in the program under a numeric id (templates, images, the
// wait page, the template package). The bytes live for the whole process.
// An empty span means no resource has that id.
std::span<const std::byte> FindResource(int id);

// Registers one embedded resource; generated code defines one static object
// per resource (see cmake/EmbedResources.cmake).
class ResourceRegistration {
public:
    ResourceRegistration(int id, const unsigned char* begin, const unsigned char* end);
};

} // namespace platform
