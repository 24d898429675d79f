#pragma once

#include "platform/ui/Wnd.h"

namespace ui {

// A push button, radio button or check box of a template.
class Button : public Wnd {
public:
    int GetCheck() const;           // BST_CHECKED or BST_UNCHECKED
    void SetCheck(int state);
    // Presses the button as a click would (UI thread work, any thread).
    void Click();

protected:
    LResult OnControlMessage(MessageId message, WParam wParam, LParam lParam) override;
};

} // namespace ui
