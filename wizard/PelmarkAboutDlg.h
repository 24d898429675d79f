#pragma once

#include "platform/ui/Dialog.h"
#include "platform/ui/ImageButton.h"

// The About box: one picture with an OK button over it. Run modally from
// the Help menu; dragged by any point of the picture; OK or Escape ends it,
// Enter does nothing.
class CPelmarkAboutDlg : public ui::Dialog {
public:
    CPelmarkAboutDlg();
    ~CPelmarkAboutDlg() override;

    ui::ImageButton m_btnOK;

    bool PreTranslateMessage(ui::Msg* msg) override;
    ui::LResult OnNcHitTest(ui::Point point);

protected:
    void DoDataExchange(ui::DataExchange* dx) override;
    bool OnInitDialog() override;
    const ui::MessageMap* GetMessageMap() const override;
};
