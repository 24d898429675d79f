#pragma once

#include "platform/ui/Wnd.h"

namespace ui {

// A single-line edit; its text is the window text.
class Edit : public Wnd {
};

} // namespace ui
