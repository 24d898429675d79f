// The main page: its start state, the two radios, the file dialog, the path
// check of Next, the way to the recovery-mode page and back, and Close.
#include "platform/ui/DialogService.h"
#include "platform/ui/FileNames.h"
#include "platform/ui/QtDialogService.h"
#include "platform/ui/WorkerThread.h"
#include "tests/support/SpecialFiles.h"
#include "tests/wizard/support/FileDialogDriver.h"
#include "tests/wizard/support/WizardFixture.h"
#include "wizard/PelmarkFilePreviewDlg.h"
#include "wizard/PelmarkRecoveryModeDlg.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <filesystem>

#include <sys/stat.h>

namespace fs = std::filesystem;
using testing_support::WriteFileBytes;

namespace {

const char* const kInvalidPath = "Please select valid file path to continue the recovery process.";

class MainPage : public testing_support::WizardFixture {
protected:
    // Types path, presses Next and reports whether the recovery-mode page opened.
    bool NextWithPath(const std::string& path)
    {
        main->m_editFilePath.SetWindowText(path);
        Press(main->m_btnNext);
        return main->m_pRecoveryModeDlg && main->m_pRecoveryModeDlg->IsWindowVisible();
    }
};

} // namespace

TEST_F(MainPage, StartsWithSingleFileChosenAndTheFrameSetUp)
{
    EXPECT_EQ(app.m_bRunning, 0) << "the page's constructor clears the running flag";
    EXPECT_EQ(main->m_radioSingleFile.GetCheck(), ui::BST_CHECKED);
    EXPECT_EQ(main->m_radioMultipleFiles.GetCheck(), ui::BST_UNCHECKED);
    EXPECT_TRUE(main->m_editFilePath.IsWindowEnabled());
    EXPECT_TRUE(main->m_btnBrowse.IsWindowEnabled());
    EXPECT_EQ(main->m_btnBrowse.GetWindowText(), "....");
    EXPECT_EQ(main->m_btnBrowse.GetImageId(), 0) << "the browse button has text only";
    EXPECT_EQ(main->m_btnBrowse.GetTooltip(), "Browse Docm file for recovery.");
    EXPECT_EQ(main->GetWindowText(), CPelmarkToolsRavelinApp::kCaption);
    EXPECT_EQ(main->m_btnNext.GetImageId(), IDB_PNG_NEXT);
    EXPECT_EQ(main->m_btnClose.GetTooltip(), "Close the application");
    EXPECT_TRUE(main->IsWindowVisible());
    EXPECT_EQ(main->m_pRecoveryModeDlg, nullptr);
    EXPECT_FALSE(main->GetSafeHwnd()->windowIcon().isNull()) << "the task bar shows the application icon";
}

TEST_F(MainPage, RadiosKeepExactlyOneCheckedAndTheEditKeepsItsText)
{
    main->m_editFilePath.SetWindowText("/data/Report.docm");
    Press(main->m_radioMultipleFiles);
    EXPECT_EQ(main->m_radioSingleFile.GetCheck(), ui::BST_UNCHECKED);
    EXPECT_EQ(main->m_radioMultipleFiles.GetCheck(), ui::BST_CHECKED);
    EXPECT_FALSE(main->m_editFilePath.IsWindowEnabled());
    EXPECT_FALSE(main->m_btnBrowse.IsWindowEnabled());

    Press(main->m_radioMultipleFiles); // already checked: stays so
    EXPECT_EQ(main->m_radioMultipleFiles.GetCheck(), ui::BST_CHECKED);
    EXPECT_EQ(main->m_radioSingleFile.GetCheck(), ui::BST_UNCHECKED);

    Press(main->m_radioSingleFile);
    EXPECT_EQ(main->m_radioSingleFile.GetCheck(), ui::BST_CHECKED);
    EXPECT_EQ(main->m_radioMultipleFiles.GetCheck(), ui::BST_UNCHECKED);
    EXPECT_TRUE(main->m_editFilePath.IsWindowEnabled());
    EXPECT_TRUE(main->m_btnBrowse.IsWindowEnabled());
    EXPECT_EQ(main->m_editFilePath.GetWindowText(), "/data/Report.docm");
}

TEST_F(MainPage, NextAcceptsOnlyARegularFileWithDocmInItsPath)
{
    fs::create_directories(base / "Docs");
    fs::create_directories(base / "Old.docm");
    for (const char* name : {"Docs/Report.DOCM", "Docs/report.docm.bak", "Docs/report.docx", "Docs/R\xC3\xA9sum\xC3\xA9.docm",
                             "Docs/caf\xE9.docm"})
        WriteFileBytes(base / name, "PK");
    // What a Linux user may have named like a document: a named pipe (its
    // open would wait for a writer), a socket, links to a device, to a
    // folder, to a document and to nothing.
    const std::string root = base.Path().string() + "/";
    ASSERT_EQ(::mkfifo((root + "Docs/pipe.docm").c_str(), 0600), 0);
    testing_support::UnixSocket socket(root + "Docs/socket.docm");
    ASSERT_TRUE(socket.Bound());
    fs::create_symlink("/dev/null", base / "Docs/device.docm");
    fs::create_symlink(base / "Old.docm", base / "Docs/folder-link.docm");
    fs::create_symlink(base / "Docs/Report.DOCM", base / "Docs/link.docm");
    fs::create_symlink(base / "Docs/gone.docm", base / "Docs/dangling.docm");
    struct Case {
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {root + "Docs/Report.DOCM", true},
        {root + "Docs/report.docm.bak", true},       // ".docm" anywhere in the path
        {root + "Docs/R\xC3\xA9sum\xC3\xA9.docm", true}, // kept byte for byte
        {root + "Docs/caf\xE9.docm", true},          // a name that is not UTF-8, too
        {root + "Docs/link.docm", true},             // a link to a document
        {root + "Old.docm", false},                  // a folder is no document
        {root + "Docs/folder-link.docm", false},
        {root + "Docs/pipe.docm", false},
        {root + "Docs/socket.docm", false},
        {root + "Docs/device.docm", false},
        {root + "Docs/dangling.docm", false},
        {root + "Docs/report.docx", false},
        {root + "Docs/missing.docm", false},
        {"", false},
        {" " + root + "Docs/Report.DOCM", false},    // not trimmed: nothing is there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        service.ClearBoxes();
        app.m_nSelectionMode = 0;
        app.m_strSelectedFile = "earlier choice";
        bool opened = NextWithPath(c.path);
        EXPECT_EQ(opened, c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(service.Boxes().empty());
            EXPECT_EQ(app.m_nSelectionMode, SELECTION_SINGLE);
            EXPECT_EQ(app.m_strSelectedFile, c.path);
            EXPECT_TRUE(main->m_pRecoveryModeDlg->IsWindowVisible());
            EXPECT_FALSE(main->IsWindowVisible());
            Press(main->m_pRecoveryModeDlg->m_btnBack);
            EXPECT_TRUE(main->IsWindowVisible()) << "Back shows the main page again";
        } else {
            ASSERT_EQ(service.Boxes().size(), 1u);
            auto box = service.Boxes()[0];
            EXPECT_EQ(box.text, kInvalidPath);
            EXPECT_EQ(box.caption, CPelmarkToolsRavelinApp::kCaption);
            EXPECT_EQ(box.type, ui::MB_OK | ui::MB_ICONINFORMATION);
            EXPECT_EQ(box.owner, main.get());
            EXPECT_EQ(app.m_nSelectionMode, 0) << "nothing is stored";
            EXPECT_EQ(app.m_strSelectedFile, "earlier choice");
            EXPECT_TRUE(main->IsWindowVisible());
        }
    }
}

TEST_F(MainPage, MultipleFilesGoOnWhateverTheEditHolds)
{
    main->m_editFilePath.SetWindowText("not a path at all");
    Press(main->m_radioMultipleFiles);
    app.m_strSelectedFile = "earlier choice";
    Press(main->m_btnNext);
    EXPECT_TRUE(service.Boxes().empty());
    ASSERT_NE(main->m_pRecoveryModeDlg, nullptr);
    EXPECT_EQ(main->m_pRecoveryModeDlg->GetOwner(), main.get());
    EXPECT_TRUE(main->m_pRecoveryModeDlg->IsWindowVisible());
    EXPECT_FALSE(main->IsWindowVisible());
    EXPECT_EQ(app.m_nSelectionMode, SELECTION_MULTIPLE);
    EXPECT_EQ(app.m_strSelectedFile, "");
    EXPECT_EQ(main->m_editFilePath.GetWindowText(), "not a path at all");
}

TEST_F(MainPage, BrowsePutsTheChosenFileInTheEditAndCancelLeavesIt)
{
    service.openFileAnswers = {{"/home/user/Chosen File.docm"}, {}};
    Press(main->m_btnBrowse);
    ASSERT_EQ(service.fileRequests.size(), 1u);
    const ui::FileDialogRequest& request = service.fileRequests[0];
    EXPECT_EQ(request.owner, main.get());
    EXPECT_FALSE(request.multiSelect);
    EXPECT_TRUE(request.fileMustExist);
    EXPECT_EQ(request.filterDescription, ".Docm Files (*.docm)");
    EXPECT_EQ(request.filterPattern, "*.docm");
    EXPECT_EQ(request.defaultExtension, "docm");
    EXPECT_EQ(request.initialFileName, "*.docm");
    EXPECT_EQ(main->m_editFilePath.GetWindowText(), "/home/user/Chosen File.docm");

    Press(main->m_btnBrowse); // cancelled
    EXPECT_EQ(service.fileRequests.size(), 2u);
    EXPECT_EQ(main->m_editFilePath.GetWindowText(), "/home/user/Chosen File.docm");
}

TEST_F(MainPage, NextAfterHomeReplacesTheWholeOldChain)
{
    WriteFileBytes(base / "a.docm", "PK");
    ASSERT_TRUE(NextWithPath((base / "a.docm").string()));
    CPelmarkRecoveryModeDlg* mode = main->m_pRecoveryModeDlg;
    Press(mode->m_radioAdvanced);
    Press(mode->m_btnNext);
    ASSERT_NE(mode->m_pFilePreviewDlg, nullptr);
    // The preview job refuses Home while it runs.
    ASSERT_TRUE(testing_support::PumpUntil([&] { return !ui::WorkerThread::HasJobs(mode->m_pFilePreviewDlg); }));
    QPointer<QWidget> oldModeWindow = mode->GetSafeHwnd();
    QPointer<QWidget> oldPreviewWindow = mode->m_pFilePreviewDlg->GetSafeHwnd();

    Press(mode->m_pFilePreviewDlg->m_btnHome);
    EXPECT_TRUE(main->IsWindowVisible());
    EXPECT_FALSE(oldModeWindow->isVisible());
    EXPECT_FALSE(oldPreviewWindow->isVisible());

    // The path and the radio survived the visit.
    EXPECT_EQ(main->m_editFilePath.GetWindowText(), (base / "a.docm").string());
    Press(main->m_btnNext);
    FlushDeletes();
    EXPECT_TRUE(oldModeWindow.isNull()) << "the old recovery-mode page went";
    EXPECT_TRUE(oldPreviewWindow.isNull()) << "and the page it owned with it";
    ASSERT_NE(main->m_pRecoveryModeDlg, nullptr);
    EXPECT_EQ(main->m_pRecoveryModeDlg->m_radioStandard.GetCheck(), ui::BST_CHECKED)
        << "a new recovery-mode page starts in Standard mode";
    EXPECT_TRUE(main->m_pRecoveryModeDlg->IsWindowVisible());
}

TEST_F(MainPage, CloseAsksAndOnlyYesEndsTheApplication)
{
    std::string marker = FillWorkFolder();
    service.QueueAnswer(ui::IDNO);
    Press(main->m_btnClose);
    ASSERT_EQ(service.Texts(), (std::vector<std::string>{"Do you want to close the application?"}));
    EXPECT_EQ(service.Boxes()[0].type, ui::MB_YESNO | ui::MB_ICONQUESTION);
    EXPECT_EQ(service.Boxes()[0].owner, main.get());
    EXPECT_FALSE(ui::MessageLoop::IsQuitPosted());
    EXPECT_TRUE(main->IsWindowVisible());

    service.QueueAnswer(ui::IDYES);
    Press(main->m_btnCloseTop);
    EXPECT_EQ(service.Boxes().size(), 2u);
    EXPECT_TRUE(ui::MessageLoop::IsQuitPosted());
    EXPECT_TRUE(fs::exists(marker)) << "the main page leaves the work folder alone";
}

// A name that is not UTF-8 (Latin-1, from an old disk) is shown with U+FFFD
// and comes back as its own bytes: handed back by a desktop's file dialog
// (a portal gives its bytes) and left as it is in the edit, or typed as it
// is shown. An edited path is what was typed.
TEST_F(MainPage, ANameThatIsNotUtf8IsTakenAsItsOwnBytes)
{
    const fs::path folder = base / "Alt \xC4rger";
    fs::create_directories(folder);
    const std::string chosen = (folder / "caf\xE9.docm").string();
    const std::string twin = (folder / "caf\xE8.docm").string(); // shown the same way
    WriteFileBytes(chosen, "PK");
    WriteFileBytes(twin, "PK");
    const QString shown = ui::ToDisplay(chosen);
    ASSERT_TRUE(shown.endsWith(QString::fromUtf8("/Alt \uFFFDrger/caf\uFFFD.docm")));
    auto* edit = qobject_cast<QLineEdit*>(main->m_editFilePath.GetSafeHwnd());
    ASSERT_NE(edit, nullptr);

    // Typed as shown: the file shown that way, the first of the two in byte order.
    testing_support::TypeKeys(edit, shown);
    Press(main->m_btnNext);
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_EQ(app.m_strSelectedFile, twin);
    Press(main->m_pRecoveryModeDlg->m_btnBack);

    // Chosen in the file dialog: the one chosen, not its twin, for as long
    // as the edit shows it.
    service.openFileAnswers.push_back({chosen});
    Press(main->m_btnBrowse);
    EXPECT_EQ(edit->text(), shown);
    Press(main->m_btnNext);
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_EQ(app.m_strSelectedFile, chosen);
    Press(main->m_pRecoveryModeDlg->m_btnBack);

    // The chosen path edited: what the user typed, where nothing is.
    service.openFileAnswers.push_back({chosen});
    Press(main->m_btnBrowse);
    edit->end(false);
    QTest::keyClicks(edit, ".bak");
    app.m_strSelectedFile.clear();
    Press(main->m_btnNext);
    EXPECT_EQ(service.Texts(), std::vector<std::string>{kInvalidPath});
    EXPECT_EQ(app.m_strSelectedFile, "");
}

// Browse opens the desktop's file dialog on the folder's .docm files in any
// letter case (a name that is not UTF-8 is not among them: Qt's dialog leaves
// such names out), and the file picked lands in the edit as its own bytes and
// passes Next.
TEST_F(MainPage, BrowseOpensTheFileDialogOnDocmFilesAndTheFilePickedIsTaken)
{
    const fs::path folder = base / "Dokumente";
    fs::create_directories(folder / "Unterordner");
    const std::string name = "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xD0\xB7\xD0\xB0 \xD0\xBA\xD0\xB2\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0\xD0\xBB.DOCM";
    const QString shown = QString::fromUtf8(name.c_str());
    for (const std::string& file : {name, std::string("Plan.docm"), std::string("notes.txt"), std::string("caf\xE9.docm")})
        WriteFileBytes(folder / file, "PK");

    service.onOpenFileNames = [&](std::vector<std::string>& files) {
        ui::QtDialogService desktop;
        return desktop.GetOpenFileNames(service.fileRequests.back(), files);
    };
    QString title, fileType, startName;
    QStringList listed;
    testing_support::FileDialogDriver driver([&](QFileDialog& dialog) {
        title = dialog.windowTitle();
        fileType = testing_support::FileTypeText(dialog);
        startName = testing_support::FileNameText(dialog);
        dialog.setDirectory(QString::fromStdString(folder.string()));
        testing_support::WaitUntilListed(dialog, {"Unterordner", "Plan.docm", shown});
        QTest::qWait(200);
        listed = testing_support::Listed(dialog);
        listed.sort();
        testing_support::ClickEntry(dialog, shown);
        testing_support::PressAccept(dialog);
    });
    Press(main->m_btnBrowse);
    service.onOpenFileNames = nullptr;
    ASSERT_TRUE(driver.Acted());
    EXPECT_EQ(title, "Open");
    EXPECT_EQ(fileType, ".Docm Files (*.docm)");
    EXPECT_EQ(startName, "*.docm");
    EXPECT_EQ(listed, (QStringList{"Plan.docm", "Unterordner", shown}));
    EXPECT_EQ(main->m_editFilePath.GetWindowText(), (folder / name).string());
    Press(main->m_btnNext);
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_EQ(app.m_strSelectedFile, (folder / name).string());
}
