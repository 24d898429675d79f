// The recovery-mode page: its start state, the mode choice, the two pages
// its Next opens, and Back and Close, which it never refuses.
#include "platform/ui/WorkerThread.h"
#include "tests/wizard/support/WizardFixture.h"
#include "wizard/PelmarkAddMultipleFilesDlg.h"
#include "wizard/PelmarkFilePreviewDlg.h"
#include "wizard/PelmarkRecoveryModeDlg.h"

#include <QPointer>
#include <QWidget>

#include <filesystem>

namespace fs = std::filesystem;
using testing_support::WriteFileBytes;

namespace {

// The mode texts a user reads on the info buttons.
const char* const kStandardModeInfo =
    "Select this option to extract data and images from corrupt Docm file(Preview is available).";
const char* const kAdvancedModeInfo =
    "Select this option to scan corrupt Docm file and create new repaired Docm file(Preview is not available).";

class RecoveryModePage : public testing_support::WizardFixture {
protected:
    // Every test starts with an a.docm in the base folder and its path in the main page's file
    // box, so the main page's Next has a file to go on with.
    void SetUp() override
    {
        WizardFixture::SetUp();
        WriteFileBytes(base / "a.docm", "PK");
        main->m_editFilePath.SetWindowText((base / "a.docm").string());
    }

    // Opens the page from the main page, for one file or for a list.
    CPelmarkRecoveryModeDlg* Open(bool singleFile)
    {
        // The cast gives both arms of the conditional one common type, ui::Wnd&, for Press.
        Press(singleFile ? static_cast<ui::Wnd&>(main->m_radioSingleFile) : main->m_radioMultipleFiles);
        Press(main->m_btnNext);
        // Returns whatever recovery page the main page holds after its Next; callers assert it is
        // not null where they depend on it.
        return main->m_pRecoveryModeDlg;
    }
};

} // namespace

TEST_F(RecoveryModePage, OpensInStandardModeAndEmptiesTheWorkFolder)
{
    // FillWorkFolder returns the path of a file it leaves in the work folder; that file's
    // disappearance shows the folder was emptied.
    std::string marker = FillWorkFolder();
    // The running flag is set before opening so the test can see that opening the page clears it
    // to 0.
    app.m_bRunning = 1;
    CPelmarkRecoveryModeDlg* page = Open(true);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(app.m_bRunning, 0);
    EXPECT_TRUE(page->IsWindowVisible());
    EXPECT_FALSE(main->IsWindowVisible());
    EXPECT_EQ(page->GetWindowText(), CPelmarkToolsRavelinApp::kCaption);
    EXPECT_EQ(page->m_radioStandard.GetCheck(), ui::BST_CHECKED);
    EXPECT_EQ(page->m_radioAdvanced.GetCheck(), ui::BST_UNCHECKED);
    EXPECT_EQ(page->m_btnBack.GetImageId(), IDB_PNG_BACK);
    EXPECT_EQ(page->m_btnBack.GetTooltip(), "Click back button to get on the previous page");
    EXPECT_EQ(page->m_btnStandardInfo.GetTooltipText(), kStandardModeInfo);
    EXPECT_EQ(page->m_btnAdvancedInfo.GetTooltipText(), kAdvancedModeInfo);
    for (ui::IconButton* info : {&page->m_btnStandardInfo, &page->m_btnAdvancedInfo}) {
        EXPECT_EQ(info->GetIconIn(), IDI_MODE_INFO);
        EXPECT_EQ(info->GetIconOut(), IDI_MODE_INFO) << "one icon, pointer over it or not";
    }
    EXPECT_EQ(page->m_pFilePreviewDlg, nullptr);
    EXPECT_EQ(page->m_pAddMultipleFilesDlg, nullptr);
}

TEST_F(RecoveryModePage, RadiosAndInfoButtons)
{
    CPelmarkRecoveryModeDlg* page = Open(true);
    // Pressing Advanced clears Standard, so the two radios act as one group.
    Press(page->m_radioAdvanced);
    EXPECT_EQ(page->m_radioStandard.GetCheck(), ui::BST_UNCHECKED);
    EXPECT_EQ(page->m_radioAdvanced.GetCheck(), ui::BST_CHECKED);
    Press(page->m_radioAdvanced);
    EXPECT_EQ(page->m_radioAdvanced.GetCheck(), ui::BST_CHECKED) << "a click on the checked radio keeps it";
    EXPECT_EQ(page->m_radioStandard.GetCheck(), ui::BST_UNCHECKED);

    // An info button only has its tooltip; a click changes nothing.
    Press(page->m_btnStandardInfo);
    Press(page->m_btnAdvancedInfo);
    EXPECT_EQ(page->m_radioAdvanced.GetCheck(), ui::BST_CHECKED);
    EXPECT_EQ(page->m_btnStandardInfo.GetTooltipText(), kStandardModeInfo);
    EXPECT_EQ(page->m_btnAdvancedInfo.GetTooltipText(), kAdvancedModeInfo);
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_TRUE(page->IsWindowVisible());

    // Going back to Standard moves the check again, so the choice changes in both directions.
    Press(page->m_radioStandard);
    EXPECT_EQ(page->m_radioStandard.GetCheck(), ui::BST_CHECKED);
    EXPECT_EQ(page->m_radioAdvanced.GetCheck(), ui::BST_UNCHECKED);
}

TEST_F(RecoveryModePage, NextOpensThePreviewForOneFileAndTheFileListForMany)
{
    // Each case opens the page for one file or for a list, optionally picks Advanced, and gives
    // the mode value Next must store.
    struct Case {
        bool singleFile;
        bool advanced;
        int expectedMode;
    };
    for (const Case& c : {Case{true, false, RECOVERY_STANDARD}, Case{false, true, RECOVERY_ADVANCED}}) {
        SCOPED_TRACE(c.singleFile ? "one file" : "a list");
        // The mode is reset to 0 so that only this Next can set the value checked after it.
        app.m_nRecoveryMode = 0;
        CPelmarkRecoveryModeDlg* page = Open(c.singleFile);
        ASSERT_NE(page, nullptr);
        if (c.advanced)
            Press(page->m_radioAdvanced);
        // The work folder is filled after the page opens, so the marker's removal is the third
        // page's doing.
        std::string marker = FillWorkFolder();
        Press(page->m_btnNext);
        EXPECT_EQ(app.m_nRecoveryMode, c.expectedMode);
        CPelmarkWizardPage* third = c.singleFile ? static_cast<CPelmarkWizardPage*>(page->m_pFilePreviewDlg)
                                                 : static_cast<CPelmarkWizardPage*>(page->m_pAddMultipleFilesDlg);
        ASSERT_NE(third, nullptr);
        // The preview job refuses Back and Home while it runs.
        ASSERT_TRUE(testing_support::PumpUntil([&] { return !ui::WorkerThread::HasJobs(third); }));
        // Only the page for the chosen kind of input is created; the other pointer stays null.
        if (c.singleFile)
            EXPECT_EQ(page->m_pAddMultipleFilesDlg, nullptr);
        else
            EXPECT_EQ(page->m_pFilePreviewDlg, nullptr);
        EXPECT_EQ(third->GetTemplateId(), c.singleFile ? IDD_FILE_PREVIEW : IDD_ADD_MULTIPLE_FILES);
        EXPECT_EQ(third->GetOwner(), page);
        EXPECT_TRUE(third->IsWindowVisible());
        EXPECT_FALSE(page->IsWindowVisible());
        EXPECT_FALSE(fs::exists(marker)) << "the third page empties the work folder as it opens";

        // Back shows this page as it was left; a second Next replaces the page.
        QPointer<QWidget> firstWindow = third->GetSafeHwnd();
        Press(third->m_btnBack);
        EXPECT_TRUE(page->IsWindowVisible());
        EXPECT_EQ(page->m_radioAdvanced.GetCheck(), c.advanced ? ui::BST_CHECKED : ui::BST_UNCHECKED);
        Press(page->m_btnNext);
        CPelmarkWizardPage* again = c.singleFile ? static_cast<CPelmarkWizardPage*>(page->m_pFilePreviewDlg)
                                                 : static_cast<CPelmarkWizardPage*>(page->m_pAddMultipleFilesDlg);
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->IsWindowVisible());
        ASSERT_TRUE(testing_support::PumpUntil([&] { return !ui::WorkerThread::HasJobs(again); }));
        // The check comes after FlushDeletes so that deletions still pending are done first.
        FlushDeletes();
        EXPECT_TRUE(firstWindow.isNull());

        // Home leads from the third page straight to the main page.
        Press(again->m_btnHome);
        EXPECT_TRUE(main->IsWindowVisible());
        EXPECT_FALSE(page->IsWindowVisible());
        EXPECT_FALSE(again->IsWindowVisible());
    }
}

TEST_F(RecoveryModePage, NextWithoutASelectionModeOpensNothing)
{
    CPelmarkRecoveryModeDlg* page = Open(false);
    // The selection mode is cleared after the page opened, so Next finds neither one file nor a
    // list chosen and leaves this page up with no third page.
    app.m_nSelectionMode = 0;
    Press(page->m_btnNext);
    EXPECT_EQ(page->m_pFilePreviewDlg, nullptr);
    EXPECT_EQ(page->m_pAddMultipleFilesDlg, nullptr);
    EXPECT_TRUE(page->IsWindowVisible());
    // The stored mode still reads RECOVERY_STANDARD although nothing opened.
    EXPECT_EQ(app.m_nRecoveryMode, RECOVERY_STANDARD);
}

TEST_F(RecoveryModePage, BackAndCloseWorkEvenWhileTheFlagIsSet)
{
    CPelmarkRecoveryModeDlg* page = Open(true);
    app.m_bRunning = 1; // this page tests no flag
    std::string marker = FillWorkFolder();
    // The queued No answers the close question, so no quit is posted and the work folder is left
    // alone.
    service.QueueAnswer(ui::IDNO);
    Press(page->m_btnCloseTop);
    ASSERT_EQ(service.Texts(), (std::vector<std::string>{"Do you want to close the application?"}));
    EXPECT_FALSE(ui::MessageLoop::IsQuitPosted());
    EXPECT_TRUE(fs::exists(marker));

    // Back asks nothing: the box count stays at the single close question.
    Press(page->m_btnBack);
    EXPECT_EQ(service.Boxes().size(), 1u) << "no refusal";
    EXPECT_FALSE(page->IsWindow()) << "Back destroys the page's window";
    EXPECT_EQ(main->m_pRecoveryModeDlg, page) << "the object stays with the main page";
    EXPECT_TRUE(main->IsWindowVisible());
    EXPECT_FALSE(fs::exists(marker));

    // The page is opened again from the main page, which Back left visible.
    page = Open(true);
    marker = FillWorkFolder();
    // Yes to the close question posts a quit and empties the work folder, while the page's window
    // still exists, since the quit is only posted.
    service.QueueAnswer(ui::IDYES);
    Press(page->m_btnClose);
    EXPECT_TRUE(ui::MessageLoop::IsQuitPosted());
    EXPECT_FALSE(fs::exists(marker)) << "Close on a later page empties the work folder";
    EXPECT_TRUE(page->IsWindow());
}
