// The About box: picture over the whole box, OK and Escape end it, Enter
// does not, the picture drags it.
#include "platform/ui/MessageLoop.h"
#include "platform/ui/UiThread.h"
#include "tests/wizard/support/ScriptedDialogService.h"
#include "tests/wizard/support/TestPages.h"
#include "wizard/PelmarkAboutDlg.h"
#include "wizard/PelmarkToolsRavelinApp.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Resets the message loop and UI thread state through their testing hooks before each test. After
// each test it deletes objects queued for deferred deletion, so nothing from one box run reaches
// the next.
class AboutBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::EnsureQApplication();
        ui::MessageLoop::ResetForTesting();
        ui::UiThread::ResetForTesting();
    }
    void TearDown() override
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::MessageLoop::ResetForTesting();
    }

    // Runs the box modally and calls inside(box) from within its loop; a
    // box still open after that is ended through a quit.
    int RunAbout(const std::function<void(CPelmarkAboutDlg&)>& inside)
    {
        CPelmarkAboutDlg box;
        // Timers bound to a guard that dies with this run, so none outlives it.
        QObject guard;
        // The outer timer fires only once DoModal's loop is running, and the inner one is queued
        // after inside returns. If the box is still open at that point, the inner timer posts a
        // quit, so a test that never closes the box ends instead of hanging.
        QTimer::singleShot(0, &guard, [&] {
            if (box.IsWindow())
                inside(box);
            QTimer::singleShot(0, &guard, [&] {
                if (box.IsWindow())
                    ui::MessageLoop::PostQuitMessage(0);
            });
        });
        return box.DoModal();
    }

    // The application object and the scripted dialog service outlive every box run within a test.
    CPelmarkToolsRavelinApp app;
    testing_support::ScriptedDialogService service;
};

} // namespace

TEST_F(AboutBox, PictureCoversTheBoxAndOkEndsIt)
{
    QSize client, picture;
    QRect ok;
    std::string tooltip;
    int result = RunAbout([&](CPelmarkAboutDlg& box) {
        QWidget* window = box.GetSafeHwnd();
        client = window->findChild<QWidget*>(QStringLiteral("DialogClient"))->size();
        if (auto* label = window->findChild<QLabel*>(QStringLiteral("Picture")))
            picture = label->size();
        // The OK button's geometry is read in pixels inside the box and compared below with its
        // dialog-unit layout.
        ok = box.m_btnOK.GetSafeHwnd()->geometry();
        tooltip = box.m_btnOK.GetTooltip();
        EXPECT_EQ(box.m_btnOK.GetImageId(), IDB_PNG_OK);
        EXPECT_EQ(box.GetWindowText(), "") << "the box sets no window text";
        box.m_btnOK.Click();
    });
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_EQ(client, QSize(330, 202));
    EXPECT_EQ(picture, client);
    EXPECT_EQ(ok, QRect(141, 158, 75, 22)); // (94, 97, 50, 14) in dialog units
    EXPECT_EQ(tooltip, "OK");
}

TEST_F(AboutBox, EnterLeavesItOpenAndEscapeClosesIt)
{
    bool openAfterEnter = false;
    int result = RunAbout([&](CPelmarkAboutDlg& box) {
        QWidget* window = box.GetSafeHwnd();
        box.m_btnOK.SetFocus();
        // Return and Enter are each sent to both the window and the focused OK button. This covers
        // every route a default-button press could take, and the box must still be visible
        // afterwards.
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QTest::keyClick(window, key);
            QTest::keyClick(box.m_btnOK.GetSafeHwnd(), key);
        }
        openAfterEnter = box.IsWindowVisible();
        // Escape is sent to the focused button, not the window, and must still end the box with
        // IDCANCEL.
        QTest::keyClick(box.m_btnOK.GetSafeHwnd(), Qt::Key_Escape);
    });
    EXPECT_TRUE(openAfterEnter);
    EXPECT_EQ(result, ui::IDCANCEL) << "Escape ended it, as it ends every other dialog";
}

TEST_F(AboutBox, PressingOnThePictureDragsTheBox)
{
    QPoint moved;
    RunAbout([&](CPelmarkAboutDlg& box) {
        QWidget* window = box.GetSafeHwnd();
        // A known starting position lets the drag be measured as an exact offset.
        window->move(200, 200);
        QWidget* picture = window->childAt(QPoint(40, 40));
        ASSERT_NE(picture, nullptr);
        // Pressing at (39, 39) and releasing at (69, 49) is a drag of (30, 10). The window must
        // move by that same amount.
        QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(39, 39));
        QTest::mouseMove(picture, QPoint(69, 49));
        QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(69, 49));
        moved = window->pos() - QPoint(200, 200);
        box.m_btnOK.Click();
    });
    EXPECT_EQ(moved, QPoint(30, 10));
}
