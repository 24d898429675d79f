/*
 * Implements the main page by binding its controls, routing its commands and starting it in
 * single-file mode. Browsing fills the path edit from a one-file .docm open dialog. Next reads the
 * edit, checks the path and stores the selection mode and an absolute path in the application
 * object. It then opens the recovery-mode page, which this page holds in m_pRecoveryModeDlg.
 * Navigation, help, minimise, buy and close come from CPelmarkWizardPage.
 */
#include "wizard/PelmarkToolsRavelinDlg.h"

#include "platform/ui/DialogService.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/ImageResource.h"
#include "platform/ui/WaitCursor.h"
#include "res/ResourceIds.h"
#include "wizard/PelmarkRecoveryModeDlg.h"
#include "wizard/PelmarkToolsRavelinApp.h"

#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>

CPelmarkToolsRavelinDlg::CPelmarkToolsRavelinDlg(ui::Dialog* pParent)
    : CPelmarkWizardPage(IDD_MAIN_PAGE, pParent, kMainPageIds, false, true)
{
}

CPelmarkToolsRavelinDlg::~CPelmarkToolsRavelinDlg()
{
    delete m_pRecoveryModeDlg;
    m_pRecoveryModeDlg = nullptr;
}

// The frame buttons bound here are members of CPelmarkWizardPage. Cancel and the top close icon
// get separate members.
void CPelmarkToolsRavelinDlg::DoDataExchange(ui::DataExchange* dx)
{
    ui::Dialog::DoDataExchange(dx);
    ui::BindControl(dx, IDC_MAIN_HELP, m_btnHelp);
    ui::BindControl(dx, IDC_RADIO_MULTIPLE_FILES, m_radioMultipleFiles);
    ui::BindControl(dx, IDC_RADIO_SINGLE_FILE, m_radioSingleFile);
    ui::BindControl(dx, IDC_EDIT_FILE_PATH, m_editFilePath);
    ui::BindControl(dx, IDC_BUTTON_BROWSE_FILE, m_btnBrowse);
    ui::BindControl(dx, ui::IDCANCEL, m_btnClose);
    ui::BindControl(dx, IDC_BUTTON_NEXT, m_btnNext);
    ui::BindControl(dx, IDC_MAIN_MINIMIZE, m_btnMinimize);
    ui::BindControl(dx, IDC_MAIN_CLOSE, m_btnCloseTop);
    ui::BindControl(dx, IDC_MAIN_BUY, m_btnBuy);
}

const ui::MessageMap* CPelmarkToolsRavelinDlg::GetMessageMap() const
{
    using Self = CPelmarkToolsRavelinDlg;
    // IDCANCEL and IDC_MAIN_CLOSE both lead to OnCloseApp, which asks before quitting. OnNcHitTest
    // lets the page be dragged from any point.
    static const ui::MessageMap map{nullptr,
                                    {
                                        ui::OnCommand<Self>(ui::IDCANCEL, &Self::OnCloseApp),
                                        ui::OnNcHitTest<Self>(&Self::OnNcHitTest),
                                        ui::OnCommand<Self>(IDC_RADIO_SINGLE_FILE, &Self::OnSelectSingleFile),
                                        ui::OnCommand<Self>(IDC_RADIO_MULTIPLE_FILES, &Self::OnSelectMultipleFiles),
                                        ui::OnCommand<Self>(IDC_BUTTON_BROWSE_FILE, &Self::OnBrowseFile),
                                        ui::OnCommand<Self>(IDC_MAIN_HELP, &Self::OnHelpMenu),
                                        ui::OnCommand<Self>(IDC_BUTTON_NEXT, &Self::OnNext),
                                        ui::OnCommand<Self>(IDC_MAIN_MINIMIZE, &Self::OnMinimize),
                                        ui::OnCommand<Self>(IDC_MAIN_CLOSE, &Self::OnCloseApp),
                                        ui::OnCommand<Self>(IDC_MAIN_BUY, &Self::OnBuyNow),
                                    }};
    return &map;
}

bool CPelmarkToolsRavelinDlg::OnInitDialog()
{
    // InitFrame runs the base dialog initialisation and loads the help menu, so it comes before
    // the buttons are set up.
    InitFrame();
    // The window's icon stands for the page on the task bar and while it is
    // minimised; the desktop draws it there.
    if (QWidget* window = GetSafeHwnd())
        window->setWindowIcon(QIcon(QPixmap::fromImage(ui::ImageResource::Load(IDR_MAINFRAME))));
    // Only Help, Close and Next are set up, since this page binds no Back, Home or Stop button.
    SetUpFrameButton(FrameButton::Help);
    SetUpFrameButton(FrameButton::Close);
    SetUpFrameButton(FrameButton::Next);
    SetUpFrameIconButtons();
    m_btnBrowse.SetTooltip("Browse Docm file for recovery.");
    // Starting in single-file mode leaves exactly one radio checked and the edit and Browse
    // usable.
    OnSelectSingleFile();
    SetPageTitle();
    return true;
}

void CPelmarkToolsRavelinDlg::OnSelectSingleFile()
{
    // Both radios are set explicitly each time so exactly one is checked. Only single-file mode
    // enables the path edit and Browse.
    m_radioSingleFile.SetCheck(ui::BST_CHECKED);
    m_editFilePath.EnableWindow(true);
    m_btnBrowse.EnableWindow(true);
    m_radioMultipleFiles.SetCheck(ui::BST_UNCHECKED);
}

void CPelmarkToolsRavelinDlg::OnSelectMultipleFiles()
{
    m_radioSingleFile.SetCheck(ui::BST_UNCHECKED);
    m_editFilePath.EnableWindow(false);
    m_btnBrowse.EnableWindow(false);
    m_radioMultipleFiles.SetCheck(ui::BST_CHECKED);
}

void CPelmarkToolsRavelinDlg::OnBrowseFile()
{
    ui::WaitCursor wait;
    ui::FileDialogRequest request;
    request.owner = this;
    request.multiSelect = false;
    request.fileMustExist = true;
    request.filterDescription = ".Docm Files (*.docm)";
    request.filterPattern = "*.docm";
    request.defaultExtension = "docm";
    request.initialFileName = "*.docm";
    std::vector<std::string> files;
    // Cancelling, or a dialog that gives back no file, leaves the edit as it was.
    if (ui::GetOpenFileNames(request, files) && !files.empty())
        m_editFilePath.SetWindowText(files.front());
}

std::string CPelmarkToolsRavelinDlg::WithCurrentFolder(const std::string& path)
{
    // Absolute paths and "" come back unchanged. "a.docm" with /home/u as the current folder gives
    // "/home/u/a.docm". If the current folder cannot be read, the path is returned as given.
    if (path.empty() || path.front() == '/')
        return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.string();
}

bool CPelmarkToolsRavelinDlg::IsValidFilePath(const std::string& path)
{
    // Only ASCII letters are upper-cased, so ".DocM" and ".docm" both match while other bytes stay
    // as they are.
    std::string upper = path;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    if (upper.find(".DOCM") == std::string::npos)
        return false;
    // A regular file, also through a link: a folder, a named pipe, a socket
    // or a device is no document, and opening some of them would wait.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void CPelmarkToolsRavelinDlg::OnNext()
{
    try {
        CPelmarkToolsRavelinApp& app = GetApp();
        // The radios are tested one after the other, not with else. If neither is checked, the
        // application state is untouched and the next page still opens.
        if (m_radioSingleFile.GetCheck() == ui::BST_CHECKED) {
            // The edit gives back the bytes of the file chosen in the file
            // dialog while it shows that choice; a typed path whose name is
            // shown with U+FFFD is matched with the file shown that way.
            std::string path = ui::PathFromDisplay(m_editFilePath.GetWindowText());
            // An invalid path stops here, before any application state changes.
            if (!IsValidFilePath(path)) {
                ShowInformation("Please select valid file path to continue the recovery process.");
                return;
            }
            app.m_nSelectionMode = SELECTION_SINGLE;
            // The check above used the path as typed; what is stored is its absolute form.
            app.m_strSelectedFile = WithCurrentFolder(path);
        }
        if (m_radioMultipleFiles.GetCheck() == ui::BST_CHECKED) {
            app.m_nSelectionMode = SELECTION_MULTIPLE;
            // Cleared so later pages do not see a file left from an earlier single-file choice.
            app.m_strSelectedFile.clear();
        }
        OpenNextPage(m_pRecoveryModeDlg, IDD_RECOVERY_MODE);
    } catch (...) {
        // A page that cannot be opened leaves things as they are, silently.
    }
}
