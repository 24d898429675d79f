// The desktop layer: templates in dialog units, controls, message tables,
// input routing, modal loops and the calls workers make to the UI thread.
#include "platform/ui/Button.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/Edit.h"
#include "platform/ui/ImageList.h"
#include "platform/ui/InstanceLock.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/QtDialogService.h"
#include "platform/ui/StaticText.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/WorkerThread.h"
#include "tests/wizard/support/ScriptedDialogService.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using testing_support::EnsureQApplication;
using testing_support::PumpUntil;
using testing_support::ScriptedDialogService;

namespace {

// Both ids name templates in the registry filled by the two registrations below; Create and the
// Dialog constructor look a template up by that id.
constexpr int kTestTemplate = 9001;
constexpr int kOwnerTemplate = 9002;
// Control ids inside kTestTemplate; each id is both the key GetDlgItem searches by and the id
// BindControl ties a member to.
constexpr int IDC_TEST_BUTTON = 100, IDC_RADIO_A = 101, IDC_RADIO_B = 102, IDC_CHECK = 103, IDC_EDIT_A = 104,
              IDC_EDIT_B = 105, IDC_TEXT = 106, IDC_BAR = 107, IDC_REPORT = 108, IDC_ICONS = 109;
// Two private messages above WM_USER; only WM_TEST_POS is ever merged, because CanCoalesce accepts
// that id alone.
constexpr ui::MessageId WM_TEST = ui::WM_USER + 500;
constexpr ui::MessageId WM_TEST_POS = ui::WM_USER + 501;

// The immediately called lambda builds the template during static initialisation, so it is
// registered before any test creates a dialog from it.
const ui::DialogTemplateRegistration g_testTemplate([] {
    using ui::ControlKind;
    namespace s = ui::style;
    ui::DialogTemplate t;
    t.id = kTestTemplate;
    t.cx = 520;
    t.cy = 300;
    // No Visible style, so a dialog built from this template stays hidden until ShowWindow; the
    // Border style adds one pixel on each side of the client area (782 x 490 for a 780 x 488
    // client).
    t.styles = s::Popup | s::Border;
    // Coordinates and sizes are in dialog units, converted to pixels by DialogUnits when the
    // window is built; controls are appended in tab order.
    auto add = [&](int id, ControlKind kind, const char* text, int x, int y, int cx, int cy, unsigned styles) {
        ui::ControlTemplate c;
        c.id = id;
        c.kind = kind;
        c.text = text;
        c.x = x;
        c.y = y;
        c.cx = cx;
        c.cy = cy;
        c.styles = styles;
        t.controls.push_back(c);
    };
    unsigned tab = s::Visible | s::TabStop;
    add(IDC_EDIT_A, ControlKind::Edit, "", 10, 10, 100, 14, tab);
    add(IDC_EDIT_B, ControlKind::Edit, "", 10, 30, 100, 14, tab);
    // Group starts a new group at radio A, and radio B joins it because it has no Group style of
    // its own; a click on one then unchecks the other.
    add(IDC_RADIO_A, ControlKind::RadioButton, "A", 10, 50, 60, 10, tab | s::Group);
    add(IDC_RADIO_B, ControlKind::RadioButton, "B", 10, 62, 60, 10, tab);
    // The check box opens a group of its own, so clicking a radio button never changes it.
    add(IDC_CHECK, ControlKind::CheckBox, "Check", 10, 80, 60, 10, tab | s::Group);
    add(IDC_TEXT, ControlKind::StaticText, "Static", 10, 95, 200, 12, s::Visible);
    add(IDC_BAR, ControlKind::Progress, "", 10, 110, 200, 10, s::Visible);
    // ListReport makes this list a column report (IsIconView false) and ListIcon makes the next
    // one an icon view (IsIconView true).
    add(IDC_REPORT, ControlKind::ListView, "", 10, 125, 200, 60, tab | s::ListReport);
    add(IDC_ICONS, ControlKind::ListView, "", 220, 125, 200, 120, tab | s::ListIcon);
    add(IDC_TEST_BUTTON, ControlKind::PushButton, "Press", 400, 278, 55, 18, tab);
    // At x 460 with width 55 the right edge is 515 dialog units, inside the template's 520 width.
    add(ui::IDOK, ControlKind::PushButton, "OK", 460, 278, 55, 18, tab);
    return t;
}());

// A visible, control-free window that serves only as the owner a modal run disables and enables
// again.
const ui::DialogTemplateRegistration g_ownerTemplate([] {
    ui::DialogTemplate t;
    t.id = kOwnerTemplate;
    t.cx = 200;
    t.cy = 100;
    t.styles = ui::style::Popup | ui::style::Border | ui::style::Visible;
    return t;
}());

// One message as the dialog's handler received it, kept so tests can check the order and the
// values that reached the UI thread.
struct Handled {
    ui::MessageId message;
    ui::WParam wParam;
    ui::LParam lParam;
};

// Test dialog that counts commands and cancels, logs the private messages with the thread they ran
// on, and can rewrite keys before the base class handles them.
class TestDialog : public ui::Dialog {
public:
    explicit TestDialog(ui::Dialog* parent = nullptr) : ui::Dialog(kTestTemplate, parent) {}
    // EndJobs is called in the destructor body, which runs before this class's members are
    // destroyed, so any job it waits for can still touch m_text, m_bar and the log.
    ~TestDialog() override { EndJobs(); }

    ui::Edit m_editA;
    ui::Edit m_editB;
    ui::Button m_radioA;
    ui::Button m_radioB;
    ui::Button m_check;
    ui::StaticText m_text;
    ui::ProgressCtrl m_bar;
    ui::ListCtrl m_report;
    ui::ListCtrl m_icons;

    // Atomic because they are read by the test while handlers may still run.
    std::atomic<int> pressed{0};
    std::atomic<int> cancelled{0};
    // Returned for every non-client hit test; setting it to HTCAPTION makes the whole surface drag
    // the window.
    ui::LResult hitTest = ui::HTCLIENT;
    // When true, PreTranslateMessage turns every key press and release into Tab before the base
    // class routes it.
    bool tabEveryKey = false;
    // Copies of each message as it arrived, taken before any rewrite, so a test can see which
    // control a key was aimed at.
    std::vector<ui::Msg> translated;
    // Guards log and handlerThreads, which OnTest and OnTestPos append to.
    std::mutex logLock;
    std::vector<Handled> log;
    std::vector<QThread*> handlerThreads;

    void OnPress() { ++pressed; }
    void OnCancel() override
    {
        ++cancelled;
        ui::Dialog::OnCancel();
    }
    // The point is ignored: the answer depends only on hitTest.
    ui::LResult OnHit(ui::Point) { return hitTest; }
    ui::LResult OnTest(ui::WParam w, ui::LParam l)
    {
        std::lock_guard guard(logLock);
        log.push_back({WM_TEST, w, l});
        handlerThreads.push_back(QThread::currentThread());
        // Doubling makes the result prove the handler ran: sending 21 gives back 42.
        return static_cast<ui::LResult>(w) * 2;
    }
    ui::LResult OnTestPos(ui::WParam w, ui::LParam l)
    {
        std::lock_guard guard(logLock);
        log.push_back({WM_TEST_POS, w, l});
        return 1;
    }
    // The base class still decides whether the message is consumed; only wParam may have been
    // changed before it sees it.
    bool PreTranslateMessage(ui::Msg* msg) override
    {
        translated.push_back(*msg);
        if (tabEveryKey && (msg->message == ui::WM_KEYDOWN || msg->message == ui::WM_KEYUP))
            msg->wParam = ui::VK_TAB;
        return ui::Dialog::PreTranslateMessage(msg);
    }
    // Returns a copy taken under the lock, so the caller never iterates the vector while a handler
    // appends to it.
    std::vector<Handled> Log()
    {
        std::lock_guard guard(logLock);
        return log;
    }

protected:
    // Binding ties each wrapper member to its template control by id, after which GetDlgItem
    // returns the member itself.
    void DoDataExchange(ui::DataExchange* dx) override
    {
        ui::BindControl(dx, IDC_EDIT_A, m_editA);
        ui::BindControl(dx, IDC_EDIT_B, m_editB);
        ui::BindControl(dx, IDC_RADIO_A, m_radioA);
        ui::BindControl(dx, IDC_RADIO_B, m_radioB);
        ui::BindControl(dx, IDC_CHECK, m_check);
        ui::BindControl(dx, IDC_TEXT, m_text);
        ui::BindControl(dx, IDC_BAR, m_bar);
        ui::BindControl(dx, IDC_REPORT, m_report);
        ui::BindControl(dx, IDC_ICONS, m_icons);
    }
    // The map is a function-local static, built once and shared by every TestDialog; it has no
    // IDCANCEL entry, so Cancel falls through to the dialog's own handling.
    const ui::MessageMap* GetMessageMap() const override
    {
        static const ui::MessageMap map{nullptr,
                                        {ui::OnCommand(IDC_TEST_BUTTON, &TestDialog::OnPress),
                                         ui::OnNcHitTest(&TestDialog::OnHit),
                                         ui::OnMessage(WM_TEST, &TestDialog::OnTest),
                                         ui::OnMessage(WM_TEST_POS, &TestDialog::OnTestPos)}};
        return &map;
    }
    // Only position messages may be merged, so ranges (WM_TEST) are always delivered one by one
    // and in order.
    bool CanCoalesce(ui::MessageId message, ui::WParam, ui::LParam) const override { return message == WM_TEST_POS; }
};

// Fixture for tests that need the Qt application and a fresh message loop and UI thread state.
class UiLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQApplication();
        // The resets keep state from an earlier test, such as the quit posted in the modal test,
        // from ending this test's loops.
        ui::MessageLoop::ResetForTesting();
        ui::UiThread::ResetForTesting();
    }
    void TearDown() override
    {
        // Widgets scheduled with deleteLater are deleted now, and UI-thread calls still queued are
        // run, before the next test resets the state.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::UiThread::RunPending();
    }
    ScriptedDialogService service;
};

// The Qt widget behind a wrapper, so tests can check what the control actually shows.
QWidget* Control(ui::Wnd& wnd)
{
    return wnd.GetSafeHwnd();
}

} // namespace

TEST(DialogUnits, TemplateFontGivesTheBaseUnitsTheLayoutsWereMadeFor)
{
    EnsureQApplication();
    ui::DialogUnits units = ui::DialogUnits::ForTemplateFont("MS Shell Dlg", 8);
    // Base units 6 x 13: x pixels are dialog units times 6 divided by 4, y pixels dialog units
    // times 13 divided by 8.
    EXPECT_EQ(units.BaseUnits(), (ui::Point{6, 13}));
    // 520 * 6 / 4 = 780 and 300 * 13 / 8 = 487.5, rounded up to 488.
    EXPECT_EQ(units.MapDialogRect(0, 0, 520, 300), (ui::Rect{0, 0, 780, 488}));
    // Adjacent controls stay adjacent: each edge is converted on its own.
    EXPECT_EQ(units.MapDialogRect(400, 278, 55, 18), (ui::Rect{600, 452, 683, 481}));
    // 49 * 13 / 8 = 79.625, which rounds to 80.
    EXPECT_EQ(units.MapDialogRect(0, 0, 520, 49), (ui::Rect{0, 0, 780, 80}));
}

TEST(DialogUnits, MulDivRoundsHalfAwayFromZero)
{
    struct Case {
        int a, b, c, expected;
    };
    // 3 * 6 / 4 = 4.5 gives 5 and -4.5 gives -5; 1 * 13 / 8 = 1.625 gives 2; a zero divisor is
    // expected to give -1.
    for (const Case& k : {Case{49, 13, 8, 80}, Case{124, 13, 8, 202}, Case{3, 6, 4, 5}, Case{-3, 6, 4, -5},
                          Case{1, 13, 8, 2}, Case{0, 6, 4, 0}, Case{7, 1, 0, -1}})
        EXPECT_EQ(ui::DialogUnits::MulDiv(k.a, k.b, k.c), k.expected) << k.a << "*" << k.b << "/" << k.c;
}

TEST_F(UiLayer, TemplateBuildsSizedWindowAndControlsReachedById)
{
    TestDialog dialog;
    ASSERT_TRUE(dialog.Create(kTestTemplate, nullptr));
    QWidget* window = dialog.GetSafeHwnd();
    ASSERT_NE(window, nullptr);
    // 780 x 488 comes from the template size worked through the base units above.
    EXPECT_EQ(window->size(), QSize(782, 490)); // 780 x 488 client inside a one-pixel border
    EXPECT_FALSE(window->isVisible()) << "template without the visible style stays hidden";
    ui::Wnd* button = dialog.GetDlgItem(IDC_TEST_BUTTON);
    ASSERT_NE(button, nullptr);
    // Width 683 - 600 = 83 and height 481 - 452 = 29, from the edges converted one by one.
    EXPECT_EQ(button->GetSafeHwnd()->geometry(), QRect(600, 452, 83, 29));
    EXPECT_EQ(dialog.GetDlgItem(IDC_EDIT_A), &dialog.m_editA) << "a bound member is the control's wrapper";
    EXPECT_EQ(dialog.GetDlgItem(4242), nullptr);
    EXPECT_EQ(button->GetWindowText(), "Press");
}

TEST_F(UiLayer, CommandsGoThroughTheMessageTableAndCancelEndsTheDialog)
{
    TestDialog dialog;
    dialog.Create(kTestTemplate, nullptr);
    dialog.ShowWindow(ui::SW_SHOW);
    // Click goes through the message table, whose command entry for IDC_TEST_BUTTON calls OnPress.
    static_cast<ui::Button*>(dialog.GetDlgItem(IDC_TEST_BUTTON))->Click();
    EXPECT_EQ(dialog.pressed, 1);
    // No entry for IDCANCEL: the dialog's own Cancel runs (a modeless dialog is hidden).
    dialog.SendMessage(ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDCANCEL, ui::BN_CLICKED), 0);
    EXPECT_EQ(dialog.cancelled, 1);
    EXPECT_TRUE(dialog.GetSafeHwnd()->isHidden());
    EXPECT_TRUE(dialog.IsWindow()) << "ending a modeless dialog only hides it";
}

TEST_F(UiLayer, RadioGroupAndCheckBoxBehaveAsAutomaticButtons)
{
    TestDialog dialog;
    dialog.Create(kTestTemplate, nullptr);
    dialog.ShowWindow(ui::SW_SHOW);
    // SetCheck sets only this button; unchecking the rest of a group is left to a click.
    dialog.m_radioA.SetCheck(ui::BST_CHECKED);
    dialog.m_radioB.SetCheck(ui::BST_CHECKED);
    EXPECT_EQ(dialog.m_radioA.GetCheck(), ui::BST_CHECKED) << "setting a state leaves the group alone";
    dialog.m_radioA.SetCheck(ui::BST_UNCHECKED);
    EXPECT_EQ(dialog.m_radioA.GetCheck(), ui::BST_UNCHECKED);
    // A click on A checks it and unchecks B, the other member of its group.
    dialog.m_radioA.Click();
    EXPECT_EQ(dialog.m_radioA.GetCheck(), ui::BST_CHECKED);
    EXPECT_EQ(dialog.m_radioB.GetCheck(), ui::BST_UNCHECKED) << "a click unchecks the rest of its group";
    dialog.m_check.Click();
    EXPECT_EQ(dialog.m_check.SendMessage(ui::BM_GETCHECK, 0, 0), ui::BST_CHECKED);
    dialog.m_check.Click();
    EXPECT_EQ(dialog.m_check.GetCheck(), ui::BST_UNCHECKED);
}

TEST_F(UiLayer, ProgressBarKeepsItsRangeAndPositionRules)
{
    TestDialog dialog;
    dialog.Create(kTestTemplate, nullptr);
    ui::ProgressCtrl& bar = dialog.m_bar;
    // The default range is 0..100; the previous range comes back packed.
    EXPECT_EQ(bar.SendMessage(ui::PBM_SETRANGE32, 0, 1000), (0 | (100 << 16)));
    // Each step gives the position sent, the previous position expected back and where it lands:
    // 2000 is clamped to the range top 1000 and -5 to 0.
    struct Step {
        int position, previousReturned, after;
    };
    for (const Step& s : {Step{500, 0, 500}, Step{2000, 500, 1000}, Step{-5, 1000, 0}, Step{250, 0, 250}})
        EXPECT_EQ(bar.SendMessage(ui::PBM_SETPOS, static_cast<ui::WParam>(s.position), 0), s.previousReturned)
            << s.position;
    EXPECT_EQ(bar.GetPos(), 250);
    bar.SetRange32(300, 400);
    // 250 is below the new minimum 300, so it is raised to 300.
    EXPECT_EQ(bar.GetPos(), 300) << "a new range pulls the position into it";
    bar.SetRange32(0, 0);
    // With range 0..0 the position is already 0, so SetPos returns 0 and 7 is clamped to 0.
    EXPECT_EQ(bar.SetPos(7), 0);
    EXPECT_EQ(bar.GetPos(), 0);
}

TEST_F(UiLayer, ReportListKeepsOrderSelectionAndColumns)
{
    TestDialog dialog;
    dialog.Create(kTestTemplate, nullptr);
    ui::ListCtrl& list = dialog.m_report;
    EXPECT_FALSE(list.IsIconView());
    EXPECT_EQ(list.InsertColumn(0, "File Name", ui::LVCFMT_LEFT, 700), 0);
    for (const char* name : {"a", "b", "c", "d"})
        list.InsertItem(list.GetItemCount(), name, 0);
    list.InsertItem(1, "inserted", 0);
    EXPECT_EQ(list.GetItemCount(), 5);
    EXPECT_EQ(list.GetItemText(1, 0), "inserted");
    EXPECT_EQ(list.GetNextItem(-1, ui::LVNI_SELECTED), -1);
    // Rows 2 and 4 are b and d; deleting b first moves d to row 3, where the next search from -1
    // finds it, leaving a, inserted, c.
    list.SetItemState(2, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    list.SetItemState(4, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    EXPECT_EQ(list.GetSelectedCount(), 2);
    // Delete the selected ones from the top, as the pages do.
    for (int i = list.GetNextItem(-1, ui::LVNI_SELECTED); i >= 0; i = list.GetNextItem(-1, ui::LVNI_SELECTED))
        list.DeleteItem(i);
    std::vector<std::string> left;
    for (int i = 0; i < list.GetItemCount(); ++i)
        left.push_back(list.GetItemText(i, 0));
    EXPECT_EQ(left, (std::vector<std::string>{"a", "inserted", "c"}));
    auto* tree = qobject_cast<QTreeWidget*>(Control(list));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->headerItem()->text(0), "File Name");
    EXPECT_TRUE(list.EnsureVisible(2, false));
    EXPECT_FALSE(list.EnsureVisible(99, false));

    // The selected ones all at once.
    list.InsertItem(list.GetItemCount(), "e", 0);
    // After appending e the rows are a, inserted, c, e; selecting rows 0, 2 and 3 leaves only
    // inserted unselected.
    list.SetItemState(0, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    list.SetItemState(2, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    list.SetItemState(3, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    // The returned indexes are those the rows had before any of them was deleted.
    EXPECT_EQ(list.DeleteSelectedItems(), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(list.GetItemCount(), 1);
    EXPECT_EQ(list.GetItemText(0, 0), "inserted");
    EXPECT_TRUE(list.DeleteSelectedItems().empty());
}

TEST_F(UiLayer, IconListShowsImageListPicturesWithMaskColourTransparent)
{
    TestDialog dialog;
    dialog.Create(kTestTemplate, nullptr);
    ui::ImageList images;
    // Pictures are held at 200 x 200 and white is treated as the mask colour.
    ASSERT_TRUE(images.Create(200, 200, ui::ILC_COLOR32 | ui::ILC_MASK, 1, 0));
    QImage picture(50, 50, QImage::Format_ARGB32);
    picture.fill(Qt::white);
    // One red pixel keeps the picture from being all mask colour; the corner checked below was
    // white and so ends up fully transparent.
    picture.setPixel(10, 10, qRgb(200, 0, 0));
    EXPECT_EQ(images.Add(picture, qRgb(255, 255, 255)), 0);
    EXPECT_EQ(images.GetImage(0).size(), QSize(200, 200)) << "scaled to the list's size";
    EXPECT_EQ(qAlpha(images.GetImage(0).pixel(199, 199)), 0) << "white is the transparent colour";
    ui::ListCtrl& icons = dialog.m_icons;
    EXPECT_TRUE(icons.IsIconView());
    // The image list's address travels in lParam, as LVM_SETIMAGELIST takes it.
    icons.SendMessage(ui::LVM_SETIMAGELIST, ui::LVSIL_NORMAL, reinterpret_cast<ui::LParam>(&images));
    EXPECT_EQ(icons.InsertItem(icons.GetItemCount(), "Image1", 0), 0);
    auto* widget = qobject_cast<QListWidget*>(Control(icons));
    ASSERT_NE(widget, nullptr);
    EXPECT_FALSE(widget->item(0)->icon().isNull());
    EXPECT_EQ(widget->iconSize(), QSize(200, 200));
    EXPECT_EQ(icons.GetItemImage(0), 0);
}

TEST_F(UiLayer, StaticTextNeverReadsItsTextAsMarkup)
{
    TestDialog dialog;
    dialog.Create(kTestTemplate, nullptr);
    dialog.m_text.SetWindowText("<img src=x>/home/u/a&b.docm");
    auto* label = qobject_cast<QLabel*>(Control(dialog.m_text));
    ASSERT_NE(label, nullptr);
    // PlainText keeps the label from reading the tags and the ampersand in the file name as
    // markup.
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(dialog.m_text.GetWindowText(), "<img src=x>/home/u/a&b.docm");
}

TEST_F(UiLayer, WorkerCallsRunOnTheUiThreadAndWaitForTheResult)
{
    TestDialog dialog;
    dialog.Create(kTestTemplate, nullptr);
    std::atomic<ui::LResult> result{0};
    std::atomic<bool> done{false};
    std::string textSeen;
    ui::WorkerThread::Start(
        [&]() -> unsigned {
            // Sent from the worker thread, the call runs OnTest on the UI thread and blocks until
            // it returns 21 * 2.
            result = dialog.SendMessage(WM_TEST, 21, 0);
            dialog.m_text.SetWindowText("from the job");
            textSeen = dialog.m_text.GetWindowText();
            done = true;
            return 1;
        },
        &dialog);
    // PumpUntil keeps the UI thread serving the worker's calls while it waits; without pumping the
    // worker would block forever.
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(textSeen, "from the job");
    ASSERT_EQ(dialog.handlerThreads.size(), 1u);
    EXPECT_EQ(dialog.handlerThreads[0], QCoreApplication::instance()->thread());
    // Waits until the job has ended so the dialog is not destroyed while its job is still running.
    PumpUntil([&] { return !ui::WorkerThread::HasJobs(&dialog); });
}

TEST_F(UiLayer, CoalescedPositionsKeepOrderWithRangesAndEndOnTheLastValue)
{
    TestDialog dialog;
    dialog.Create(kTestTemplate, nullptr);
    std::atomic<bool> done{false};
    ui::WorkerThread::Start(
        [&]() -> unsigned {
            for (int round = 1; round <= 3; ++round) {
                // Each round sends one range and then 1000, 2000 or 3000 positions, encoded as
                // round * 100000 + position.
                dialog.SendMessage(WM_TEST, static_cast<ui::WParam>(round * 1000), 0); // a "range"
                for (int pos = 1; pos <= round * 1000; ++pos)
                    dialog.SendMessage(WM_TEST_POS, static_cast<ui::WParam>(round * 100000 + pos), 0);
            }
            dialog.SendMessage(WM_TEST, 0, 0);
            done = true;
            return 1;
        },
        &dialog);
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    PumpUntil([&] { return !ui::WorkerThread::HasJobs(&dialog); });
    std::vector<Handled> log = dialog.Log();
    // Every position handled between two ranges belongs to the round of the
    // first range, rises, and the last one of each round is its final value.
    int round = 0;
    ui::WParam last = 0;
    std::vector<ui::WParam> finals;
    for (const Handled& h : log) {
        // A range closes the round before it, recording that round's last position.
        if (h.message == WM_TEST) {
            if (round > 0)
                finals.push_back(last);
            round = static_cast<int>(h.wParam / 1000);
            last = 0;
            continue;
        }
        EXPECT_EQ(static_cast<int>(h.wParam / 100000), round);
        EXPECT_GT(h.wParam, last);
        last = h.wParam;
    }
    // The final values are 1 * 100000 + 1000, 2 * 100000 + 2000 and 3 * 100000 + 3000, so merging
    // dropped only values in the middle of a round.
    EXPECT_EQ(finals, (std::vector<ui::WParam>{101000, 202000, 303000}));
}

TEST_F(UiLayer, NestedBoxLoopServesWorkerCallsWithoutDeadlock)
{
    TestDialog dialog;
    dialog.Create(kTestTemplate, nullptr);
    std::atomic<int> sent{0};
    std::atomic<bool> go{false};
    bool workerFinishedWhileBoxOpen = false;
    // Runs on the UI thread inside MessageBox; go releases the worker only once the box is open.
    service.onMessageBox = [&](ui::MessageBoxRequest&) {
        go = true;
        // The box's own loop, as a modal box runs one.
        QEventLoop loop;
        // The box's loop ends once the worker has made all 200 calls, or after the 10 second
        // cut-off if the calls are not served.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (sent == 200)
                loop.quit();
        });
        poll.start(1);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        workerFinishedWhileBoxOpen = sent == 200;
        return ui::IDOK;
    };
    ui::WorkerThread::Start(
        [&]() -> unsigned {
            // The worker waits so that all its calls arrive while the box's nested loop is
            // running.
            while (!go)
                std::this_thread::sleep_for(1ms);
            for (int i = 0; i < 200; ++i) {
                dialog.SendMessage(WM_TEST, static_cast<ui::WParam>(i), 0);
                dialog.m_bar.SetPos(i);
                ++sent;
            }
            return 1;
        },
        &dialog);
    // MessageBox blocks the test until the scripted box returns, so every check below sees the box
    // closed.
    ui::MessageBox(&dialog, "busy", "caption", ui::MB_OK); // UI thread, box open while the worker sends
    EXPECT_TRUE(workerFinishedWhileBoxOpen);
    EXPECT_EQ(dialog.Log().size(), 200u);
    PumpUntil([&] { return !ui::WorkerThread::HasJobs(&dialog); });
}

TEST_F(UiLayer, AbandoningReleasesAWorkerBlockedInACallWithoutRunningIt)
{
    auto* dialog = new TestDialog;
    dialog->Create(kTestTemplate, nullptr);
    std::atomic<bool> sending{false};
    std::atomic<ui::LResult> result{-1};
    ui::WorkerThread::Start(
        [&, dialog]() -> unsigned {
            sending = true;
            // Nothing pumps on the UI thread during this test, so the call stays blocked until the
            // dialog is deleted; 0 is what an abandoned call returns.
            result = dialog->SendMessage(WM_TEST, 5, 0); // the UI thread is not serving calls now
            return 1;
        },
        dialog);
    while (!sending)
        std::this_thread::sleep_for(1ms);
    // The pause lets the worker get inside SendMessage before the dialog is deleted.
    std::this_thread::sleep_for(20ms);
    auto started = std::chrono::steady_clock::now();
    delete dialog; // waits for its job, which must not hang on the call
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // The call was given up, not served: OnTest would have returned 10.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ui::WorkerThread::RunningCount(), 0);
}

TEST_F(UiLayer, AnEndedAbandonedWorkerLeavesNoMarkOnItsThreadId)
{
    // Thread ids are reused: a later job given the id of an abandoned one
    // must still reach the UI thread.
    auto* dialog = new TestDialog;
    dialog->Create(kTestTemplate, nullptr);
    std::atomic<bool> sending{false};
    // The worker's id is kept so the test can check, after the worker has ended, that no abandoned
    // mark stays on it.
    std::thread::id workerId;
    ui::WorkerThread::Start(
        [&, dialog]() -> unsigned {
            workerId = std::this_thread::get_id();
            sending = true;
            dialog->SendMessage(WM_TEST, 5, 0);
            return 1;
        },
        dialog);
    while (!sending)
        std::this_thread::sleep_for(1ms);
    delete dialog;
    // IsAbandoned is asked only after delete, by which point the worker has been let go and has
    // ended.
    EXPECT_FALSE(ui::UiThread::IsAbandoned(workerId));
}

TEST_F(UiLayer, EndingAPageLeavesNoMarkOnTheIdsOfItsJobsThatHadAlreadyEnded)
{
    // A page with one job that has ended and one still running: ending the
    // page's jobs must not mark the ended one's thread id, which the system
    // hands to the next thread it starts.
    auto* dialog = new TestDialog;
    dialog->Create(kTestTemplate, nullptr);
    std::thread::id endedId;
    std::atomic<bool> ended{false};
    ui::WorkerThread::Start(
        [&]() -> unsigned {
            endedId = std::this_thread::get_id();
            ended = true;
            return 1;
        },
        dialog);
    ui::WorkerThread::Start(
        [dialog]() -> unsigned {
            // A served call returns 1 * 2 = 2, so the loop only ends once calls start returning 0.
            while (dialog->SendMessage(WM_TEST, 1, 0) != 0) // until the page lets its jobs go
                std::this_thread::sleep_for(1ms);
            return 1;
        },
        dialog);
    // Pumping serves the second job's calls; the wait ends when the first job has ended and the
    // second is the only one running.
    ASSERT_TRUE(PumpUntil([&] { return ended && ui::WorkerThread::RunningCount() == 1; }));
    delete dialog;
    EXPECT_FALSE(ui::UiThread::IsAbandoned(endedId));
}

TEST_F(UiLayer, DestroyedWindowTurnsControlCallsIntoNoOps)
{
    TestDialog dialog;
    dialog.Create(kTestTemplate, nullptr);
    dialog.m_report.InsertItem(0, "x");
    ASSERT_TRUE(dialog.DestroyWindow());
    EXPECT_FALSE(dialog.IsWindow());
    EXPECT_FALSE(dialog.m_report.IsWindow());
    std::atomic<bool> done{false};
    // -1 and -1 are values no call below returns, so the checks show the calls actually ran and
    // answered.
    int count = -1;
    ui::LResult sent = -1;
    ui::WorkerThread::Start(
        [&]() -> unsigned {
            count = dialog.m_report.GetItemCount();
            dialog.m_text.SetWindowText("ignored");
            dialog.m_bar.SetPos(5);
            // The window is gone, so the call returns 0 without running OnTest, as the empty log
            // shows.
            sent = dialog.SendMessage(WM_TEST, 1, 0);
            done = true;
            return 1;
        },
        &dialog);
    ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(dialog.Log().empty());
    PumpUntil([&] { return !ui::WorkerThread::HasJobs(&dialog); });
}

TEST_F(UiLayer, DialogKeysAndTranslatedKeys)
{
    TestDialog dialog;
    dialog.Create(kTestTemplate, nullptr);
    dialog.ShowWindow(ui::SW_SHOW);
    QWidget* window = dialog.GetSafeHwnd();
    // The Escape key reaches OnCancel, which hides the dialog; it is shown again below for the Tab
    // check.
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(dialog.cancelled, 1) << "Escape is the Cancel command";

    dialog.ShowWindow(ui::SW_SHOW);
    dialog.tabEveryKey = true;
    QWidget* editA = Control(dialog.m_editA);
    editA->setFocus();
    // Keys are delivered only to the active window's focus widget, so the window must be active
    // before the click.
    QApplication::setActiveWindow(window);
    QTest::keyClick(editA, Qt::Key_X);
    // The X was rewritten into Tab, so nothing was typed and focus moved to the next tab stop,
    // edit B.
    EXPECT_EQ(qobject_cast<QLineEdit*>(editA)->text(), "") << "the key was turned into Tab";
    EXPECT_EQ(QApplication::focusWidget(), Control(dialog.m_editB));
    bool sawTarget = false;
    for (const ui::Msg& msg : dialog.translated)
        sawTarget = sawTarget || (msg.message == ui::WM_KEYDOWN && msg.target == &dialog.m_editA);
    EXPECT_TRUE(sawTarget) << "the message names the control it was aimed at";
}

TEST_F(UiLayer, CaptionHitTestDragsTheWindowByItsSurface)
{
    TestDialog dialog;
    dialog.Create(kTestTemplate, nullptr);
    dialog.ShowWindow(ui::SW_SHOW);
    QWidget* window = dialog.GetSafeHwnd();
    window->move(100, 100);
    QPoint start = window->pos();
    // (700, 30) lies inside the client area, so by default pressing and dragging there must leave
    // the window in place.
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(700, 30));
    QTest::mouseMove(window, QPoint(740, 70));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(740, 70));
    EXPECT_EQ(window->pos(), start) << "the default hit test is the client area";

    dialog.hitTest = ui::HTCAPTION;
    QTest::mousePress(window, Qt::LeftButton, {}, QPoint(700, 30));
    QTest::mouseMove(window, QPoint(740, 70));
    QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(740, 70));
    // With HTCAPTION the drag from (700, 30) to (740, 70) moves the window by the same 40, 40.
    EXPECT_EQ(window->pos(), start + QPoint(40, 40));
}

TEST_F(UiLayer, ModalRunDisablesItsOwnerAndAQuitEndsEveryNestedLoop)
{
    ui::Dialog owner(kOwnerTemplate);
    ASSERT_TRUE(owner.Create(kOwnerTemplate, nullptr));
    TestDialog outer(&owner);
    TestDialog inner(&outer);
    bool ownerDisabled = false;
    int innerResult = 0;
    // Runs inside the outer modal loop, which opens the inner modal dialog as a nested loop.
    QTimer::singleShot(0, [&] {
        ownerDisabled = !owner.GetSafeHwnd()->isEnabled();
        // Queued before the inner DoModal starts, so the quit arrives while both loops are
        // running.
        QTimer::singleShot(0, [&] { ui::MessageLoop::PostQuitMessage(0); });
        innerResult = inner.DoModal();
    });
    int outerResult = outer.DoModal();
    EXPECT_TRUE(ownerDisabled);
    // -1 from both shows the quit ended the inner loop and then the outer one, not just the
    // innermost.
    EXPECT_EQ(innerResult, -1);
    EXPECT_EQ(outerResult, -1);
    EXPECT_TRUE(owner.GetSafeHwnd()->isEnabled());
    EXPECT_FALSE(outer.IsWindow());
    // The quit stays posted after the nested loops end; the reset clears it so the next DoModal
    // runs normally.
    ui::MessageLoop::ResetForTesting();

    TestDialog plain(&owner);
    // The timer fires inside the modal loop, and EndDialog's value becomes DoModal's result.
    QTimer::singleShot(0, [&] { plain.EndDialog(7); });
    EXPECT_EQ(plain.DoModal(), 7);
}

TEST(InstanceLock, SecondHolderIsToldTheNameExistsUntilTheFirstLetsGo)
{
    // The process id in the name keeps runs in parallel processes from sharing one lock.
    const std::string name = "trelvane-test-lock-" + std::to_string(::getpid());
    // Starting from 1 shows that a successful Create writes 0 itself.
    unsigned long error = 1;
    int first = ui::InstanceLock::Create(name, error);
    ASSERT_GE(first, 0);
    EXPECT_EQ(error, 0u);
    int second = ui::InstanceLock::Create(name, error);
    // -1 with kAlreadyExists while the first handle is held; once Close releases it the name can
    // be taken again.
    EXPECT_EQ(second, -1);
    EXPECT_EQ(error, ui::InstanceLock::kAlreadyExists);
    ui::InstanceLock::Close(first);
    int third = ui::InstanceLock::Create(name, error);
    EXPECT_GE(third, 0);
    ui::InstanceLock::Close(third);
}

// Text that is not UTF-8 (a file name from an old disk) is shown with U+FFFD
// and given back as it was given: by an edit for as long as it shows it, by
// a list row always.
TEST_F(UiLayer, ControlsGiveBackTheBytesOfANameThatIsNotUtf8)
{
    TestDialog dialog;
    dialog.Create(kTestTemplate, nullptr);
    // The \xE9 bytes are not valid UTF-8, so each one is shown as U+FFFD.
    const std::string latin1 = "/old disk/caf\xE9 r\xE9sum\xE9.docm";
    const QString shown = QString::fromUtf8("/old disk/caf\uFFFD r\uFFFDsum\uFFFD.docm");

    auto* edit = qobject_cast<QLineEdit*>(Control(dialog.m_editA));
    ASSERT_NE(edit, nullptr);
    dialog.m_editA.SetWindowText(latin1);
    EXPECT_EQ(edit->text(), shown);
    // While the edit still shows the text as it was set, the original bytes come back, not the
    // U+FFFD form.
    EXPECT_EQ(dialog.m_editA.GetWindowText(), latin1);
    edit->end(false);
    QTest::keyClick(edit, Qt::Key_Backspace);
    // Once edited, the text comes back as the UTF-8 of what the edit shows, U+FFFD characters
    // included.
    EXPECT_EQ(dialog.m_editA.GetWindowText(), shown.chopped(1).toStdString()) << "changed: what it shows";
    dialog.m_editA.SetWindowText("plain \xC3\xA9");
    EXPECT_EQ(dialog.m_editA.GetWindowText(), "plain \xC3\xA9");
    dialog.m_text.SetWindowText(latin1);
    EXPECT_EQ(dialog.m_text.GetWindowText(), latin1);

    for (ui::ListCtrl* list : {&dialog.m_report, &dialog.m_icons}) {
        SCOPED_TRACE(list->IsIconView() ? "icons" : "report");
        // Only the report view needs a column before its rows can hold text.
        if (!list->IsIconView())
            list->InsertColumn(0, "File Name");
        list->InsertItem(0, latin1, 0);
        list->InsertItem(1, "b\xC3\xA9" "b\xC3\xA9.docm", 0);
        EXPECT_EQ(list->GetItemText(0, 0), latin1);
        EXPECT_EQ(list->GetItemText(1, 0), "b\xC3\xA9" "b\xC3\xA9.docm");
        // SetItemText takes non-UTF-8 bytes too and gives them back unchanged.
        list->SetItemText(1, 0, "n\xF6tes.docm");
        EXPECT_EQ(list->GetItemText(1, 0), "n\xF6tes.docm");
        list->SetItemText(0, 0, "now plain");
        EXPECT_EQ(list->GetItemText(0, 0), "now plain");
    }
    auto* tree = qobject_cast<QTreeWidget*>(Control(dialog.m_report));
    ASSERT_NE(tree, nullptr);
    // The widget shows U+FFFD for the bad byte while GetItemText above returned the bytes as
    // given.
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QString::fromUtf8("n\uFFFDtes.docm"));
}
