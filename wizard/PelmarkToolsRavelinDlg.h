#pragma once

#include "platform/ui/Button.h"
#include "platform/ui/Edit.h"
#include "platform/ui/ImageButton.h"
#include "wizard/PelmarkWizardPage.h"

#include <string>

class CPelmarkRecoveryModeDlg;

// The main page: the first page of the wizard and the application's main
// window, run modally by the start-up; its modal loop is the loop of the
// whole interface. On it the user picks one damaged file (typed, or chosen
// in the file dialog) or a list of files to be built on a later page; Next
// checks the choice, keeps it in the application object and opens the
// recovery-mode page.
class CPelmarkToolsRavelinDlg : public CPelmarkWizardPage {
public:
    explicit CPelmarkToolsRavelinDlg(ui::Dialog* pParent = nullptr);
    // Deletes the recovery-mode page it holds, and with it the rest of the
    // chain, so that no page outlives the main one at exit.
    ~CPelmarkToolsRavelinDlg() override;

    ui::ImageButton m_radioMultipleFiles;
    ui::Button m_radioSingleFile;
    ui::Edit m_editFilePath;
    ui::ImageButton m_btnBrowse;
    CPelmarkRecoveryModeDlg* m_pRecoveryModeDlg = nullptr;

    void OnSelectSingleFile();
    void OnSelectMultipleFiles();
    void OnBrowseFile();
    void OnNext();

    // A path names a damaged file to recover when ".docm" occurs in it in any
    // letter case (not only at its end) and a regular file is at it (a link
    // to one counts).
    static bool IsValidFilePath(const std::string& path);
    // path with the current folder in front when it is relative. The jobs
    // name their work and output folders after the text behind the path's
    // last "/", so a name typed alone (the program started in the file's
    // folder) would otherwise leave them without a name: the preview would
    // unpack into the work folder itself and the save would refuse the file.
    static std::string WithCurrentFolder(const std::string& path);

protected:
    void DoDataExchange(ui::DataExchange* dx) override;
    bool OnInitDialog() override;
    const ui::MessageMap* GetMessageMap() const override;
};
