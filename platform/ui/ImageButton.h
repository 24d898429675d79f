#pragma once

#include "platform/ui/Button.h"

#include <string>

namespace ui {

// A push button drawn with an image left of its text, a hot image while the
// pointer is over it, and a tooltip.
class ImageButton : public Button {
public:
    // Images by resource id; 0 means none.
    void SetImage(int imageId, int hotImageId = 0, int disabledImageId = 0);
    void SetTooltip(const std::string& text);
    std::string GetTooltip() const;
    int GetImageId() const { return m_imageId; }
    int GetHotImageId() const { return m_hotImageId; }

protected:
    // Called on the UI thread when the button was clicked; false keeps the
    // click from reaching the page as a command.
    virtual bool OnClicked() { return true; }
    friend class Dialog;

private:
    int m_imageId = 0;
    int m_hotImageId = 0;
};

} // namespace ui
