/*
 * Base for every wizard page: the shared frame buttons, message boxes with the application
 * caption, Back, Home and Close navigation, and the stop and progress handling for recovery jobs.
 * A page built with testsApplicationFlag watches the application's m_bRunning. That flag, together
 * with worker threads registered for the page, decides IsJobActive, which each navigation handler
 * checks first. Leaving an inner page releases its hold on the work folder (LetGoOfWorkFolder)
 * before the folder is emptied. Progress arrives as messages: a new range resets the bar, and
 * non-zero positions may be merged.
 */
#include "wizard/PelmarkWizardPage.h"

#include "platform/ui/DialogService.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/WaitCursor.h"
#include "platform/ui/WorkerThread.h"
#include "res/ResourceIds.h"
#include "wizard/PelmarkToolsRavelinApp.h"

// Help, minimise, close and buy ids: inner pages use kPageIds, and the main page uses
// kMainPageIds.
const CPelmarkWizardPage::FrameIds CPelmarkWizardPage::kPageIds{IDC_BUTTON_HELP, IDC_BUTTON_MINIMIZE, IDC_BUTTON_CLOSE,
                                                                IDC_BUTTON_BUY};
const CPelmarkWizardPage::FrameIds CPelmarkWizardPage::kMainPageIds{IDC_MAIN_HELP, IDC_MAIN_MINIMIZE, IDC_MAIN_CLOSE,
                                                                    IDC_MAIN_BUY};

CPelmarkWizardPage::CPelmarkWizardPage(int templateId, ui::Dialog* parent, const FrameIds& ids,
                                       bool testsApplicationFlag, bool isMainPage)
    : ui::Dialog(templateId, parent), m_ids(ids), m_bTestsApplicationFlag(testsApplicationFlag),
      m_bIsMainPage(isMainPage)
{
    // Each new page clears the shared running flag, so a flag left at 1 does not block the new
    // page.
    GetApp().m_bRunning = 0;
}

CPelmarkWizardPage::~CPelmarkWizardPage()
{
    // Normally no job is left: leaving a page is refused while one runs.
    if (auto* flag = RunningFlag())
        *flag = 0;
    EndJobs();
}

std::atomic<int>* CPelmarkWizardPage::RunningFlag()
{
    // Only pages built with testsApplicationFlag see m_bRunning. For the others only their own
    // worker threads count.
    return m_bTestsApplicationFlag ? &GetApp().m_bRunning : nullptr;
}

bool CPelmarkWizardPage::IsJobActive()
{
    std::atomic<int>* flag = RunningFlag();
    // Active when the shared flag is exactly 1 or any worker thread still belongs to this page.
    return (flag && *flag == 1) || ui::WorkerThread::HasJobs(this);
}

bool CPelmarkWizardPage::RefuseWhileRunning()
{
    if (!IsJobActive())
        return false;
    ShowInformation("Please wait while process is running.");
    return true;
}

void CPelmarkWizardPage::ShowInformation(const std::string& text)
{
    ui::MessageBox(this, text, CPelmarkToolsRavelinApp::kCaption, ui::MB_OK | ui::MB_ICONINFORMATION);
}

int CPelmarkWizardPage::AskQuestion(const std::string& text)
{
    return ui::MessageBox(this, text, CPelmarkToolsRavelinApp::kCaption, ui::MB_YESNO | ui::MB_ICONQUESTION);
}

void CPelmarkWizardPage::InitFrame()
{
    // Base initialisation runs first, then the help button gets the first submenu of
    // IDR_MENU_HELP, whose choice OnHelpMenu later reads.
    ui::Dialog::OnInitDialog();
    // The application's look is drawn by its style sheet; nothing to switch here.
    RedrawWindow();
    m_menuHelp.LoadMenu(IDR_MENU_HELP);
    m_btnHelp.SetMenu(m_menuHelp.GetSubMenu(0));
    m_btnHelp.m_bOSMenu = false;
}

void CPelmarkWizardPage::SetUpFrameButton(FrameButton which)
{
    switch (which) {
    case FrameButton::Help:
        m_btnHelp.SetImage(IDB_PNG_HELP, IDB_PNG_HELP_HOT);
        m_btnHelp.SetTooltip("Help for Pelmark Trelvane");
        break;
    case FrameButton::Close:
        m_btnClose.SetImage(IDB_PNG_CLOSE, IDB_PNG_CLOSE_HOT);
        m_btnClose.SetTooltip("Close the application");
        break;
    case FrameButton::Next:
        m_btnNext.SetImage(IDB_PNG_NEXT, IDB_PNG_NEXT_HOT);
        m_btnNext.SetTooltip("Click next button to continue the application");
        break;
    case FrameButton::Back:
        m_btnBack.SetImage(IDB_PNG_BACK, IDB_PNG_BACK_HOT);
        m_btnBack.SetTooltip("Click back button to get on the previous page");
        break;
    case FrameButton::Home:
        m_btnHome.SetImage(IDB_PNG_HOME, IDB_PNG_HOME_HOT);
        m_btnHome.SetTooltip("Click home button to get on the home page of the software");
        break;
    case FrameButton::Stop:
        m_btnStop.SetImage(IDB_PNG_STOP, IDB_PNG_STOP_HOT);
        m_btnStop.SetTooltip("Stop the running process.");
        // The Stop button starts hidden.
        m_btnStop.ShowWindow(ui::SW_HIDE);
        break;
    }
}

void CPelmarkWizardPage::SetUpFrameIconButtons()
{
    struct Setting {
        ui::IconButton& button;
        int hotIcon;
        int icon;
        const char* tooltip;
    };
    // The hot icon is listed first, matching the argument order of SetIcon below.
    const Setting settings[] = {
        {m_btnMinimize, IDI_MINIMIZE_HOT, IDI_MINIMIZE, "Minimize the application"},
        {m_btnCloseTop, IDI_CLOSE_HOT, IDI_CLOSE, "Close the application"},
        {m_btnBuy, IDI_BUY_HOT, IDI_BUY, "Buy the Software"},
    };
    for (const Setting& s : settings) {
        s.button.SetIcon(s.hotIcon, s.icon);
        s.button.DrawBorder(false);
        s.button.DrawTransparent(false);
        s.button.SetTooltipText(s.tooltip);
    }
}

void CPelmarkWizardPage::SetPageTitle()
{
    SetWindowText(CPelmarkToolsRavelinApp::kCaption);
}

void CPelmarkWizardPage::CleanWorkFolderOnOpen()
{
    GetApp().CleanTempWorkFolder();
}

void CPelmarkWizardPage::OnHelpMenu()
{
    // m_nMenuResult holds the help-menu item chosen. Any other value does nothing.
    switch (m_btnHelp.m_nMenuResult) {
    case ID_MENU_HELP:
        GetApp().ShowHelpFile();
        break;
    case ID_MENU_ABOUT:
        GetApp().ShowAboutBox();
        break;
    default:
        break;
    }
}

void CPelmarkWizardPage::OnBack()
{
    if (RefuseWhileRunning())
        return;
    // The page lets go of the work folder before it is emptied. The owner is then shown at this
    // page's position and this page is destroyed.
    LetGoOfWorkFolder();
    GetApp().CleanTempWorkFolder();
    if (ui::Dialog* owner = GetOwner()) {
        owner->PlaceOver(*this); // where the user has the wizard now
        owner->ShowWindow(ui::SW_SHOW);
    }
    DestroyWindow();
}

void CPelmarkWizardPage::OnHome()
{
    if (RefuseWhileRunning())
        return;
    LetGoOfWorkFolder();
    GetApp().CleanTempWorkFolder();
    // Ends this page's modal run, then follows GetOwner to the outermost page and shows it where
    // this page was. On a page with no owner nothing else is shown.
    EndDialog(1);
    ui::Dialog* main = this;
    while (main->GetOwner())
        main = main->GetOwner();
    if (main != this) {
        main->PlaceOver(*this);
        main->ShowWindow(ui::SW_SHOW);
    }
}

void CPelmarkWizardPage::OnCloseApp()
{
    if (RefuseWhileRunning())
        return;
    if (AskQuestion("Do you want to close the application?") != ui::IDYES)
        return;
    // Only inner pages release and empty the work folder here; the main page quits straight away.
    if (!m_bIsMainPage) {
        LetGoOfWorkFolder();
        GetApp().CleanTempWorkFolder();
    }
    // Quitting goes through the message loop rather than closing this page directly.
    ui::MessageLoop::PostQuitMessage(0);
}

void CPelmarkWizardPage::OnCloseButton()
{
    OnCloseApp();
}

void CPelmarkWizardPage::OnStop()
{
    std::atomic<int>* flag = RunningFlag();
    // Does nothing unless this page watches the flag and a job is running. Answering Yes only sets
    // the flag to 0, and stopping is left to the job that reads it.
    if (!flag || *flag != 1)
        return;
    if (AskQuestion("Do you want to stop the running process?") == ui::IDYES)
        *flag = 0;
}

void CPelmarkWizardPage::OnMinimize()
{
    ShowWindow(ui::SW_MINIMIZE);
}

void CPelmarkWizardPage::OnBuyNow()
{
    ui::WaitCursor wait;
    ui::OpenWithDesktop(kBuyAddress);
}

ui::LResult CPelmarkWizardPage::OnNcHitTest(ui::Point point)
{
    // The base hit test runs but its result is replaced by HTCAPTION, so any point of the page
    // acts as the title bar for dragging.
    ui::Dialog::OnNcHitTest(point);
    return ui::HTCAPTION;
}

ui::LResult CPelmarkWizardPage::OnSetProgressRange(ui::WParam wParam, ui::LParam lParam)
{
    // The position is reset to 0 before the new range, from wParam to lParam, is set.
    m_progress.SendMessage(ui::PBM_SETPOS, 0, 0);
    m_progress.SendMessage(ui::PBM_SETRANGE32, wParam, lParam);
    return 1;
}

ui::LResult CPelmarkWizardPage::OnSetProgressPos(ui::WParam wParam, ui::LParam)
{
    // Position 0 is ignored, which is why CanCoalesce never merges it away.
    if (wParam != 0)
        m_progress.SendMessage(ui::PBM_SETPOS, wParam, 0);
    return 1;
}

void CPelmarkWizardPage::NeutraliseDialogKeys(ui::Msg* msg)
{
    // Enter and Escape key-downs get their key code zeroed before the base dialog sees them, so
    // they neither press the default button nor close the page.
    if (msg->message == ui::WM_KEYDOWN && (msg->wParam == ui::VK_RETURN || msg->wParam == ui::VK_ESCAPE))
        msg->wParam = 0;
}

bool CPelmarkWizardPage::PreTranslateMessage(ui::Msg* msg)
{
    NeutraliseDialogKeys(msg);
    return ui::Dialog::PreTranslateMessage(msg);
}

bool CPelmarkWizardPage::CanCoalesce(ui::MessageId message, ui::WParam wParam, ui::LParam) const
{
    // Positions may be merged: only the last one of a run is ever seen, and
    // a position of 0 (which the handler ignores) is never merged away.
    return message == WM_PROGRESS_SETPOS && wParam != 0;
}

void CPelmarkWizardPage::OnJobsAbandoned()
{
    // Clearing the shared flag when the page's jobs are abandoned stops navigation from being
    // refused.
    if (auto* flag = RunningFlag())
        *flag = 0;
}
