// The frame every page shares: set-up, the refusal while a job runs, Stop,
// Back, Home, Close, Enter and Escape, dragging, the Help menu and the
// progress handlers, with boxes answered by a script.
#include "platform/ui/DialogWindow.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/WorkerThread.h"
#include "tests/support/TempDir.h"
#include "tests/wizard/support/ScriptedDialogService.h"
#include "tests/wizard/support/TestPages.h"
#include "wizard/PelmarkAboutDlg.h"
#include "wizard/PelmarkToolsRavelinApp.h"
#include "wizard/PelmarkToolsRavelinDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::PumpUntil;
using testing_support::ScriptedDialogService;
using testing_support::TempDir;
using testing_support::TestFramePage;

namespace {

// The box text that every command leaving the page (Back, Home, Close, top-right close) must show
// while a job is held to be running; a later test shows this holds even after the flag is cleared,
// as long as the worker still runs.
const char* const kRefusal = "Please wait while process is running.";
// Expected on page titles, on the main page's title and as the caption of every box the frame
// raises.
const char* const kCaption = "Pelmark Trelvane(Full) v2.0";

// Builds a chain of three windows, main owning middle and middle owning page, so that Back, Home
// and window destruction can be checked along the ownership links. After set-up only the innermost
// page is visible, as if the user had pressed Next twice.
class PageFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::EnsureQApplication();
        // Reset before each test because several tests post a quit, and later tests expect none to
        // be posted.
        ui::MessageLoop::ResetForTesting();
        ui::UiThread::ResetForTesting();
        // The top of the chain has no owner; Home is expected to end up showing this window.
        main = std::make_unique<CPelmarkToolsRavelinDlg>(nullptr);
        ASSERT_TRUE(main->Create(IDD_MAIN_PAGE, nullptr));
        middle = std::make_unique<TestFramePage>(IDD_RECOVERY_MODE, main.get());
        ASSERT_TRUE(middle->Create(IDD_RECOVERY_MODE, main.get()));
        middle->ShowWindow(ui::SW_SHOW);
        main->ShowWindow(ui::SW_HIDE);
        // The page's owner is middle, so Back from the page is expected to show middle, not main.
        page = std::make_unique<TestFramePage>(IDD_FILE_PREVIEW, middle.get());
        ASSERT_TRUE(page->Create(IDD_FILE_PREVIEW, middle.get()));
        page->ShowWindow(ui::SW_SHOW);
        middle->ShowWindow(ui::SW_HIDE);
        // Boxes raised while the pages were created are dropped, because tests compare the exact
        // list of boxes their own presses raise.
        service.ClearBoxes();
    }
    void TearDown() override
    {
        // The flag is cleared first so that any job loop still polling it can leave before the
        // pages that own its jobs are deleted.
        app.m_bRunning = 0;
        // Deleted innermost first, so that no owner goes while a page it owns still exists.
        page.reset();
        middle.reset();
        main.reset();
        // Widgets queued for deferred deletion are deleted now, and pending UI-thread calls are
        // run, so nothing from this test reaches the next one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::UiThread::RunPending();
        ui::MessageLoop::ResetForTesting();
    }

    // Something in the work folder, to see whether a command emptied it.
    std::string FillWorkFolder()
    {
        // Tests check this file with fs::exists to tell whether a command emptied the work folder.
        std::string marker = app.GetTempWorkFolder() + "job-file";
        testing_support::WriteFileBytes(marker, "in use");
        return marker;
    }
    // Goes through the button's own Click rather than a mouse event; the argument must really be a
    // ui::Button, since the cast is unchecked.
    void Press(ui::Wnd& button) { static_cast<ui::Button&>(button).Click(); }

    TempDir base;
    // Must stay declared after base: members are initialised in declaration order and this one
    // reads base.Path().
    testing_support::ScopedTemporaryBase tmp{base.Path().string()};
    // Declared after tmp, so the app is built while the scoped temporary base is in place and
    // destroyed before it is undone.
    CPelmarkToolsRavelinApp app;
    ScriptedDialogService service;
    std::unique_ptr<CPelmarkToolsRavelinDlg> main;
    std::unique_ptr<TestFramePage> middle;
    std::unique_ptr<TestFramePage> page;
};

} // namespace

TEST_F(PageFrame, SetUpGivesImagesTooltipsTitleAndHidesStop)
{
    EXPECT_EQ(page->GetWindowText(), kCaption);
    EXPECT_EQ(page->m_btnNext.GetImageId(), IDB_PNG_NEXT);
    EXPECT_EQ(page->m_btnNext.GetHotImageId(), IDB_PNG_NEXT_HOT);
    EXPECT_EQ(page->m_btnHelp.GetTooltip(), "Help for Pelmark Trelvane");
    EXPECT_EQ(page->m_btnHome.GetTooltip(), "Click home button to get on the home page of the software");
    EXPECT_EQ(page->m_btnStop.GetTooltip(), "Stop the running process.");
    EXPECT_TRUE(page->m_btnStop.GetSafeHwnd()->isHidden());
    EXPECT_EQ(page->m_btnCloseTop.GetIconIn(), IDI_CLOSE_HOT);
    EXPECT_EQ(page->m_btnCloseTop.GetIconOut(), IDI_CLOSE);
    EXPECT_EQ(page->m_btnMinimize.GetTooltipText(), "Minimize the application");
    EXPECT_TRUE(page->m_btnBuy.GetSafeHwnd()->isHidden()) << "the buy button is never shown";
    ASSERT_NE(page->m_btnHelp.GetMenu(), nullptr);
    EXPECT_EQ(page->m_btnHelp.GetMenu()->GetMenuItemID(0), ID_MENU_HELP);
    EXPECT_EQ(page->m_btnHelp.GetMenu()->GetMenuItemID(1), ID_MENU_ABOUT);
    EXPECT_EQ(main->GetWindowText(), kCaption);

    // A page that opens empties the work folder.
    std::string marker = FillWorkFolder();
    // The marker exists just before this Create and is expected to be gone right after it.
    TestFramePage another(IDD_RECOVERY_MODE, main.get());
    another.Create(IDD_RECOVERY_MODE, main.get());
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(PageFrame, CommandsThatLeaveThePageAreRefusedWhileTheJobRuns)
{
    // Pairs a trace name with a getter, so the same checks run once for each of the four leaving
    // buttons.
    struct Command {
        const char* name;
        std::function<ui::Wnd&(TestFramePage&)> button;
    };
    const Command commands[] = {
        {"Back", [](TestFramePage& p) -> ui::Wnd& { return p.m_btnBack; }},
        {"Home", [](TestFramePage& p) -> ui::Wnd& { return p.m_btnHome; }},
        {"Close", [](TestFramePage& p) -> ui::Wnd& { return p.m_btnClose; }},
        {"top-right close", [](TestFramePage& p) -> ui::Wnd& { return p.m_btnCloseTop; }},
    };
    // Set by hand with no worker started, so here the refusal rests on the flag alone.
    app.m_bRunning = 1;
    std::string marker = FillWorkFolder();
    for (const Command& command : commands) {
        SCOPED_TRACE(command.name);
        service.ClearBoxes();
        // Each press must raise exactly one box, owned by the page, and change nothing else: no
        // window moves, the work folder keeps its file, no quit is posted and the flag stays at 1.
        Press(command.button(*page));
        ASSERT_EQ(service.Boxes().size(), 1u);
        auto box = service.Boxes()[0];
        EXPECT_EQ(box.text, kRefusal);
        EXPECT_EQ(box.caption, kCaption);
        EXPECT_EQ(box.type, ui::MB_OK | ui::MB_ICONINFORMATION);
        EXPECT_EQ(box.owner, page.get());
        EXPECT_TRUE(page->IsWindow());
        EXPECT_TRUE(page->IsWindowVisible());
        EXPECT_FALSE(main->IsWindowVisible());
        EXPECT_TRUE(fs::exists(marker));
        EXPECT_FALSE(ui::MessageLoop::IsQuitPosted());
        EXPECT_EQ(app.m_bRunning, 1);
    }
    // Minimise and Stop still work while the job runs.
    service.ClearBoxes();
    // Stop is not refused: its box is its own question, not kRefusal.
    Press(page->m_btnStop);
    EXPECT_EQ(service.Texts(), (std::vector<std::string>{"Do you want to stop the running process?"}));
    Press(page->m_btnMinimize);
    EXPECT_TRUE(page->GetSafeHwnd()->isMinimized());
}

TEST_F(PageFrame, StopAsksAndOnlyYesClearsTheFlag)
{
    // With the flag at 0 there is nothing to stop, so no box is raised at all.
    Press(page->m_btnStop);
    EXPECT_TRUE(service.Boxes().empty()) << "no job, no question";

    app.m_bRunning = 1;
    // No keeps the flag at 1; only the Yes queued below clears it.
    service.QueueAnswer(ui::IDNO);
    Press(page->m_btnStop);
    ASSERT_EQ(service.Boxes().size(), 1u);
    EXPECT_EQ(service.Boxes()[0].type, ui::MB_YESNO | ui::MB_ICONQUESTION);
    EXPECT_EQ(service.Boxes()[0].owner, page.get());
    EXPECT_EQ(app.m_bRunning, 1);

    service.QueueAnswer(ui::IDYES);
    Press(page->m_btnStop);
    EXPECT_EQ(app.m_bRunning, 0);
}

TEST_F(PageFrame, CloseAsksAndYesEmptiesTheWorkFolderAndQuits)
{
    std::string marker = FillWorkFolder();
    // No must leave both the work folder and the loop alone.
    service.QueueAnswer(ui::IDNO);
    Press(page->m_btnClose);
    ASSERT_EQ(service.Texts(), (std::vector<std::string>{"Do you want to close the application?"}));
    EXPECT_EQ(service.Boxes()[0].type, ui::MB_YESNO | ui::MB_ICONQUESTION);
    EXPECT_FALSE(ui::MessageLoop::IsQuitPosted());
    EXPECT_TRUE(fs::exists(marker));

    service.QueueAnswer(ui::IDYES);
    // Yes given through the other close button must behave like Close: the quit is posted and the
    // marker deleted.
    Press(page->m_btnCloseTop);
    EXPECT_TRUE(ui::MessageLoop::IsQuitPosted());
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(page->IsWindow()) << "no window is destroyed before the loop ends";
}

TEST_F(PageFrame, CloseOnTheMainPageLeavesTheWorkFolderAlone)
{
    // Shown so the command really comes from the main page, which differs from other pages by
    // keeping the work folder.
    main->ShowWindow(ui::SW_SHOW);
    std::string marker = FillWorkFolder();
    service.QueueAnswer(ui::IDYES);
    Press(main->m_btnClose);
    EXPECT_TRUE(ui::MessageLoop::IsQuitPosted());
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(PageFrame, EnterAndEscapeDoNothingOnAPage)
{
    QWidget* window = page->GetSafeHwnd();
    QApplication::setActiveWindow(window);
    page->m_btnBack.SetFocus();
    // Each key is sent to the window and to the focused Back button, six key presses in all; none
    // may raise a box, post a quit or change which window is visible.
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter}) {
        QTest::keyClick(window, key);
        QTest::keyClick(page->m_btnBack.GetSafeHwnd(), key);
    }
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_FALSE(ui::MessageLoop::IsQuitPosted());
    EXPECT_TRUE(page->IsWindowVisible());
    EXPECT_FALSE(main->IsWindowVisible());
}

TEST_F(PageFrame, ProgressHandlersResetOnRangeAndIgnorePositionZero)
{
    int minimum = -1, maximum = -1;
    // Set before the range so the reset to 0 below is visible; without it the check would pass
    // trivially.
    page->m_progress.SetPos(40);
    page->SendMessage(WM_PROGRESS_SETRANGE, 0, 1000);
    page->m_progress.GetRange(minimum, maximum);
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 1000);
    EXPECT_EQ(page->m_progress.GetPos(), 0);
    // The position handler returns 1 when it takes a position.
    EXPECT_EQ(page->SendMessage(WM_PROGRESS_SETPOS, 500, 0), 1);
    EXPECT_EQ(page->m_progress.GetPos(), 500);
    page->SendMessage(WM_PROGRESS_SETPOS, 0, 0);
    EXPECT_EQ(page->m_progress.GetPos(), 500) << "position 0 leaves the bar where it is";
    // 500 fits within 0..800, yet the bar still starts again at 0.
    page->SendMessage(WM_PROGRESS_SETRANGE, 0, 800);
    EXPECT_EQ(page->m_progress.GetPos(), 0) << "a new range starts at 0 even when the old position fits";
}

TEST_F(PageFrame, EngineProgressFromAWorkerArrivesInOrderWithItsFinalPositions)
{
    std::atomic<bool> done{false};
    // Passed on as the base pointer an engine would hold, so messages go through SendMessageTo
    // from a thread other than the UI thread.
    platform::MessageTarget* target = page.get(); // what an engine holds
    ui::WorkerThread::Start(
        [&]() -> unsigned {
            // Sends range 0..1000, positions 1..1000, range 0..77, positions 1..77, then 0. The
            // checks pin only the first entry, the entry before the second range and the last two,
            // so dropped intermediate positions would pass but any reordering would fail.
            platform::SendMessageTo(target, WM_PROGRESS_SETRANGE, 0, 1000);
            for (unsigned pos = 1; pos <= 1000; ++pos)
                platform::SendMessageTo(target, WM_PROGRESS_SETPOS, pos, 0);
            platform::SendMessageTo(target, WM_PROGRESS_SETRANGE, 0, 77);
            for (unsigned pos = 1; pos <= 77; ++pos)
                platform::SendMessageTo(target, WM_PROGRESS_SETPOS, pos, 0);
            platform::SendMessageTo(target, WM_PROGRESS_SETPOS, 0, 0);
            done = true;
            return 1;
        },
        page.get());
    // The worker's messages reach the page only while this thread pumps events, so the test waits
    // here until the job is done and unregistered.
    ASSERT_TRUE(PumpUntil([&] { return done.load() && !ui::WorkerThread::HasJobs(page.get()); }));
    auto log = page->ProgressLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), std::make_pair(WM_PROGRESS_SETRANGE, ui::WParam{0}));
    // The last position before the second range is 1000; after it 77, then the 0.
    auto second = std::find(log.begin() + 1, log.end(), std::make_pair(WM_PROGRESS_SETRANGE, ui::WParam{0}));
    ASSERT_NE(second, log.end());
    EXPECT_EQ(*(second - 1), std::make_pair(WM_PROGRESS_SETPOS, ui::WParam{1000}));
    EXPECT_EQ(log.back(), std::make_pair(WM_PROGRESS_SETPOS, ui::WParam{0}));
    EXPECT_EQ(*(log.end() - 2), std::make_pair(WM_PROGRESS_SETPOS, ui::WParam{77}));
    // The bar ends at 77, not 0, because a trailing position 0 is ignored, as the previous test
    // shows.
    EXPECT_EQ(page->m_progress.GetPos(), 77);
}

TEST_F(PageFrame, AfterAConfirmedStopLeavingStaysRefusedUntilTheJobHasEnded)
{
    std::string marker = FillWorkFolder();
    std::atomic<bool> release{false};
    app.m_bRunning = 1;
    ui::WorkerThread::Start(
        [&]() -> unsigned {
            // Stands for the work a job still does after Stop; the worker stays registered until
            // release is set.
            while (!release) // the job's last steps after Stop
                std::this_thread::sleep_for(1ms);
            page->m_staticStatus.SetWindowText("Repairing process completed successfully.");
            app.m_bRunning = 0;
            return 1;
        },
        page.get());
    service.QueueAnswer(ui::IDYES);
    Press(page->m_btnStop);
    // The flag is already 0 here, yet the three presses below are all refused: the refusal also
    // waits for the page's job to end.
    EXPECT_EQ(app.m_bRunning, 0);
    Press(page->m_btnBack);
    Press(page->m_btnHome);
    Press(page->m_btnClose);
    EXPECT_EQ(service.Texts(), (std::vector<std::string>{"Do you want to stop the running process?", kRefusal,
                                                        kRefusal, kRefusal}));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_TRUE(page->IsWindowVisible());

    release = true;
    ASSERT_TRUE(PumpUntil([&] { return !ui::WorkerThread::HasJobs(page.get()); }));
    // Once no job is left, Back goes through: it destroys this page's window, shows middle and
    // empties the work folder.
    Press(page->m_btnBack);
    EXPECT_FALSE(page->IsWindow()) << "Back destroys the page's window once the job is over";
    EXPECT_TRUE(middle->IsWindowVisible()) << "and shows its owner";
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(PageFrame, HomeHidesThePageAndShowsTheMainPageAtTheTopOfTheChain)
{
    std::string marker = FillWorkFolder();
    // Home hides the page and middle, shows main and empties the work folder, but keeps the page's
    // window.
    Press(page->m_btnHome);
    EXPECT_TRUE(page->IsWindow()) << "Home only hides the page";
    EXPECT_FALSE(page->IsWindowVisible());
    EXPECT_FALSE(middle->IsWindowVisible());
    EXPECT_TRUE(main->IsWindowVisible());
    EXPECT_FALSE(fs::exists(marker));

    // Destroying the middle page's window takes the owned page's window with it.
    middle->DestroyWindow();
    EXPECT_FALSE(page->IsWindow());
    EXPECT_EQ(page->m_btnBack.GetWindowText(), "") << "controls of a destroyed page answer nothing";
}

TEST_F(PageFrame, ExitWithAJobBlockedOnThePageEndsPromptly)
{
    std::atomic<bool> calling{false};
    std::atomic<int> calls{0};
    app.m_bRunning = 1;
    ui::WorkerThread::Start(
        [&]() -> unsigned {
            // Each pass sends to the page from the worker, which waits on the UI thread; the flag
            // is the loop's only exit.
            while (app.m_bRunning) { // an engine loop reporting progress
                calling = true;
                page->SendMessage(WM_PROGRESS_SETRANGE, 0, 10);
                page->m_staticStatus.SetWindowText("working");
                ++calls;
            }
            return 1;
        },
        page.get());
    while (!calling)
        std::this_thread::sleep_for(1ms);
    // Gives the worker time to block in a send while this thread pumps nothing, which is what
    // EndJobs must get past.
    std::this_thread::sleep_for(20ms); // the job is waiting on this thread now
    auto started = std::chrono::steady_clock::now();
    // Given 5 s, EndJobs must return true within 3 s, leave no running worker and clear the flag,
    // even though this thread never pumps events.
    EXPECT_TRUE(app.EndJobs(5s));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(ui::WorkerThread::RunningCount(), 0);
    EXPECT_EQ(app.m_bRunning, 0);
}

TEST_F(PageFrame, DeletingAPageWhoseJobRunsStopsTheJobInsteadOfWaitingForItsEnd)
{
    // The job is in an engine loop that only the running flag ends; the
    // page's own destructor ends its jobs before the frame's runs.
    std::atomic<bool> looping{false};
    app.m_bRunning = 1;
    ui::WorkerThread::Start(
        [&, target = static_cast<platform::MessageTarget*>(page.get())]() -> unsigned {
            // Bounds the loop so a broken stop cannot hang the test; the 10 s limit below means
            // only an exit through the flag passes.
            auto giveUp = std::chrono::steady_clock::now() + 20s;
            while (app.m_bRunning == 1 && std::chrono::steady_clock::now() < giveUp) {
                looping = true;
                platform::SendMessageTo(target, WM_PROGRESS_SETPOS, 1, 0);
                std::this_thread::sleep_for(1ms);
            }
            return 1;
        },
        page.get());
    ASSERT_TRUE(PumpUntil([&] { return looping.load(); }));
    auto started = std::chrono::steady_clock::now();
    page.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the page waited for the job to run to its end";
    EXPECT_EQ(ui::WorkerThread::RunningCount(), 0);
}

TEST_F(PageFrame, HelpMenuOpensHelpOrAboutAndADismissedMenuDoesNothing)
{
    // Answer 0 stands for a dismissed menu: the menu is shown once and nothing follows.
    service.menuAnswers = {0};
    Press(page->m_btnHelp);
    EXPECT_EQ(service.menusShown, 1);
    EXPECT_TRUE(service.Boxes().empty());

    // Help with the program in a folder of the test's own: first without
    // the help file, then with it.
    struct RestoreProgramFolder {
        // Resets the program folder on every exit from the test, including an early return from a
        // failed ASSERT.
        ~RestoreProgramFolder() { CPelmarkToolsRavelinApp::SetProgramFolderForTesting(""); }
    } restore;
    const fs::path programFolder = base / "program";
    fs::create_directories(programFolder);
    CPelmarkToolsRavelinApp::SetProgramFolderForTesting(programFolder.string());
    // The program folder is empty, so Help raises the not-found box and opens nothing.
    service.menuAnswers = {ID_MENU_HELP};
    Press(page->m_btnHelp);
    EXPECT_EQ(service.Texts(),
              (std::vector<std::string>{"Pelmark Trelvane help file not found, please re-install the software."}));
    EXPECT_TRUE(service.opened.empty());
    const fs::path help = programFolder / CPelmarkToolsRavelinApp::kHelpFileName;
    testing_support::WriteFileBytes(help, "<!DOCTYPE html>");
    service.ClearBoxes();
    service.menuAnswers = {ID_MENU_HELP};
    Press(page->m_btnHelp);
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_EQ(service.opened, (std::vector<std::string>{help.string()}));
    EXPECT_TRUE(page->IsWindowVisible()) << "the page stays usable";

    // A desktop with no viewer for the page: the user is told so, and where
    // the page is, in the box the missing file gets.
    service.desktopOpens = false;
    service.opened.clear();
    service.menuAnswers = {ID_MENU_HELP};
    Press(page->m_btnHelp);
    EXPECT_EQ(service.opened, (std::vector<std::string>{help.string()}));
    ASSERT_EQ(service.Boxes().size(), 1u);
    const auto box = service.Boxes()[0];
    EXPECT_EQ(box.text, "Pelmark Trelvane help file could not be opened, no program to show it was found. "
                        "Please open it in a web browser:\n" + help.string());
    EXPECT_EQ(box.caption, "Pelmark Trelvane(Full) v2.0");
    EXPECT_EQ(box.type, ui::MB_OK | ui::MB_ICONINFORMATION);
    EXPECT_EQ(box.owner, nullptr);
    service.desktopOpens = true;
    service.ClearBoxes();

    service.menuAnswers = {ID_MENU_ABOUT};
    bool pageDisabled = false;
    bool aboutShown = false;
    // Runs inside the modal loop that Press starts for About: it records whether About is the
    // active dialog and whether the page was disabled, then clicks OK. Without an About dialog it
    // posts a quit instead, so the test cannot hang.
    QTimer::singleShot(0, [&] {
        auto* about = dynamic_cast<CPelmarkAboutDlg*>(ui::Dialog::GetActiveDialog());
        aboutShown = about != nullptr;
        pageDisabled = !page->GetSafeHwnd()->isEnabled();
        if (about)
            about->m_btnOK.Click();
        else
            ui::MessageLoop::PostQuitMessage(0);
    });
    Press(page->m_btnHelp);
    EXPECT_TRUE(aboutShown);
    EXPECT_TRUE(pageDisabled) << "the page that owns the box is disabled while it is open";
    // Once About closes, the page is enabled again.
    EXPECT_TRUE(page->GetSafeHwnd()->isEnabled());
}

TEST_F(PageFrame, PressingOnThePageSurfaceOrBannerDragsIt)
{
    QWidget* window = page->GetSafeHwnd();
    window->move(50, 60);
    QPoint start = window->pos();
    // Two drags of (25, 15) each, one pressed on the banner and one on the empty surface, must add
    // up to a move of (50, 30).
    for (QPoint at : {QPoint(300, 40) /* banner */, QPoint(300, 440) /* empty surface */}) {
        // A press at a point covered by a child widget goes to that child, in its own coordinates.
        QWidget* receiver = window->childAt(at) ? window->childAt(at) : window;
        QPoint local = receiver->mapFrom(window, at);
        QTest::mousePress(receiver, Qt::LeftButton, {}, local);
        QTest::mouseMove(receiver, local + QPoint(25, 15));
        QTest::mouseRelease(receiver, Qt::LeftButton, {}, local + QPoint(25, 15));
    }
    EXPECT_EQ(window->pos(), start + QPoint(50, 30));

    // A button keeps working as a button.
    QWidget* back = page->m_btnBack.GetSafeHwnd();
    // A click on Back neither moves the window nor is swallowed: with no job running, Back
    // destroys the page.
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(window->pos(), start + QPoint(50, 30));
    EXPECT_FALSE(page->IsWindow()) << "the click reached Back";
}

TEST_F(PageFrame, AClickOnThePageSurfaceMovesNothingOnlyADragDoes)
{
    // A quick press and release (a touchpad tap) must not start a move by
    // the window manager: one started then never ends, and the window
    // follows the pointer until the next click.
    int systemMoves = 0;
    bool desktopMoves = true;
    // Counts each request to the window manager to start a move; the return value says whether the
    // desktop took it.
    ui::DialogWindow::SetSystemMoveForTesting([&](QWindow*) {
        ++systemMoves;
        return desktopMoves;
    });
    struct Restore {
        ~Restore() { ui::DialogWindow::SetSystemMoveForTesting(nullptr); }
    } restore;
    QWidget* window = page->GetSafeHwnd();
    window->move(50, 60);
    const QPoint start = window->pos();
    const QPoint at(300, 440); // empty surface
    QWidget* receiver = window->childAt(at) ? window->childAt(at) : window;
    const QPoint local = receiver->mapFrom(window, at);
    // Qt's drag threshold in pixels; the cases below sit at distance - 1, at distance and past it.
    const int distance = QApplication::startDragDistance();

    // A click, then the pointer going on with no button held.
    QTest::mousePress(receiver, Qt::LeftButton, {}, local);
    QTest::mouseRelease(receiver, Qt::LeftButton, {}, local);
    QTest::mouseMove(receiver, local + QPoint(60, 40));
    EXPECT_EQ(systemMoves, 0);
    EXPECT_EQ(window->pos(), start);

    // A press that wobbles less than the drag distance is a click too.
    QTest::mousePress(receiver, Qt::LeftButton, {}, local);
    // Less than the threshold, say 9 pixels when the threshold is 10, still counts as a click and
    // must not start a move.
    QTest::mouseMove(receiver, local + QPoint(distance - 1, 0));
    QTest::mouseRelease(receiver, Qt::LeftButton, {}, local + QPoint(distance - 1, 0));
    QTest::mouseMove(receiver, local + QPoint(60, 40));
    EXPECT_EQ(systemMoves, 0);
    EXPECT_EQ(window->pos(), start);

    // Past the drag distance with the button held, the desktop moves it, once.
    QTest::mousePress(receiver, Qt::LeftButton, {}, local);
    // Reaching the threshold with the button held asks the desktop once; later moves in the same
    // drag do not ask again.
    QTest::mouseMove(receiver, local + QPoint(distance, 0));
    EXPECT_EQ(systemMoves, 1);
    QTest::mouseMove(receiver, local + QPoint(distance + 30, 10));
    QTest::mouseRelease(receiver, Qt::LeftButton, {}, local + QPoint(distance + 30, 10));
    EXPECT_EQ(systemMoves, 1);
    // The hook does not move the window, so the position stays put and the move is left to the
    // desktop.
    EXPECT_EQ(window->pos(), start) << "the desktop moves it, not the page";

    // Where the desktop cannot, the window follows the pointer from where it
    // was pressed, until the release.
    desktopMoves = false;
    // With the desktop refusing, the window follows the pointer's offset of (distance + 5, 3).
    // Releasing at the press point keeps the last position, and moving with no button held changes
    // nothing.
    QTest::mousePress(receiver, Qt::LeftButton, {}, local);
    QTest::mouseMove(receiver, local + QPoint(distance + 5, 3));
    QTest::mouseRelease(receiver, Qt::LeftButton, {}, local);
    EXPECT_EQ(window->pos(), start + QPoint(distance + 5, 3));
    QTest::mouseMove(receiver, local + QPoint(60, 40));
    EXPECT_EQ(window->pos(), start + QPoint(distance + 5, 3));
}

TEST_F(PageFrame, MinimiseAndBuy)
{
    // The buy button is hidden, but Click still reaches its handler, which opens kBuyAddress
    // through the service.
    Press(page->m_btnBuy);
    EXPECT_EQ(service.opened, (std::vector<std::string>{CPelmarkWizardPage::kBuyAddress}));
    Press(page->m_btnMinimize);
    EXPECT_TRUE(page->GetSafeHwnd()->isMinimized());
}
