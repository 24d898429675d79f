#pragma once

#include "platform/ui/Button.h"

#include <string>

namespace ui {

// A small button that shows one icon while the pointer is over it and
// another otherwise, optionally without a border and drawn over the page's
// background.
class IconButton : public Button {
public:
    // Icons by resource id: iconIn while the pointer is over the button,
    // iconOut otherwise (0: iconIn in both states).
    void SetIcon(int iconIn, int iconOut = 0);
    void DrawBorder(bool enable = true, bool repaint = true);
    void DrawTransparent(bool repaint = false);
    void SetTooltipText(const std::string& text);
    std::string GetTooltipText() const;
    int GetIconIn() const { return m_iconIn; }
    int GetIconOut() const { return m_iconOut; }

private:
    int m_iconIn = 0;
    int m_iconOut = 0;
};

} // namespace ui
