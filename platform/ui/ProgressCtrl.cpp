/*
 * Turns the progress calls into PBM_ messages, and OnControlMessage carries each one out on the
 * ProgressBarWidget behind the control. GetRange reads that widget inside Ui instead. Without such
 * a widget every answer is 0.
 */
#include "platform/ui/ProgressCtrl.h"

#include "platform/ui/ProgressBarWidget.h"

namespace ui {

void ProgressCtrl::SetRange32(int minimum, int maximum)
{
    SendMessage(PBM_SETRANGE32, static_cast<WParam>(minimum), static_cast<LParam>(maximum));
}

int ProgressCtrl::SetPos(int position)
{
    return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WParam>(position), 0));
}

int ProgressCtrl::GetPos() const
{
    return static_cast<int>(const_cast<ProgressCtrl*>(this)->SendMessage(PBM_GETPOS, 0, 0));
}

void ProgressCtrl::GetRange(int& minimum, int& maximum) const
{
    auto range = Ui([&] {
        auto* bar = dynamic_cast<ProgressBarWidget*>(m_widget.data());
        return bar ? std::pair<int, int>{bar->Minimum(), bar->Maximum()} : std::pair<int, int>{0, 0};
    });
    minimum = range.first;
    maximum = range.second;
}

LResult ProgressCtrl::OnControlMessage(MessageId message, WParam wParam, LParam lParam)
{
    auto* bar = dynamic_cast<ProgressBarWidget*>(m_widget.data());
    if (!bar)
        return 0;
    switch (message) {
    case PBM_SETPOS:
        // Goes through intptr_t so that a negative value stored in the unsigned WParam comes back
        // as the same int.
        return bar->SetPos(static_cast<int>(static_cast<std::intptr_t>(wParam)));
    case PBM_GETPOS:
        return bar->Pos();
    case PBM_SETRANGE32: {
        auto previous = bar->SetRange(static_cast<int>(static_cast<std::intptr_t>(wParam)), static_cast<int>(lParam));
        // Only the low 16 bits of each bound are kept: a previous range of 0..100 returns 100 <<
        // 16, which is 6553600, and a maximum of 70000 would come back as 4464.
        return static_cast<LResult>((previous.first & 0xFFFF) | ((previous.second & 0xFFFF) << 16));
    }
    default:
        return 0;
    }
}

} // namespace ui
