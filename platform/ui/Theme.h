#pragma once

#include <QString>

namespace ui {

// The application's look: a dark scheme of charcoal surfaces, silver text and
// amber highlights, drawn with the Fusion style, a dark palette and a style
// sheet over every page, control, menu and box.
class Theme {
public:
    static void Apply();
    static QString StyleSheet();
};

} // namespace ui
