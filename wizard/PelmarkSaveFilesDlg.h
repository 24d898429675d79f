#pragma once

#include "wizard/PelmarkWizardPage.h"

// The save page, last page of both flows. So far it carries only the frame
// (Help, Home, Back, Stop, Close, the buttons over the banner, progress bar
// and status) and the shared commands, which test the application's running
// flag; the destination, the check box, Save and the save jobs come with
// those jobs.
class CPelmarkSaveFilesDlg : public CPelmarkWizardPage {
public:
    explicit CPelmarkSaveFilesDlg(ui::Dialog* pParent);
    ~CPelmarkSaveFilesDlg() override;

protected:
    void DoDataExchange(ui::DataExchange* dx) override;
    bool OnInitDialog() override;
    const ui::MessageMap* GetMessageMap() const override;
};
