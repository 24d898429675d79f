#pragma once

#include "platform/ui/Button.h"
#include "platform/ui/Edit.h"
#include "platform/ui/ImageButton.h"
#include "wizard/PelmarkWizardPage.h"

class CPelmarkRecoveryModeDlg;

// The main page: the first page of the wizard and the application's main
// window, run modally by the start-up; its modal loop is the loop of the
// whole interface. It carries the frame (Help, Next, Close, the buttons over
// the banner) and the choice between one damaged file and a list of files.
class CPelmarkToolsRavelinDlg : public CPelmarkWizardPage {
public:
    explicit CPelmarkToolsRavelinDlg(ui::Dialog* pParent = nullptr);
    ~CPelmarkToolsRavelinDlg() override;

    ui::ImageButton m_radioMultipleFiles;
    ui::Button m_radioSingleFile;
    ui::Edit m_editFilePath;
    ui::ImageButton m_btnBrowse;
    CPelmarkRecoveryModeDlg* m_pRecoveryModeDlg = nullptr;

protected:
    void DoDataExchange(ui::DataExchange* dx) override;
    bool OnInitDialog() override;
    const ui::MessageMap* GetMessageMap() const override;
};
