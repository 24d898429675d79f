#pragma once

#include "platform/ui/Wnd.h"

namespace ui {

// A progress bar. PBM_SETRANGE32 (wParam minimum, lParam maximum) returns the
// previous range as low and high 16-bit halves; PBM_SETPOS returns the
// previous position and clamps the new one into the range.
class ProgressCtrl : public Wnd {
public:
    void SetRange32(int minimum, int maximum);
    int SetPos(int position);
    int GetPos() const;
    void GetRange(int& minimum, int& maximum) const;

protected:
    LResult OnControlMessage(MessageId message, WParam wParam, LParam lParam) override;
};

} // namespace ui
