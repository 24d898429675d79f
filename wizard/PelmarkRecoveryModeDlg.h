#pragma once

#include "platform/ui/Button.h"
#include "platform/ui/IconButton.h"
#include "wizard/PelmarkWizardPage.h"

class CPelmarkAddMultipleFilesDlg;
class CPelmarkFilePreviewDlg;

// The recovery-mode page, second page of the wizard: the user chooses
// Standard mode (an HTML preview of what was salvaged) or Advanced mode (a
// rebuilt document) for every file of this run. Next keeps the choice in the
// application object and opens the preview page for one file or the
// add-files page for a list. It runs no job and tests no running flag.
class CPelmarkRecoveryModeDlg : public CPelmarkWizardPage {
public:
    explicit CPelmarkRecoveryModeDlg(ui::Dialog* pParent);
    // Deletes the pages it holds (and so the rest of the chain).
    ~CPelmarkRecoveryModeDlg() override;

    static constexpr const char* kStandardModeInfo =
        "Select this option to extract data and images from corrupt Docm file(Preview is available).";
    static constexpr const char* kAdvancedModeInfo =
        "Select this option to scan corrupt Docm file and create new repaired Docm file(Preview is not available).";

    ui::Button m_radioStandard;
    ui::Button m_radioAdvanced;
    CPelmarkFilePreviewDlg* m_pFilePreviewDlg = nullptr;
    CPelmarkAddMultipleFilesDlg* m_pAddMultipleFilesDlg = nullptr;
    ui::IconButton m_btnStandardInfo;
    ui::IconButton m_btnAdvancedInfo;

    void OnNext();
    void OnStandardMode();
    void OnAdvancedMode();
    void OnStandardModeInfo();
    void OnAdvancedModeInfo();

protected:
    void DoDataExchange(ui::DataExchange* dx) override;
    bool OnInitDialog() override;
    const ui::MessageMap* GetMessageMap() const override;
};
