#pragma once

#include "platform/ui/Button.h"
#include "platform/ui/Edit.h"
#include "platform/ui/ImageButton.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/StaticText.h"
#include "wizard/PelmarkWizardPage.h"

#include <string>

class DocumentXml;

// The save page, last page of both flows: the user picks a destination
// folder, decides whether each package's pictures are saved too ("Save
// recovered images", ticked at the start) and presses Save, which starts the
// single-file or the multiple-file save job (SaveFilesJobs.h). While a job
// runs, Stop stands in Save's place, the destination and the check box are
// disabled, and the page shows the file being processed, a status line and
// a progress bar.
//
// The jobs work the controls below from their worker thread; every control
// call is carried out on the UI thread. m_pEngine belongs to the one running
// job (Save starts no second job while one has not ended).
class CPelmarkSaveFilesDlg : public CPelmarkWizardPage {
public:
    explicit CPelmarkSaveFilesDlg(ui::Dialog* pParent);
    ~CPelmarkSaveFilesDlg() override;

    // Page controls besides the frame's (m_btnStop, m_progress and
    // m_staticStatus come with the frame).
    ui::ImageButton m_btnSave;
    ui::Button m_checkSaveImages;
    ui::ProgressCtrl m_progressSmall;
    ui::StaticText m_staticProcessing;
    ui::StaticText m_staticSpare;
    ui::Edit m_editDestination;
    // The engine of the file being saved; null between files.
    DocumentXml* m_pEngine = nullptr;

    void OnSave();
    void OnBrowseFolder();
    // The destination folder the edit names, as bytes: a folder whose name
    // is not UTF-8 may be typed as it is shown (U+FFFD for what cannot be
    // shown), the desktop's folder dialog cannot list it. Callable from a job.
    std::string Destination() const;

    // The page's look while a save job runs: destination and check box
    // disabled, Stop in Save's place, processing text, status and progress
    // shown. One step on the UI thread, so the user never sees (or presses)
    // a half-changed page.
    void ShowJobRunning();
    // Back to idle after a job: Save in Stop's place, destination and check
    // box enabled, progress and processing text hidden; the status line
    // shows status. resetProgress puts the bar back to position 0 as well.
    void ShowJobEnded(const std::string& status, bool resetProgress);
    void SetStatus(const std::string& status);

    static constexpr const char* kSaveTooltip = "Click save button to save the repaired file.";
    static constexpr const char* kBrowseTitle = "Select path to save repaired file(s)";
    static constexpr const char* kInvalidDestination = "Please select valid destination folder path to save files.";

protected:
    void DoDataExchange(ui::DataExchange* dx) override;
    bool OnInitDialog() override;
    const ui::MessageMap* GetMessageMap() const override;
};
