/*
 * The page where the user builds the list of files to recover. Add and Search start one job each
 * on a worker thread; the job checks each found file against m_fileIndex, records it with TakeFile
 * and sends rows to the list through AppendRows, which runs on the UI thread. The list control and
 * m_fileIndex must stay in step: every removal drops rows from both. While the page lives, the
 * application's m_pFileList points at its list, and Next passes control to the save page only when
 * the list has rows.
 */
#include "wizard/PelmarkAddMultipleFilesDlg.h"

#include "platform/ui/WaitCursor.h"
#include "platform/ui/WorkerThread.h"
#include "res/ResourceIds.h"
#include "wizard/AddFilesJobs.h"
#include "wizard/PelmarkSaveFilesDlg.h"
#include "wizard/PelmarkToolsRavelinApp.h"

#include <string>

CPelmarkAddMultipleFilesDlg::CPelmarkAddMultipleFilesDlg(ui::Dialog* pParent)
    : CPelmarkWizardPage(IDD_ADD_MULTIPLE_FILES, pParent, kPageIds, false)
{
}

CPelmarkAddMultipleFilesDlg::~CPelmarkAddMultipleFilesDlg()
{
    m_bRunning = 0;
    EndJobs();
    // The save page's job reads this page's list: it goes first, and the
    // application no longer points at a list that is going.
    delete m_pSaveFilesDlg;
    m_pSaveFilesDlg = nullptr;
    // The pointer is cleared only when it still names this page's list, so a list that another
    // page registered stays in place.
    CPelmarkToolsRavelinApp& app = GetApp();
    if (app.m_pFileList == &m_listFiles)
        app.m_pFileList = nullptr;
}

void CPelmarkAddMultipleFilesDlg::DoDataExchange(ui::DataExchange* dx)
{
    ui::Dialog::DoDataExchange(dx);
    ui::BindControl(dx, IDC_LIST_FILES, m_listFiles);
    ui::BindControl(dx, IDC_BUTTON_SEARCH_FILES, m_btnSearchFiles);
    ui::BindControl(dx, IDC_BUTTON_REMOVE_ALL, m_btnRemoveAll);
    ui::BindControl(dx, IDC_BUTTON_REMOVE_FILES, m_btnRemoveFiles);
    ui::BindControl(dx, IDC_BUTTON_ADD_FILES, m_btnAddFiles);
    ui::BindControl(dx, IDC_BUTTON_STOP, m_btnStop);
    ui::BindControl(dx, IDC_BUTTON_NEXT, m_btnNext);
    ui::BindControl(dx, IDC_STATIC_CURRENT_FILE, m_staticCurrentFile);
    ui::BindControl(dx, IDC_STATIC_STATUS, m_staticStatus);
    ui::BindControl(dx, IDC_PROGRESS, m_progress);
    ui::BindControl(dx, IDC_STATIC_FILE_COUNT_LABEL, m_staticFileCountLabel);
    ui::BindControl(dx, IDC_STATIC_FILE_COUNT, m_staticFileCount);
    ui::BindControl(dx, IDC_BUTTON_HELP, m_btnHelp);
    ui::BindControl(dx, IDC_BUTTON_BUY, m_btnBuy);
    ui::BindControl(dx, IDC_BUTTON_CLOSE, m_btnCloseTop);
    ui::BindControl(dx, IDC_BUTTON_MINIMIZE, m_btnMinimize);
    ui::BindControl(dx, IDC_BUTTON_HOME, m_btnHome);
    ui::BindControl(dx, IDC_BUTTON_BACK, m_btnBack);
    ui::BindControl(dx, ui::IDCANCEL, m_btnClose);
}

const ui::MessageMap* CPelmarkAddMultipleFilesDlg::GetMessageMap() const
{
    using Self = CPelmarkAddMultipleFilesDlg;
    static const ui::MessageMap map{nullptr,
                                    {
                                        ui::OnNcHitTest<Self>(&Self::OnNcHitTest),
                                        ui::OnCommand<Self>(IDC_BUTTON_HELP, &Self::OnHelpMenu),
                                        ui::OnCommand<Self>(IDC_BUTTON_HOME, &Self::OnHome),
                                        ui::OnCommand<Self>(IDC_BUTTON_STOP, &Self::OnStop),
                                        ui::OnCommand<Self>(IDC_BUTTON_BACK, &Self::OnBack),
                                        ui::OnCommand<Self>(IDC_BUTTON_NEXT, &Self::OnNext),
                                        ui::OnCommand<Self>(ui::IDCANCEL, &Self::OnCloseApp),
                                        ui::OnCommand<Self>(IDC_BUTTON_BUY, &Self::OnBuyNow),
                                        ui::OnCommand<Self>(IDC_BUTTON_MINIMIZE, &Self::OnMinimize),
                                        ui::OnCommand<Self>(IDC_BUTTON_CLOSE, &Self::OnCloseButton),
                                        ui::OnCommand<Self>(IDC_BUTTON_ADD_FILES, &Self::OnAddFiles),
                                        ui::OnCommand<Self>(IDC_BUTTON_SEARCH_FILES, &Self::OnSearchFiles),
                                        ui::OnCommand<Self>(IDC_BUTTON_REMOVE_FILES, &Self::OnRemoveFiles),
                                        ui::OnCommand<Self>(IDC_BUTTON_REMOVE_ALL, &Self::OnRemoveAll),
                                    }};
    return &map;
}

bool CPelmarkAddMultipleFilesDlg::OnInitDialog()
{
    InitFrame();
    // A new window starts with an empty list.
    m_fileIndex.Clear();

    m_listFiles.InsertColumn(0, "File Name", ui::LVCFMT_LEFT, 700);
    m_listFiles.SetExtendedStyle(m_listFiles.GetExtendedStyle() | ui::LVS_EX_GRIDLINES | ui::LVS_EX_FULLROWSELECT
                                 | ui::LVS_EX_INFOTIP);

    // One 16-by-16 picture; every row that AppendRows inserts shows image 0 of this list.
    m_imageList.Create(16, 16, ui::ILC_COLOR16 | ui::ILC_MASK, 1, 0);
    m_imageList.AddResource(IDB_FILE_LIST_ICON, qRgb(0, 0, 0));
    m_listFiles.SetImageList(&m_imageList, ui::LVSIL_SMALL);

    SetUpFrameButton(FrameButton::Help);
    SetUpFrameButton(FrameButton::Close);
    SetUpFrameButton(FrameButton::Next);
    SetUpFrameButton(FrameButton::Back);
    SetUpFrameButton(FrameButton::Home);
    SetUpFrameButton(FrameButton::Stop);
    SetUpFrameIconButtons();

    m_btnAddFiles.SetImage(IDB_PNG_ADD, IDB_PNG_ADD_HOT);
    m_btnAddFiles.SetTooltip("Add Docm file(s) in the list.");
    m_btnRemoveFiles.SetImage(IDB_PNG_REMOVE, IDB_PNG_REMOVE_HOT);
    m_btnRemoveFiles.SetTooltip("Remove selected Docm file(s) from the list");
    m_btnRemoveAll.SetImage(IDB_PNG_REMOVE_ALL, IDB_PNG_REMOVE_ALL_HOT);
    m_btnRemoveAll.SetTooltip("Remove all Docm file(s) from the list");
    m_btnSearchFiles.SetImage(IDB_PNG_SEARCH, IDB_PNG_SEARCH_HOT);
    m_btnSearchFiles.SetTooltip("Search Docm file(s) in selected folder");

    // The count, progress, current file, status and Stop stay hidden until they are needed;
    // ShowFileCount shows the count again only once the list has rows.
    for (ui::Wnd* hidden : std::initializer_list<ui::Wnd*>{&m_staticFileCountLabel, &m_staticFileCount,
                                                           &m_staticCurrentFile, &m_staticStatus, &m_progress,
                                                           &m_btnStop})
        hidden->ShowWindow(ui::SW_HIDE);
    m_btnHome.ShowWindow(ui::SW_SHOW);

    // The list is registered with the application after the work folder is cleaned, for the save
    // page's job to read.
    CleanWorkFolderOnOpen();
    GetApp().m_pFileList = &m_listFiles;
    SetPageTitle();
    return true;
}

void CPelmarkAddMultipleFilesDlg::OnAddFiles()
{
    // A job that is still ending counts as running, and so does a job whose
    // file dialog is open: one job at a time.
    if (RefuseWhileRunning())
        return;
    ui::WorkerThread::Start(AddFilesThreadProc, this, this);
}

void CPelmarkAddMultipleFilesDlg::OnSearchFiles()
{
    if (RefuseWhileRunning())
        return;
    ui::WorkerThread::Start(SearchFilesThreadProc, this, this);
}

void CPelmarkAddMultipleFilesDlg::OnRemoveFiles()
{
    if (RefuseWhileRunning())
        return;
    // Deleting many selected rows can take a while, so the cursor shows the wait until the method
    // returns.
    ui::WaitCursor wait;
    if (m_listFiles.GetItemCount() == 0) {
        ShowInformation("No file(s) is present in the list to remove.");
        return;
    }
    if (m_listFiles.GetNextItem(-1, ui::LVNI_SELECTED) < 0) {
        ShowInformation("No file(s) selected to remove.");
        return;
    }
    // The rows deleted from the control are removed from the index as well, so the two stay
    // aligned and a removed file passes IsNotInList again.
    m_fileIndex.RemoveRows(m_listFiles.DeleteSelectedItems());
    ShowFileCount();
}

void CPelmarkAddMultipleFilesDlg::OnRemoveAll()
{
    if (RefuseWhileRunning())
        return;
    if (m_listFiles.GetItemCount() < 1) {
        ShowInformation("No file is present in the list to remove");
        return;
    }
    // The list, the index and the found files are emptied together; emptying one without the
    // others would leave files counted as present that no row shows.
    m_listFiles.DeleteAllItems();
    m_fileIndex.Clear();
    m_arrFoundFiles.clear();
    ShowFileCount();
}

void CPelmarkAddMultipleFilesDlg::OnNext()
{
    try {
        // An empty list keeps the user on this page, because the save page has nothing to work on.
        if (m_listFiles.GetItemCount() == 0) {
            ShowInformation("Please add file(s) to continue the recovery process.");
            return;
        }
        OpenNextPage(m_pSaveFilesDlg, IDD_SAVE_FILES);
    } catch (...) {
        // A page that cannot be opened leaves things as they are, silently.
    }
}

// Duplicates are judged by the FileIdentity built from the path, not by comparing the path text.
bool CPelmarkAddMultipleFilesDlg::IsNotInList(const std::string& path) const
{
    return IsNotInList(FileIdentity::Of(path));
}

bool CPelmarkAddMultipleFilesDlg::IsNotInList(const FileIdentity& file) const
{
    return !m_fileIndex.Contains(file);
}

// Records the file in the index alone; its row in the list is added later by AppendRows.
void CPelmarkAddMultipleFilesDlg::TakeFile(FileIdentity file)
{
    m_fileIndex.Append(std::move(file));
}

// Called from a job thread with a batch of paths. An empty batch returns at once and makes no call
// to the UI thread.
void CPelmarkAddMultipleFilesDlg::AppendRows(const std::vector<std::string>& paths, int position)
{
    if (paths.empty())
        return;
    // On the UI thread, the batch goes to the end of the list in its own order, the progress bar
    // moves to position and the last path of the batch is shown as the current file.
    ui::OnUiThread([&] {
        for (const std::string& path : paths)
            m_listFiles.InsertItem(m_listFiles.GetItemCount(), path, 0);
        m_progress.SetPos(position);
        m_staticCurrentFile.SetWindowText(paths.back());
        // With 10 rows this scrolls to row 8, the next-to-last one, so the newest rows come into
        // view as they arrive.
        int rows = m_listFiles.GetItemCount();
        if (rows > 1)
            m_listFiles.EnsureVisible(rows - 2, false);
    });
}

// The form of ShowFileCount that a job thread calls; the count is set on the UI thread.
void CPelmarkAddMultipleFilesDlg::ShowFileCountAfterJob()
{
    ui::OnUiThread([&] { ShowFileCount(); });
}

void CPelmarkAddMultipleFilesDlg::ShowFileCount()
{
    const int count = m_listFiles.GetItemCount();
    // A count of 0 hides both the label and the number and empties the text, so no "0" is shown
    // for an empty list.
    const int show = count > 0 ? ui::SW_SHOW : ui::SW_HIDE;
    m_staticFileCountLabel.ShowWindow(show);
    m_staticFileCount.ShowWindow(show);
    m_staticFileCount.SetWindowText(count > 0 ? std::to_string(count) : std::string());
}
