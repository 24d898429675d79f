#pragma once

#include <QImage>

namespace ui {

// Pictures embedded in the program under a numeric id (PNG button images,
// icons, bitmaps). A null image when the id is unknown or not a picture.
class ImageResource {
public:
    static QImage Load(int id);
};

} // namespace ui
