#pragma once

#include "platform/ui/Constants.h"

#include <QObject>

namespace ui {

// Gives every dialog the keyboard and mouse input aimed at it before its
// controls see it: the PreTranslateMessage of each wrapped window from the
// target up to the dialog, then the dialog keys (Escape is Cancel, Enter
// presses the focused button or OK). A handler may drop a message, or change
// a key's code in place (0 drops it; another code is delivered instead).
class InputFilter : public QObject {
public:
    static void Install();

    static WParam VirtualKeyFromQt(int qtKey);
    static int QtKeyFromVirtual(WParam virtualKey);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const QEvent* m_lastEvent = nullptr;
    int m_lastType = 0;
    QObject* m_lastReceiver = nullptr;
};

} // namespace ui
