#pragma once

#include "wizard/PelmarkWizardPage.h"

// The file-preview page, third page for one file. So far it carries only the
// frame (Help, Home, Back, Stop, Next, Close, the buttons over the banner,
// progress bar and status) and the shared commands; the preview jobs, the
// browser pane, the thumbnails and the log, and Next to the save page come
// with the jobs themselves.
class CPelmarkFilePreviewDlg : public CPelmarkWizardPage {
public:
    explicit CPelmarkFilePreviewDlg(ui::Dialog* pParent);
    ~CPelmarkFilePreviewDlg() override;

protected:
    void DoDataExchange(ui::DataExchange* dx) override;
    bool OnInitDialog() override;
    const ui::MessageMap* GetMessageMap() const override;
};
