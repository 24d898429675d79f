/*
 * Implements the save page. It binds its controls, routes their commands, and at init hides the
 * progress bars, processing text, spare text and status, ticks the images check box and calls
 * CleanWorkFolderOnOpen. Save checks that the typed destination exists and starts the single-file
 * or multiple-file save job on a worker thread with this page. Browse fills the edit from a folder
 * dialog. The jobs switch the page between its running and idle looks through ShowJobRunning and
 * ShowJobEnded, and read the folder through Destination.
 */
#include "wizard/PelmarkSaveFilesDlg.h"

#include "platform/ui/DialogService.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/WorkerThread.h"
#include "res/ResourceIds.h"
#include "wizard/PelmarkToolsRavelinApp.h"
#include "wizard/SaveFilesJobs.h"

#include <unistd.h>

namespace {

// Strips spaces, tabs, carriage returns, newlines, vertical tabs and form feeds from both ends.
// Example: for "  /tmp/out\n", first is 2 and last is 9, so substr takes 9 - 2 + 1 = 8 characters,
// "/tmp/out".
std::string TrimWhiteSpace(const std::string& text)
{
    constexpr const char* kWhiteSpace = " \t\r\n\v\f";
    std::size_t first = text.find_first_not_of(kWhiteSpace);
    // An empty string, or one made only of white space, gives an empty result.
    if (first == std::string::npos)
        return {};
    std::size_t last = text.find_last_not_of(kWhiteSpace);
    return text.substr(first, last - first + 1);
}

} // namespace

CPelmarkSaveFilesDlg::CPelmarkSaveFilesDlg(ui::Dialog* pParent)
    : CPelmarkWizardPage(IDD_SAVE_FILES, pParent, kPageIds, true)
{
}

CPelmarkSaveFilesDlg::~CPelmarkSaveFilesDlg()
{
    // A job still running uses the controls and m_pEngine: it is told to
    // stop and waited for; it deletes its engine as its step ends.
    EndJobs();
}

void CPelmarkSaveFilesDlg::DoDataExchange(ui::DataExchange* dx)
{
    ui::Dialog::DoDataExchange(dx);
    ui::BindControl(dx, IDC_BUTTON_HELP, m_btnHelp);
    ui::BindControl(dx, ui::IDCANCEL, m_btnClose);
    ui::BindControl(dx, IDC_BUTTON_BACK, m_btnBack);
    ui::BindControl(dx, IDC_BUTTON_HOME, m_btnHome);
    ui::BindControl(dx, IDC_BUTTON_STOP, m_btnStop);
    ui::BindControl(dx, IDC_BUTTON_MINIMIZE, m_btnMinimize);
    ui::BindControl(dx, IDC_BUTTON_CLOSE, m_btnCloseTop);
    ui::BindControl(dx, IDC_BUTTON_BUY, m_btnBuy);
    ui::BindControl(dx, IDC_BUTTON_SAVE, m_btnSave);
    ui::BindControl(dx, IDC_CHECK_SAVE_IMAGES, m_checkSaveImages);
    ui::BindControl(dx, IDC_PROGRESS, m_progress);
    ui::BindControl(dx, IDC_PROGRESS_SMALL, m_progressSmall);
    ui::BindControl(dx, IDC_STATIC_PROCESSING_FILE, m_staticProcessing);
    ui::BindControl(dx, IDC_STATIC_SPARE, m_staticSpare);
    ui::BindControl(dx, IDC_STATIC_STATUS, m_staticStatus);
    ui::BindControl(dx, IDC_EDIT_DESTINATION, m_editDestination);
}

const ui::MessageMap* CPelmarkSaveFilesDlg::GetMessageMap() const
{
    using Self = CPelmarkSaveFilesDlg;
    // Built on the first call and shared by every instance; Save and Browse are the page's own
    // entries, the rest come from the frame.
    static const ui::MessageMap map{nullptr,
                                    {
                                        ui::OnCommand<Self>(IDC_BUTTON_HELP, &Self::OnHelpMenu),
                                        ui::OnCommand<Self>(ui::IDCANCEL, &Self::OnCloseApp),
                                        ui::OnCommand<Self>(IDC_BUTTON_CLOSE, &Self::OnCloseButton),
                                        ui::OnCommand<Self>(IDC_BUTTON_MINIMIZE, &Self::OnMinimize),
                                        ui::OnCommand<Self>(IDC_BUTTON_BUY, &Self::OnBuyNow),
                                        ui::OnCommand<Self>(IDC_BUTTON_BACK, &Self::OnBack),
                                        ui::OnCommand<Self>(IDC_BUTTON_HOME, &Self::OnHome),
                                        ui::OnCommand<Self>(IDC_BUTTON_STOP, &Self::OnStop),
                                        ui::OnNcHitTest<Self>(&Self::OnNcHitTest),
                                        ui::OnMessage<Self>(WM_PROGRESS_SETRANGE, &Self::OnSetProgressRange),
                                        ui::OnMessage<Self>(WM_PROGRESS_SETPOS, &Self::OnSetProgressPos),
                                        ui::OnCommand<Self>(IDC_BUTTON_SAVE, &Self::OnSave),
                                        ui::OnCommand<Self>(IDC_BUTTON_BROWSE_FOLDER, &Self::OnBrowseFolder),
                                    }};
    return &map;
}

bool CPelmarkSaveFilesDlg::OnInitDialog()
{
    InitFrame();
    SetUpFrameButton(FrameButton::Help);
    SetUpFrameButton(FrameButton::Close);
    m_btnSave.SetImage(IDB_PNG_SAVE, IDB_PNG_SAVE_HOT);
    m_btnSave.SetTooltip(kSaveTooltip);
    SetUpFrameButton(FrameButton::Back);
    SetUpFrameButton(FrameButton::Stop);
    SetUpFrameButton(FrameButton::Home);
    SetUpFrameIconButtons();

    m_progress.ShowWindow(ui::SW_HIDE);
    // Both bars start at position 0, so a bar shown later starts empty.
    m_progress.SendMessage(ui::PBM_SETPOS, 0, 0);
    m_staticProcessing.ShowWindow(ui::SW_HIDE);
    m_progressSmall.ShowWindow(ui::SW_HIDE);
    m_progressSmall.SendMessage(ui::PBM_SETPOS, 0, 0);
    m_staticSpare.ShowWindow(ui::SW_HIDE);
    // The status line keeps its template text until a job sets one.
    m_staticStatus.ShowWindow(ui::SW_HIDE);

    m_checkSaveImages.SetCheck(ui::BST_CHECKED);
    CleanWorkFolderOnOpen();
    SetPageTitle();
    return true;
}

void CPelmarkSaveFilesDlg::OnSave()
{
    // Save is hidden while a job runs; a second press that arrived before
    // the job could hide it starts nothing.
    if (IsJobActive())
        return;
    const std::string destination = Destination();
    // access with F_OK only checks that something exists at the path. An empty path fails, so the
    // message is shown and no job starts.
    if (::access(destination.c_str(), F_OK) != 0) {
        ShowInformation(kInvalidDestination);
        return;
    }
    // Any selection mode other than SELECTION_SINGLE takes the multiple-file job.
    ui::WorkerThread::Proc job =
        GetApp().m_nSelectionMode == SELECTION_SINGLE ? SaveSingleFileThreadProc : SaveMultipleFilesThreadProc;
    // OnSave changes no control itself; the running look is set by ShowJobRunning.
    ui::WorkerThread::Start(job, this, this);
}

std::string CPelmarkSaveFilesDlg::Destination() const
{
    return ui::PathFromDisplay(m_editDestination.GetWindowText());
}

void CPelmarkSaveFilesDlg::OnBrowseFolder()
{
    // Refused while a job runs, since the job reads the destination through Destination.
    if (RefuseWhileRunning())
        return;
    ui::FolderDialogRequest request;
    request.owner = this;
    request.title = kBrowseTitle;
    request.newFolderButton = true;
    // The browser opens in the destination already typed, where that folder
    // exists; else where the last folder was chosen.
    const std::string typed = Destination();
    if (savejobs::IsExistingFolder(typed))
        request.initialFolder = typed;
    std::string folder;
    // When the dialog returns false, the edit keeps its text.
    if (!ui::BrowseForFolder(request, folder))
        return;
    // The chosen path is trimmed and must still name an existing folder; otherwise the edit is
    // silently left as it was.
    folder = TrimWhiteSpace(folder);
    if (savejobs::IsExistingFolder(folder))
        m_editDestination.SetWindowText(folder);
}

void CPelmarkSaveFilesDlg::ShowJobRunning()
{
    ui::OnUiThread([this] {
        // Inputs are disabled in the same UI-thread step that swaps Save for Stop, so no press can
        // reach a half-switched page.
        m_editDestination.EnableWindow(false);
        m_checkSaveImages.EnableWindow(false);
        m_btnSave.ShowWindow(ui::SW_HIDE);
        m_btnStop.ShowWindow(ui::SW_SHOW);
        m_staticProcessing.ShowWindow(ui::SW_SHOW);
        m_staticStatus.ShowWindow(ui::SW_SHOW);
        m_progress.ShowWindow(ui::SW_SHOW);
    });
}

void CPelmarkSaveFilesDlg::ShowJobEnded(const std::string& status, bool resetProgress)
{
    ui::OnUiThread([&] {
        m_staticStatus.SetWindowText(status);
        m_staticStatus.ShowWindow(ui::SW_SHOW);
        m_btnStop.ShowWindow(ui::SW_HIDE);
        m_btnSave.ShowWindow(ui::SW_SHOW);
        // The bar is hidden either way. resetProgress only decides whether the next ShowJobRunning
        // shows it from 0 or from where the last job stopped, since ShowJobRunning does not reset
        // it.
        if (resetProgress)
            m_progress.SendMessage(ui::PBM_SETPOS, 0, 0);
        m_progress.ShowWindow(ui::SW_HIDE);
        m_editDestination.EnableWindow(true);
        m_checkSaveImages.EnableWindow(true);
        m_staticProcessing.ShowWindow(ui::SW_HIDE);
    });
}

void CPelmarkSaveFilesDlg::SetStatus(const std::string& status)
{
    // Only the text changes: a hidden status line stays hidden until ShowJobRunning or
    // ShowJobEnded shows it.
    m_staticStatus.SetWindowText(status);
}
