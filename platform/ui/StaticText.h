#pragma once

#include "platform/ui/Wnd.h"

namespace ui {

// A static text or picture control; its text is the window text.
class StaticText : public Wnd {
public:
    // Shows the bitmap resource at its natural size.
    void SetBitmap(int imageId);
};

} // namespace ui
