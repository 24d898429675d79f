#pragma once

#include "wizard/PelmarkWizardPage.h"

#include <atomic>

// The add-multiple-files page, third page for a list of files. So far it
// carries only the frame (Help, Home, Back, Stop, Next, Close, the buttons
// over the banner) and the shared commands, which test the page's own
// running flag; the file list, its add, search and remove commands, their
// jobs and Next to the save page come with those jobs.
class CPelmarkAddMultipleFilesDlg : public CPelmarkWizardPage {
public:
    explicit CPelmarkAddMultipleFilesDlg(ui::Dialog* pParent);
    ~CPelmarkAddMultipleFilesDlg() override;

    // 1 while the page's add or search job runs.
    std::atomic<int> m_bRunning{0};

    std::atomic<int>* RunningFlag() override { return &m_bRunning; }

protected:
    void DoDataExchange(ui::DataExchange* dx) override;
    bool OnInitDialog() override;
    const ui::MessageMap* GetMessageMap() const override;
};
