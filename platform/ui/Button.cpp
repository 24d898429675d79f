/*
 * GetCheck and SetCheck send BM_GETCHECK and BM_SETCHECK, the two messages OnControlMessage
 * answers from the state of the Qt button. Click presses that button on the UI thread.
 */
#include "platform/ui/Button.h"

#include <QAbstractButton>
#include <QButtonGroup>

namespace ui {

int Button::GetCheck() const
{
    // The const_cast is there because SendMessage is not const; BM_GETCHECK only reads state.
    return static_cast<int>(const_cast<Button*>(this)->SendMessage(BM_GETCHECK, 0, 0));
}

void Button::SetCheck(int state)
{
    SendMessage(BM_SETCHECK, static_cast<WParam>(state), 0);
}

void Button::Click()
{
    Ui([&] {
        if (auto* button = qobject_cast<QAbstractButton*>(m_widget.data()))
            button->click();
    });
}

LResult Button::OnControlMessage(MessageId message, WParam wParam, LParam)
{
    auto* button = qobject_cast<QAbstractButton*>(m_widget.data());
    // With no widget, or a widget that is not a button, every message answers 0.
    if (!button)
        return 0;
    switch (message) {
    case BM_GETCHECK:
        // A push button that is not checkable always reads as unchecked.
        return button->isCheckable() && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
        if (button->isCheckable()) {
            // Setting a state never unchecks the other buttons of the group:
            // the pages keep their radio pairs in step themselves.
            QButtonGroup* group = button->group();
            bool groupExclusive = group && group->exclusive();
            bool exclusive = button->autoExclusive();
            // Exclusivity is switched off around setChecked and restored afterwards. While it is
            // on, Qt refuses to uncheck the checked button of an exclusive set.
            if (groupExclusive)
                group->setExclusive(false);
            button->setAutoExclusive(false);
            // Any wParam other than BST_CHECKED unchecks the button.
            button->setChecked(wParam == BST_CHECKED);
            button->setAutoExclusive(exclusive);
            if (groupExclusive)
                group->setExclusive(true);
        }
        return 0;
    default:
        return 0;
    }
}

} // namespace ui
