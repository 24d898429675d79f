/*
 * Loads an image by resource id. An empty resource gives a null image, and so does data that
 * QImage cannot decode.
 */
#include "platform/ui/ImageResource.h"

#include "platform/Resource.h"

namespace ui {

QImage ImageResource::Load(int id)
{
    std::span<const std::byte> bytes = platform::FindResource(id);
    if (bytes.empty())
        return {};
    QImage image;
    image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size()));
    return image;
}

} // namespace ui
