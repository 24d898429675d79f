#pragma once

#include "platform/ui/ImageButton.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/StaticText.h"
#include "wizard/FileListIndex.h"
#include "wizard/PelmarkWizardPage.h"

#include <atomic>
#include <string>
#include <vector>

class CPelmarkSaveFilesDlg;

// The add-multiple-files page, third page for a list of files. The user
// builds the list of damaged files here: picked in a multiple-selection file
// dialog (Add files) or found by searching a folder tree (Search files), both
// run as jobs (AddFilesJobs.h); rows are removed one by one or all at once.
// Next opens the save page, whose job reads the list through the application
// object's m_pFileList. The page's commands test its own running flag.
class CPelmarkAddMultipleFilesDlg : public CPelmarkWizardPage {
public:
    explicit CPelmarkAddMultipleFilesDlg(ui::Dialog* pParent);
    ~CPelmarkAddMultipleFilesDlg() override;

    ui::ImageList m_imageList;
    // One full path per row in column 0, image 0, in the order added.
    ui::ListCtrl m_listFiles;
    ui::ImageButton m_btnSearchFiles;
    ui::ImageButton m_btnRemoveAll;
    ui::ImageButton m_btnRemoveFiles;
    ui::ImageButton m_btnAddFiles;
    ui::StaticText m_staticCurrentFile;
    ui::StaticText m_staticFileCountLabel;
    ui::StaticText m_staticFileCount;
    CPelmarkSaveFilesDlg* m_pSaveFilesDlg = nullptr;

    // 1 while the page's add or search job runs.
    std::atomic<int> m_bRunning{0};
    // The files the last search found, in the order it met them. Written by
    // the search job, emptied by Remove All; the UI thread touches it only
    // while no job runs.
    std::vector<std::string> m_arrFoundFiles;

    std::atomic<int>* RunningFlag() override { return &m_bRunning; }

    void OnAddFiles();
    void OnSearchFiles();
    void OnRemoveFiles();
    void OnRemoveAll();
    void OnNext();

    // True when no row holds the same file as path (see FileIdentity).
    bool IsNotInList(const std::string& path) const;
    bool IsNotInList(const FileIdentity& file) const;
    // Appends every file below folder whose extension is extension in any
    // letter case to m_arrFoundFiles (AddFilesJobs.cpp).
    void SearchFolder(const std::string& folder, const std::string& extension);

    // For the jobs, from any thread. TakeFile enters a file the duplicate
    // test now counts as listed; AppendRows then shows the files taken since
    // its last call as the last rows, in the order taken (paths as given),
    // with the progress at position, the last path as the current file and
    // the row before the last scrolled into view: one call to the UI thread
    // for many rows, so that a long selection costs neither a round trip nor
    // a relayout of the list per file.
    void TakeFile(FileIdentity file);
    void AppendRows(const std::vector<std::string>& paths, int position);
    // The label and number of files, shown while the list has rows and
    // hidden when it has none; the first from a job, through the UI thread.
    void ShowFileCountAfterJob();
    void ShowFileCount();

protected:
    void DoDataExchange(ui::DataExchange* dx) override;
    bool OnInitDialog() override;
    const ui::MessageMap* GetMessageMap() const override;

private:
    // Rows of m_listFiles, for the duplicate test.
    FileListIndex m_fileIndex;
};
