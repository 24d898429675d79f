// The whole wizard as a new user goes through it, offscreen: from the main
// page through the recovery-mode page to the preview page (one file) or the
// add-multiple-files page (a list), on to the save page, and home again. The
// tests only click what is on the screen, type into edits and answer boxes
// and dialogs; the damaged packages are made at test time, and what the user
// sees (pages, pane, thumbnails, status, boxes) and finds on disk is checked.
#include "platform/ui/FileNames.h"
#include "platform/ui/MessageLoop.h"
#include "platform/ui/WorkerThread.h"
#include "tests/support/DocmFixture.h"
#include "tests/wizard/support/RecoveredText.h"
#include "tests/wizard/support/WizardFixture.h"
#include "wizard/PelmarkAddMultipleFilesDlg.h"
#include "wizard/PelmarkFilePreviewDlg.h"
#include "wizard/PelmarkRecoveryModeDlg.h"
#include "wizard/PelmarkSaveFilesDlg.h"
#include "wizard/SaveFilesJobs.h"
#include "wizard/WorkFolder.h"

#include <QChar>
#include <QLineEdit>
#include <QPoint>
#include <QString>
#include <QTreeWidget>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <sys/stat.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

void PrintTo(const QPoint& point, std::ostream* out)
{
    *out << '(' << point.x() << ", " << point.y() << ')';
}

namespace fs = std::filesystem;
using testing_support::ExpectedText;
using testing_support::Names;
using testing_support::PumpUntil;
using testing_support::Recall;
using testing_support::StepUntil;
using testing_support::WordsInOrder;

namespace {

constexpr int kJobLimitMs = 120000;
const char* const kCaption = "Pelmark Trelvane(Full) v2.0";
const char* const kRefusal = "Please wait while process is running.";
const char* const kPreviewDone = "Repairing process completed successfully.";
const char* const kSaveDone = "Repairing process completed successfully...";
const char* const kSingleSaved = "Recovery for selected file(s) has been completed successfully.";
const char* const kStopQuestion = "Do you want to stop the running process?";

const std::regex& kSingleFolder = testing_support::kSingleOutputFolder;
const std::regex& kListFolder = testing_support::kListOutputFolder;

// The pictures the fixture generator puts into a package by default.
const std::set<std::string> kDefaultPictures{"image1.png", "image2.jpeg", "image3.emf", "image4.wmf"};

class WizardFlow : public testing_support::WizardFixture {
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        destination = base / "Recovered";
        fs::create_directories(destination);
    }
    void TearDown() override
    {
        service.onMessageBox = nullptr;
        PumpUntil([] { return ui::WorkerThread::RunningCount() == 0; }, kJobLimitMs);
        WizardFixture::TearDown();
    }

    fs::path MakeSource(const std::string& folder, const std::string& name, int seed,
                        std::vector<std::string> options = {"--damage", "cut-and-truncate"})
    {
        return testing_support::MakeSource(base / folder, name, seed, std::move(options));
    }

    // What a user can do: press a button that is on the screen and enabled,
    // and type into an edit (replacing what it held).
    static void Click(ui::Wnd& button)
    {
        EXPECT_TRUE(button.IsWindowVisible()) << "a hidden button pressed: " << button.GetDlgCtrlID();
        EXPECT_TRUE(button.IsWindowEnabled()) << "a disabled button pressed: " << button.GetDlgCtrlID();
        Press(button);
    }
    static void Type(ui::Wnd& edit, const std::string& text)
    {
        ASSERT_TRUE(edit.IsWindowVisible());
        ASSERT_TRUE(edit.IsWindowEnabled());
        auto* line = qobject_cast<QLineEdit*>(edit.GetSafeHwnd());
        ASSERT_NE(line, nullptr);
        QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(line, QString::fromStdString(text));
        ASSERT_EQ(edit.GetWindowText(), text);
    }

    // The pages on the screen, by name.
    std::vector<std::string> PagesShown() const
    {
        std::vector<std::pair<std::string, ui::Dialog*>> pages{{"main", main.get()}};
        if (CPelmarkRecoveryModeDlg* mode = main->m_pRecoveryModeDlg) {
            pages.emplace_back("mode", mode);
            if (CPelmarkFilePreviewDlg* preview = mode->m_pFilePreviewDlg) {
                pages.emplace_back("preview", preview);
                pages.emplace_back("save", preview->m_pSaveFilesDlg);
            }
            if (CPelmarkAddMultipleFilesDlg* add = mode->m_pAddMultipleFilesDlg) {
                pages.emplace_back("add files", add);
                pages.emplace_back("save", add->m_pSaveFilesDlg);
            }
        }
        std::vector<std::string> shown;
        for (const auto& [name, page] : pages)
            if (page && page->IsWindowVisible())
                shown.push_back(name);
        return shown;
    }
    using Pages = std::vector<std::string>;

    // Main page: "Select single file", the file chosen in the file dialog, Next.
    CPelmarkRecoveryModeDlg* StartWithFile(const fs::path& file)
    {
        Click(main->m_radioSingleFile);
        service.openFileAnswers.push_back({file.string()});
        Click(main->m_btnBrowse);
        EXPECT_EQ(main->m_editFilePath.GetWindowText(), file.string());
        Click(main->m_btnNext);
        EXPECT_EQ(PagesShown(), Pages{"mode"});
        return main->m_pRecoveryModeDlg;
    }
    // Main page: "Select multiple files", Next.
    CPelmarkRecoveryModeDlg* StartWithList()
    {
        Click(main->m_radioMultipleFiles);
        Click(main->m_btnNext);
        EXPECT_EQ(PagesShown(), Pages{"mode"});
        return main->m_pRecoveryModeDlg;
    }
    // Recovery-mode page: the mode chosen, Next.
    void ChooseMode(CPelmarkRecoveryModeDlg* mode, bool advanced)
    {
        ASSERT_NE(mode, nullptr);
        Click(advanced ? mode->m_radioAdvanced : mode->m_radioStandard);
        Click(mode->m_btnNext);
    }
    CPelmarkFilePreviewDlg* PreviewFor(const fs::path& file, bool advanced)
    {
        CPelmarkRecoveryModeDlg* mode = StartWithFile(file);
        ChooseMode(mode, advanced);
        EXPECT_EQ(PagesShown(), Pages{"preview"});
        return mode ? mode->m_pFilePreviewDlg : nullptr;
    }

    static bool JobsEnd(const void* page)
    {
        return PumpUntil([&] { return !ui::WorkerThread::HasJobs(page); }, kJobLimitMs);
    }

    // Save page: the destination typed, Save pressed; returns while the job
    // is still at work, once caught() holds.
    void StartSave(CPelmarkSaveFilesDlg* save, const fs::path& folder, const std::function<bool()>& caught)
    {
        Type(save->m_editDestination, folder.string());
        Click(save->m_btnSave);
        ASSERT_TRUE(StepUntil([&] { return caught() || !ui::WorkerThread::HasJobs(save); }));
        ASSERT_TRUE(ui::WorkerThread::HasJobs(save)) << "the job ended unseen";
    }
    // Save page: the destination typed, Save pressed; returns when the job has ended.
    void SaveInto(CPelmarkSaveFilesDlg* save, const fs::path& folder)
    {
        Type(save->m_editDestination, folder.string());
        Click(save->m_btnSave);
        ASSERT_TRUE(JobsEnd(save));
    }

    static std::vector<std::string> Labels(CPelmarkFilePreviewDlg* preview)
    {
        return testing_support::ListColumn(preview->m_listImages);
    }

    // A save page as a new one opens: nothing typed, pictures ticked, Save offered.
    static void ExpectFreshSavePage(CPelmarkSaveFilesDlg* save)
    {
        ASSERT_NE(save, nullptr);
        EXPECT_EQ(save->m_editDestination.GetWindowText(), "");
        EXPECT_EQ(save->m_checkSaveImages.GetCheck(), ui::BST_CHECKED);
        EXPECT_TRUE(save->m_btnSave.IsWindowVisible());
        EXPECT_FALSE(save->m_btnStop.IsWindowVisible());
        EXPECT_FALSE(save->m_staticStatus.IsWindowVisible());
        EXPECT_FALSE(save->m_progress.IsWindowVisible());
    }
    // The save page after a job: idle, its last status shown, the final box its own.
    void ExpectSaveEnded(CPelmarkSaveFilesDlg* save, const std::string& status, const std::string& box)
    {
        EXPECT_EQ(save->m_staticStatus.GetWindowText(), status);
        EXPECT_TRUE(save->m_staticStatus.IsWindowVisible());
        EXPECT_TRUE(save->m_btnSave.IsWindowVisible());
        EXPECT_FALSE(save->m_btnStop.IsWindowVisible());
        EXPECT_FALSE(save->m_progress.IsWindowVisible());
        EXPECT_FALSE(save->m_staticProcessing.IsWindowVisible());
        EXPECT_TRUE(save->m_editDestination.IsWindowEnabled());
        EXPECT_TRUE(save->m_checkSaveImages.IsWindowEnabled());
        EXPECT_EQ(app.m_bRunning, 0);
        ASSERT_FALSE(service.Boxes().empty());
        const auto last = service.Boxes().back();
        EXPECT_EQ(last.text, box);
        EXPECT_EQ(last.owner, save);
        EXPECT_EQ(last.caption, kCaption);
        EXPECT_EQ(last.type, ui::MB_OK | ui::MB_ICONINFORMATION);
    }

    // The one name in folder that is not in before; "" when there is not
    // exactly one.
    static std::string AddedName(const fs::path& folder, const std::set<std::string>& before)
    {
        std::vector<std::string> added;
        for (const std::string& name : Names(folder))
            if (!before.count(name))
                added.push_back(name);
        EXPECT_EQ(added.size(), 1u);
        return added.size() == 1 ? added[0] : std::string();
    }

    // The one output folder below folder that is not in before, by the source name its name starts with.
    static fs::path NewFolder(const fs::path& folder, const std::set<std::string>& before, const std::regex& form,
                              const std::string& upperName)
    {
        const std::string added = AddedName(folder, before);
        if (added.empty())
            return {};
        std::smatch parts;
        EXPECT_TRUE(std::regex_match(added, parts, form)) << added;
        EXPECT_EQ(parts[1].str(), upperName);
        return folder / added;
    }

    // A preview page whose run has ended well: done, a thumbnail per
    // picture, and the recovered text in order in the pane (Standard) or the
    // log ending in done (Advanced).
    void ExpectPreviewDone(CPelmarkFilePreviewDlg* preview, const fs::path& source, bool advanced,
                           std::size_t pictures = 4)
    {
        SCOPED_TRACE((advanced ? "Advanced preview of " : "Standard preview of ") + source.filename().string());
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(JobsEnd(preview));
        EXPECT_EQ(preview->m_staticStatus.GetWindowText(), kPreviewDone);
        EXPECT_EQ(Labels(preview), testing_support::NumberedImageLabels(pictures));
        if (advanced) {
            EXPECT_EQ(testing_support::ListColumn(preview->m_listLog).back(), kPreviewDone);
        } else {
            EXPECT_TRUE(WordsInOrder(testing_support::ReadTextLines(ExpectedText(source)),
                                     testing_support::PaneText(preview->m_browser.GetView())));
        }
    }

    // Save page of one file: saved into the destination, the job ended
    // well with its own box; returns the one output folder it added, named
    // after upperName.
    fs::path SaveSingle(CPelmarkSaveFilesDlg* save, const std::string& upperName)
    {
        const std::set<std::string> before = Names(destination);
        service.ClearBoxes();
        SaveInto(save, destination);
        ExpectSaveEnded(save, kSaveDone, kSingleSaved);
        return NewFolder(destination, before, kSingleFolder, upperName);
    }

    // An output folder of one file saved with its pictures: the saved file
    // (output.html, or the rebuilt package under the source's name) holding
    // the source's text, and the pictures.
    static void ExpectSavedWithPictures(const fs::path& output, const std::string& saved, const fs::path& source,
                                        const std::set<std::string>& pictures = kDefaultPictures)
    {
        SCOPED_TRACE("saved into " + output.filename().string());
        EXPECT_EQ(Names(output), (std::set<std::string>{saved, "Images"}));
        EXPECT_EQ(Names(output / "Images"), pictures);
        EXPECT_GE(Recall(saved == "output.html" ? "html" : "package", output / saved, ExpectedText(source)), 0.95);
    }

    // The output folders of a list's save, by the upper-cased source name
    // each begins with.
    static std::map<std::string, std::vector<fs::path>> ListFolders(const fs::path& folder)
    {
        std::map<std::string, std::vector<fs::path>> folders;
        for (const std::string& name : Names(folder)) {
            std::smatch parts;
            if (std::regex_match(name, parts, kListFolder))
                folders[parts[1].str()].push_back(folder / name);
            else
                ADD_FAILURE() << "not a list's output folder: " << name;
        }
        return folders;
    }

    static bool WorkFolderExists() { return fs::exists(fs::path(WorkFolder::PrivateRoot()) / WorkFolder::kName); }

    fs::path destination;
};

} // namespace

TEST_F(WizardFlow, OneFileInStandardModeFromTheMainPageToItsSavedPreviewAndASecondRun)
{
    const fs::path first = MakeSource("Damaged", "Quarterly report.docm", 21);
    const fs::path second = MakeSource("Other", "Minutes.docm", 22,
                                       {"--streamed", "--damage", "cut-directory", "--pictures", "png:1,jpeg:1"});

    CPelmarkRecoveryModeDlg* mode = StartWithFile(first);
    ASSERT_EQ(service.fileRequests.size(), 1u);
    EXPECT_EQ(service.fileRequests[0].owner, main.get());
    EXPECT_FALSE(service.fileRequests[0].multiSelect);
    EXPECT_EQ(app.m_strSelectedFile, first.string());
    ChooseMode(mode, false);
    CPelmarkFilePreviewDlg* preview = mode->m_pFilePreviewDlg;
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(PagesShown(), Pages{"preview"});

    // The preview: the recovered text in the pane, a thumbnail per picture.
    ASSERT_NO_FATAL_FAILURE(ExpectPreviewDone(preview, first, false));
    EXPECT_TRUE(preview->m_btnNext.IsWindowVisible());
    EXPECT_FALSE(preview->m_btnStop.IsWindowVisible());
    EXPECT_TRUE(service.Boxes().empty());

    // The save page: Save writes output.html and the pictures into a new folder.
    Click(preview->m_btnNext);
    EXPECT_EQ(PagesShown(), Pages{"save"});
    CPelmarkSaveFilesDlg* save = preview->m_pSaveFilesDlg;
    ExpectFreshSavePage(save);
    EXPECT_TRUE(service.Boxes().empty());
    const fs::path firstOutput = SaveSingle(save, "QUARTERLY REPORT.DOCM");
    EXPECT_EQ(service.Texts(), std::vector<std::string>{kSingleSaved});
    ExpectSavedWithPictures(firstOutput, "output.html", first);
    EXPECT_FALSE(WorkFolderExists());

    // Back: the preview as the user left it; its Next makes a new save page.
    Click(save->m_btnBack);
    EXPECT_FALSE(save->IsWindow());
    EXPECT_EQ(PagesShown(), Pages{"preview"});
    ASSERT_NO_FATAL_FAILURE(ExpectPreviewDone(preview, first, false));
    Click(preview->m_btnNext);
    EXPECT_EQ(PagesShown(), Pages{"save"});
    save = preview->m_pSaveFilesDlg;
    ExpectFreshSavePage(save);

    // Home, and a second run on another file.
    Click(save->m_btnHome);
    EXPECT_EQ(PagesShown(), Pages{"main"});
    preview = PreviewFor(second, false);
    ASSERT_NO_FATAL_FAILURE(ExpectPreviewDone(preview, second, false, 2));
    Click(preview->m_btnNext);
    save = preview->m_pSaveFilesDlg;
    ExpectFreshSavePage(save);
    const fs::path secondOutput = SaveSingle(save, "MINUTES.DOCM");
    ExpectSavedWithPictures(secondOutput, "output.html", second, {"image1.png", "image2.jpeg"});
    // The first run's output is as it was.
    ExpectSavedWithPictures(firstOutput, "output.html", first);
}

TEST_F(WizardFlow, OneFileInAdvancedModeSavesARebuiltPackageThatOpens)
{
    const fs::path source = MakeSource("Damaged", "Board memo.docm", 31,
                                       {"--streamed", "--damage", "cut-and-truncate"});
    // Standard first; Back to the recovery-mode page, where the user changes
    // the mode: a new preview page without the pane.
    CPelmarkFilePreviewDlg* preview = PreviewFor(source, false);
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(JobsEnd(preview));
    CPelmarkRecoveryModeDlg* mode = main->m_pRecoveryModeDlg;
    Click(preview->m_btnBack);
    EXPECT_EQ(PagesShown(), Pages{"mode"});
    ChooseMode(mode, true);
    preview = mode->m_pFilePreviewDlg;
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(PagesShown(), Pages{"preview"});
    EXPECT_EQ(preview->m_browser.GetView(), nullptr);
    ASSERT_TRUE(JobsEnd(preview));

    std::vector<std::string> log{"Recovery process starts...", "Recovering images from file..."};
    for (const std::string& line : testing_support::NumberedImageLabels(4, " recovered..."))
        log.push_back(line);
    log.push_back(kPreviewDone);
    EXPECT_EQ(testing_support::ListColumn(preview->m_listLog), log);
    EXPECT_EQ(Labels(preview), testing_support::NumberedImageLabels(4));
    EXPECT_EQ(preview->m_staticStatus.GetWindowText(), kPreviewDone);

    // Pictures unticked: the folder holds the rebuilt package alone, under
    // the source's own name.
    Click(preview->m_btnNext);
    CPelmarkSaveFilesDlg* save = preview->m_pSaveFilesDlg;
    ExpectFreshSavePage(save);
    Click(save->m_checkSaveImages);
    EXPECT_EQ(save->m_checkSaveImages.GetCheck(), ui::BST_UNCHECKED);
    // The destination chosen in the folder browser this time.
    service.folderAnswers.push_back(destination.string());
    Click(*save->GetDlgItem(IDC_BUTTON_BROWSE_FOLDER));
    EXPECT_EQ(save->m_editDestination.GetWindowText(), destination.string());
    Click(save->m_btnSave);
    ASSERT_TRUE(JobsEnd(save));
    ExpectSaveEnded(save, kSaveDone, kSingleSaved);
    const fs::path output = NewFolder(destination, {}, kSingleFolder, "BOARD MEMO.DOCM");
    EXPECT_EQ(Names(output), std::set<std::string>{"Board memo.docm"});
    EXPECT_GE(Recall("package", output / "Board memo.docm", ExpectedText(source)), 0.95);

    // Saved again from the same page with the pictures ticked: a second
    // folder; the first is not written over.
    Click(save->m_checkSaveImages);
    const fs::path again = SaveSingle(save, "BOARD MEMO.DOCM");
    ExpectSavedWithPictures(again, "Board memo.docm", source);
    EXPECT_EQ(Names(output), std::set<std::string>{"Board memo.docm"});
    EXPECT_FALSE(WorkFolderExists());
}

TEST_F(WizardFlow, AListBuiltByPickingAndSearchingIsSavedOneFolderPerEntry)
{
    const fs::path sales = MakeSource("Sales", "Report.docm", 41);
    const fs::path audit = MakeSource("Audit", "Report.docm", 42);
    const fs::path broken = MakeSource("Old", "Broken.docm", 43, {"--damage", "lose-body"});
    const fs::path minutes = MakeSource("Archive/2023", "Minutes.docm", 44,
                                        {"--streamed", "--damage", "cut-directory"});
    const fs::path budget = MakeSource("Archive/2024/Q1", "Budget.DOCM", 45);
    testing_support::WriteFileBytes(base / "Archive/notes.txt", "not a package");

    ChooseMode(StartWithList(), false);
    CPelmarkAddMultipleFilesDlg* add = main->m_pRecoveryModeDlg->m_pAddMultipleFilesDlg;
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(PagesShown(), Pages{"add files"});

    // Two "Report.docm" from different folders and one whose body is lost,
    // picked together; then a folder tree searched.
    service.openFileAnswers.push_back({sales.string(), audit.string(), broken.string()});
    Click(add->m_btnAddFiles);
    ASSERT_TRUE(JobsEnd(add));
    service.folderAnswers.push_back((base / "Archive").string());
    Click(add->m_btnSearchFiles);
    ASSERT_TRUE(JobsEnd(add));
    EXPECT_TRUE(service.Boxes().empty());
    std::vector<std::string> rows = testing_support::ListColumn(add->m_listFiles);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3),
              (std::vector<std::string>{sales.string(), audit.string(), broken.string()}));
    EXPECT_EQ(std::set<std::string>(rows.begin() + 3, rows.end()),
              (std::set<std::string>{minutes.string(), budget.string()}));
    EXPECT_TRUE(add->m_staticFileCount.IsWindowVisible());
    EXPECT_EQ(add->m_staticFileCount.GetWindowText(), "5");

    Click(add->m_btnNext);
    EXPECT_EQ(PagesShown(), Pages{"save"});
    CPelmarkSaveFilesDlg* save = add->m_pSaveFilesDlg;
    ExpectFreshSavePage(save);
    SaveInto(save, destination);
    ExpectSaveEnded(save, "Recovered 4 of 5 file(s). Not recovered: Broken.docm",
                    "Recovered 4 of 5 file(s).\nThese file(s) could not be recovered:\n" + broken.string());
    EXPECT_EQ(service.Boxes().size(), 1u);

    // One folder per entry: the two Report.docm apart, each with its own text.
    std::map<std::string, std::vector<fs::path>> folders = ListFolders(destination);
    ASSERT_EQ(folders["REPORT.DOCM"].size(), 2u);
    ASSERT_EQ(folders["MINUTES.DOCM"].size(), 1u);
    ASSERT_EQ(folders["BUDGET.DOCM"].size(), 1u);
    ASSERT_EQ(folders["BROKEN.DOCM"].size(), 1u);
    EXPECT_EQ(folders.size(), 4u);
    std::set<fs::path> matched;
    for (const fs::path& folder : folders["REPORT.DOCM"]) {
        EXPECT_EQ(Names(folder), (std::set<std::string>{"output.html", "Images"}));
        EXPECT_EQ(Names(folder / "Images"), kDefaultPictures);
        for (const fs::path& source : {sales, audit})
            if (Recall("html", folder / "output.html", ExpectedText(source)) >= 0.95)
                matched.insert(source);
    }
    EXPECT_EQ(matched, (std::set<fs::path>{sales, audit}));
    EXPECT_GE(Recall("html", folders["MINUTES.DOCM"][0] / "output.html", ExpectedText(minutes)), 0.95);
    EXPECT_GE(Recall("html", folders["BUDGET.DOCM"][0] / "output.html", ExpectedText(budget)), 0.95);
    EXPECT_FALSE(Names(folders["BROKEN.DOCM"][0]).count("output.html"));
    EXPECT_FALSE(WorkFolderExists());

    // Back to the list as it was, a new save page, and a save that the user
    // stops while the first entry is processed: no later entry gets a folder.
    Click(save->m_btnBack);
    EXPECT_EQ(PagesShown(), Pages{"add files"});
    EXPECT_EQ(testing_support::ListColumn(add->m_listFiles), rows);
    Click(add->m_btnNext);
    save = add->m_pSaveFilesDlg;
    ExpectFreshSavePage(save);
    const fs::path stopped = base / "Stopped";
    fs::create_directories(stopped);
    service.ClearBoxes();
    const std::string firstProcessing = "Please wait while " + rows[0] + " is processing....";
    StartSave(save, stopped, [&] { return save->m_staticProcessing.GetWindowText() == firstProcessing; });
    service.QueueAnswer(ui::IDYES);
    Click(save->m_btnStop);
    ASSERT_TRUE(JobsEnd(save));
    const std::vector<std::string> texts = service.Texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], kStopQuestion);
    // The entry Stop cut short is neither recovered nor called unrecoverable:
    // the box names it, and where what was saved of it is, if anything (the
    // Stop may come before or after its pictures were unpacked). The user is
    // told the run was stopped.
    const std::set<std::string> made = Names(stopped);
    ASSERT_LE(made.size(), 1u);
    const std::string savedOfIt = made.empty() ? std::string("Nothing of it was saved.")
                                               : "What was saved of it is incomplete, in:\n" +
                                                     (stopped / *made.begin()).string();
    EXPECT_EQ(texts[1], "Recovered 0 of 5 file(s).\nStop cut this file short:\n" + rows[0] + "\n" + savedOfIt +
                            "\nThe recovery was stopped before every file was done.");
    EXPECT_EQ(save->m_staticStatus.GetWindowText(), "Recovered 0 of 5 file(s). Cut short: Report.docm Stopped.");
    if (!made.empty()) {
        EXPECT_EQ(made.begin()->rfind("REPORT.DOCM", 0), 0u) << *made.begin();
        EXPECT_FALSE(Names(stopped / *made.begin()).count("output.html")) << "nothing passes for its recovery";
    }
    EXPECT_TRUE(save->m_btnSave.IsWindowVisible());
    EXPECT_EQ(app.m_bRunning, 0);
    EXPECT_FALSE(WorkFolderExists());
}

// The jobs keep their own files in the work folder beside the folder a
// damaged file is unpacked into: the template package "Sample.Docm" (a name
// a user's own document may well have), the template's folders, the rebuild
// folder, the wait and message pages. A file named like any of them is
// recovered like any other on all four roads, and saved under its own name.
TEST_F(WizardFlow, AFileNamedLikeTheJobsOwnFilesIsRecoveredOnEveryRoad)
{
    // The main page takes a path with ".docm" in it: the other names lie in
    // a folder that has it.
    const std::vector<std::pair<std::string, std::string>> sources{
        {"Damaged", "Sample.Docm"}, {"Damaged", "sample.docm"},     {"Letters.docm files", "Sample docm"},
        {"Letters.docm files", "Sample Docm"}, {"Letters.docm files", "Rec_Docm"}, {"Letters.docm files", "temp.mht"},
    };
    int seed = 90;
    for (const auto& [folder, name] : sources) {
        SCOPED_TRACE(name);
        const fs::path source = MakeSource(folder, name, ++seed);
        const std::string upperName = savejobs::UpperCaseAscii(name);
        for (bool advanced : {false, true}) {
            SCOPED_TRACE(advanced ? "Advanced" : "Standard");
            CPelmarkFilePreviewDlg* preview = PreviewFor(source, advanced);
            ASSERT_NO_FATAL_FAILURE(ExpectPreviewDone(preview, source, advanced));
            EXPECT_TRUE(PumpUntil([&] { return !WorkFolderExists(); }));

            Click(preview->m_btnNext);
            CPelmarkSaveFilesDlg* save = preview->m_pSaveFilesDlg;
            const fs::path output = SaveSingle(save, upperName);
            ExpectSavedWithPictures(output, advanced ? name : "output.html", source);
            EXPECT_FALSE(WorkFolderExists());
            Click(save->m_btnHome);
        }
    }

    // The message page of a run that could read nothing: a file named like
    // it, replaced by a folder once the main page had taken it.
    const fs::path unreadable = MakeSource("Letters.docm files", "tmpWord.htm", 99);
    CPelmarkRecoveryModeDlg* mode = StartWithFile(unreadable);
    fs::remove(unreadable);
    fs::create_directories(unreadable);
    ChooseMode(mode, false);
    CPelmarkFilePreviewDlg* preview = mode->m_pFilePreviewDlg;
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(JobsEnd(preview));
    EXPECT_EQ(preview->m_staticStatus.GetWindowText(), "Repairing process aborted.");
    const std::string message = "Repairing process aborted, please again start recovery process to recover data.";
    EXPECT_TRUE(PumpUntil([&] { return testing_support::PaneText(preview->m_browser.GetView()) == message; }))
        << testing_support::PaneText(preview->m_browser.GetView());
    Click(preview->m_btnHome);
    EXPECT_FALSE(WorkFolderExists());
}

// made, an output folder's name of form for a source whose name is as long
// as a name can be: it fits the limit, keeps the stamp and the source's
// extension, and holds as much of the start of the source's stem as the
// stamp leaves room for, never part of a character (a letter without its
// marks, a piece of a UTF-8 sequence).
void ExpectShortened(const std::string& made, const std::regex& form, const std::string& sourceName)
{
    SCOPED_TRACE(made);
    EXPECT_LE(made.size(), 255u);
    EXPECT_GE(made.size(), 255u - 12u) << "no more cut than the stamp needs";
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(made, parts, form));
    const std::string kept = parts[1].str();
    const std::string stem = savejobs::UpperCaseAscii(sourceName.substr(0, sourceName.size() - 5));
    ASSERT_TRUE(kept.ends_with(".DOCM"));
    const std::string keptStem = kept.substr(0, kept.size() - 5);
    ASSERT_TRUE(stem.starts_with(keptStem));
    ASSERT_LT(keptStem.size(), stem.size());
    EXPECT_NE(static_cast<unsigned char>(stem[keptStem.size()]) & 0xC0, 0x80) << "a UTF-8 sequence was split";
    const QString next = QString::fromUtf8(stem.substr(keptStem.size(), 4).c_str());
    const QChar::Category category = QChar::category(next.toUcs4().value(0));
    EXPECT_TRUE(category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining)
        << "a letter lost its mark";
}

// A name of exactly 255 bytes, as long as a name can be: piece repeated
// (a character at a time), then padded with "_" and ended with ".docm".
std::string LongestName(const std::string& piece)
{
    const QList<uint> characters = QString::fromUtf8(piece.c_str()).toUcs4();
    std::string stem;
    for (std::size_t i = 0;; ++i) {
        const char32_t character = characters[static_cast<qsizetype>(i) % characters.size()];
        const std::string next = QString::fromUcs4(&character, 1).toStdString();
        if (stem.size() + next.size() > 250)
            break;
        stem += next;
    }
    return stem + std::string(250 - stem.size(), '_') + ".docm";
}

// A file whose name is as long as a file system takes (255 bytes), in ASCII
// and in a script of several bytes a character whose letters carry marks:
// it is previewed and saved in both modes, alone and in a list. The output
// folders' names, which add the time stamp, lose the end of the name's stem.
TEST_F(WizardFlow, AFileWhoseNameIsAsLongAsANameCanBeIsPreviewedAndSaved)
{
    const std::vector<std::string> names{
        LongestName("Quarterly report of the regional sales office, "),
        LongestName("\xE0\xA4\xA4\xE0\xA5\x8D\xE0\xA4\xB0\xE0\xA5\x88\xE0\xA4\xAE\xE0\xA4\xBE\xE0\xA4\xB8\xE0\xA4\xBF"
                    "\xE0\xA4\x95 \xE0\xA4\xB0\xE0\xA4\xBF\xE0\xA4\xAA\xE0\xA5\x8B\xE0\xA4\xB0\xE0\xA5\x8D\xE0\xA4"
                    "\x9F "), // a quarterly report, in Hindi
    };
    std::vector<fs::path> sources;
    int seed = 120;
    for (const std::string& name : names) {
        ASSERT_EQ(name.size(), 255u);
        sources.push_back(MakeSource("Long names.docm", name, ++seed));
        SCOPED_TRACE(name);
        for (bool advanced : {false, true}) {
            SCOPED_TRACE(advanced ? "Advanced" : "Standard");
            CPelmarkFilePreviewDlg* preview = PreviewFor(sources.back(), advanced);
            ASSERT_NO_FATAL_FAILURE(ExpectPreviewDone(preview, sources.back(), advanced));

            Click(preview->m_btnNext);
            CPelmarkSaveFilesDlg* save = preview->m_pSaveFilesDlg;
            const std::set<std::string> before = Names(destination);
            service.ClearBoxes();
            SaveInto(save, destination);
            ExpectSaveEnded(save, kSaveDone, kSingleSaved);
            const std::string made = AddedName(destination, before);
            ExpectShortened(made, kSingleFolder, name);
            // The rebuilt package keeps the whole name: it fits on its own.
            ExpectSavedWithPictures(destination / made, advanced ? name : "output.html", sources.back());
            EXPECT_FALSE(WorkFolderExists());
            Click(save->m_btnHome);
        }
    }

    // Both in one list.
    const fs::path lists = base / "Lists";
    fs::create_directories(lists);
    ChooseMode(StartWithList(), false);
    CPelmarkAddMultipleFilesDlg* add = main->m_pRecoveryModeDlg->m_pAddMultipleFilesDlg;
    ASSERT_NE(add, nullptr);
    service.openFileAnswers.push_back({sources[0].string(), sources[1].string()});
    Click(add->m_btnAddFiles);
    ASSERT_TRUE(JobsEnd(add));
    Click(add->m_btnNext);
    CPelmarkSaveFilesDlg* save = add->m_pSaveFilesDlg;
    service.ClearBoxes();
    SaveInto(save, lists);
    ExpectSaveEnded(save, kSaveDone, "Recovery for selected Docm file(s) has been completed successfully.");
    const std::set<std::string> made = Names(lists);
    ASSERT_EQ(made.size(), 2u);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Told apart by their first words.
        const std::string start = savejobs::UpperCaseAscii(names[i].substr(0, 40));
        const auto found = std::find_if(made.begin(), made.end(),
                                        [&](const std::string& folder) { return folder.starts_with(start); });
        ASSERT_NE(found, made.end());
        ExpectShortened(*found, kListFolder, names[i]);
        ExpectSavedWithPictures(lists / *found, "output.html", sources[i]);
    }
    EXPECT_FALSE(WorkFolderExists());
}

// A list whose second document is long enough to be caught at work: the
// user stops the save while the engine reads it and answers Yes. That file
// is not counted as recovered: the box names it and the folder that holds
// what was saved of it, a page that says in its name that it is incomplete;
// the file before it is recovered, the one after it never starts.
TEST_F(WizardFlow, StopDuringAListSaveNamesTheFileItCutShort)
{
    const fs::path first = MakeSource("Reports", "Report.docm", 131);
    const fs::path longOne = MakeSource("Reports", "Annual Report.docm", 132,
                                        {"--paragraphs", "20000", "--damage", "cut-and-truncate"});
    const fs::path last = MakeSource("Reports", "Minutes.docm", 133);
    ChooseMode(StartWithList(), false);
    CPelmarkAddMultipleFilesDlg* add = main->m_pRecoveryModeDlg->m_pAddMultipleFilesDlg;
    ASSERT_NE(add, nullptr);
    service.openFileAnswers.push_back({first.string(), longOne.string(), last.string()});
    Click(add->m_btnAddFiles);
    ASSERT_TRUE(JobsEnd(add));
    Click(add->m_btnNext);
    CPelmarkSaveFilesDlg* save = add->m_pSaveFilesDlg;
    ExpectFreshSavePage(save);

    service.ClearBoxes();
    const std::string longProcessing = "Please wait while " + longOne.string() + " is processing....";
    StartSave(save, destination, [&] {
        return save->m_staticProcessing.GetWindowText() == longProcessing &&
               save->m_staticStatus.GetWindowText() == "Scanning....(1/6)";
    });
    service.QueueAnswer(ui::IDYES);
    Click(save->m_btnStop);
    ASSERT_TRUE(JobsEnd(save));

    std::map<std::string, std::vector<fs::path>> folders = ListFolders(destination);
    ASSERT_EQ(folders["ANNUAL REPORT.DOCM"].size(), 1u);
    const fs::path cut = folders["ANNUAL REPORT.DOCM"][0];
    ExpectSaveEnded(save, "Recovered 1 of 3 file(s). Cut short: Annual Report.docm Stopped.",
                    "Recovered 1 of 3 file(s).\nStop cut this file short:\n" + longOne.string() +
                        "\nWhat was saved of it is incomplete, in:\n" + cut.string() +
                        "\nThe recovery was stopped before every file was done.");
    EXPECT_EQ(service.Texts().front(), kStopQuestion);
    EXPECT_EQ(Names(cut), (std::set<std::string>{"output (incomplete).html", "Images"}));
    EXPECT_LT(Recall("html", cut / "output (incomplete).html", ExpectedText(longOne)), 0.5);
    ASSERT_EQ(folders["REPORT.DOCM"].size(), 1u);
    ExpectSavedWithPictures(folders["REPORT.DOCM"][0], "output.html", first);
    EXPECT_EQ(folders.size(), 2u) << "the file after it never started";
    EXPECT_FALSE(WorkFolderExists());
}

// A file named by one letter with 120 accents (246 bytes): the single
// save's stamp leaves room for the letter and 111 of them (fewer where the
// name gets a number), so its output folder carries the letter and as many
// whole accents as fit, in both modes; the work folder unpacks it under its
// whole name, and the rebuilt package keeps it too.
TEST_F(WizardFlow, AFileNamedByOneLetterWithManyAccentsIsSavedUnderItsLetter)
{
    std::string stem = "a";
    for (int i = 0; i < 120; ++i)
        stem += "\xCC\x81"; // a combining acute accent
    const std::string name = stem + ".docm";
    ASSERT_EQ(name.size(), 246u);
    const fs::path source = MakeSource("Accents.docm files", name, 141);
    const fs::path work = fs::path(WorkFolder::PrivateRoot()) / WorkFolder::kName;
    for (bool advanced : {false, true}) {
        SCOPED_TRACE(advanced ? "Advanced" : "Standard");
        CPelmarkFilePreviewDlg* preview = PreviewFor(source, advanced);
        ASSERT_NO_FATAL_FAILURE(ExpectPreviewDone(preview, source, advanced));
        Click(preview->m_btnNext);
        CPelmarkSaveFilesDlg* save = preview->m_pSaveFilesDlg;
        const std::set<std::string> before = Names(destination);
        service.ClearBoxes();
        StartSave(save, destination, [&] { return Names(work).count(name) == 1; });
        ASSERT_TRUE(JobsEnd(save));
        ExpectSaveEnded(save, kSaveDone, kSingleSaved);
        const std::string made = AddedName(destination, before);
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(made, parts, kSingleFolder)) << made;
        const std::string kept = parts[1].str();
        ASSERT_GE(kept.size(), 1u + 2u + 5u);
        const std::size_t accents = (kept.size() - 1 - 5) / 2;
        EXPECT_EQ(kept, savejobs::UpperCaseAscii(stem.substr(0, 1 + 2 * accents) + ".docm"));
        EXPECT_GT(made.size() + 2, 255u) << "one more accent would have fitted";
        if (parts[2].str().empty()) {
            EXPECT_EQ(accents, 111u);
        }
        ExpectSavedWithPictures(destination / made, advanced ? name : "output.html", source);
        EXPECT_FALSE(WorkFolderExists());
        Click(save->m_btnHome);
    }
}

TEST_F(WizardFlow, PagesAreNotLeftWhileTheirJobRunsAndTheWorkFolderGoesWithThem)
{
    // Enough pictures for the jobs to be caught at work.
    const fs::path manual = MakeSource("Damaged", "Manual.docm", 51,
                                       {"--pictures", "png:30,jpeg:30", "--picture-size", "400x300", "--damage",
                                        "cut-and-truncate"});
    const fs::path small = MakeSource("Damaged", "Note.docm", 52);

    // The preview page while its job makes thumbnails: Back, Home, Close and
    // the top close are refused, and the page stays with its work folder.
    CPelmarkFilePreviewDlg* preview = PreviewFor(manual, false);
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(StepUntil([&] { return preview->m_listImages.GetItemCount() >= 1; }));
    EXPECT_FALSE(preview->m_btnNext.IsWindowVisible());
    Click(preview->m_btnBack);
    Click(preview->m_btnHome);
    Click(preview->m_btnClose);
    Click(preview->m_btnCloseTop);
    EXPECT_EQ(service.Texts(), std::vector<std::string>(4, kRefusal));
    EXPECT_EQ(PagesShown(), Pages{"preview"});
    EXPECT_FALSE(ui::MessageLoop::IsQuitPosted());
    EXPECT_TRUE(WorkFolderExists());
    ASSERT_TRUE(JobsEnd(preview));
    EXPECT_EQ(preview->m_staticStatus.GetWindowText(), kPreviewDone);
    EXPECT_EQ(Labels(preview), testing_support::NumberedImageLabels(60));
    EXPECT_TRUE(PumpUntil([&] { return !WorkFolderExists(); })) << "emptied once the pane has the preview";

    // The work folder is emptied as pages open and as they are left.
    FillWorkFolder();
    Click(preview->m_btnNext);
    EXPECT_FALSE(WorkFolderExists()) << "the save page empties it as it opens";
    CPelmarkSaveFilesDlg* save = preview->m_pSaveFilesDlg;
    FillWorkFolder();
    Click(save->m_btnBack);
    EXPECT_FALSE(WorkFolderExists()) << "Back empties it";
    Click(preview->m_btnNext);
    save = preview->m_pSaveFilesDlg;

    // The save page while its job runs: Back, Home, Close and the folder
    // browser are refused.
    service.ClearBoxes();
    StartSave(save, destination, [&] { return save->m_btnStop.IsWindowVisible(); });
    Click(save->m_btnBack);
    Click(save->m_btnHome);
    Click(save->m_btnClose);
    Click(*save->GetDlgItem(IDC_BUTTON_BROWSE_FOLDER));
    EXPECT_EQ(service.Texts(), std::vector<std::string>(4, kRefusal));
    EXPECT_TRUE(service.folderRequests.empty());
    EXPECT_EQ(PagesShown(), Pages{"save"});
    ASSERT_TRUE(JobsEnd(save));
    ExpectSaveEnded(save, kSaveDone, kSingleSaved);

    FillWorkFolder();
    Click(save->m_btnHome);
    EXPECT_EQ(PagesShown(), Pages{"main"});
    EXPECT_FALSE(WorkFolderExists()) << "Home empties it";

    // A list: while the add job's duplicate box is open, the page is not
    // left and no second job starts.
    FillWorkFolder();
    CPelmarkRecoveryModeDlg* mode = StartWithList();
    EXPECT_FALSE(WorkFolderExists()) << "the recovery-mode page empties it as it opens";
    ChooseMode(mode, true);
    CPelmarkAddMultipleFilesDlg* add = mode->m_pAddMultipleFilesDlg;
    ASSERT_NE(add, nullptr);
    service.ClearBoxes();
    service.onMessageBox = [&](ui::MessageBoxRequest& box) {
        if (box.text.ends_with("already exist in the list.")) {
            Click(add->m_btnBack);
            Click(add->m_btnHome);
            Click(add->m_btnClose);
            Click(add->m_btnAddFiles);
            Click(add->m_btnRemoveAll);
        }
        return ui::IDOK;
    };
    service.openFileAnswers.push_back({small.string(), manual.string(), small.string()});
    Click(add->m_btnAddFiles);
    ASSERT_TRUE(JobsEnd(add));
    service.onMessageBox = nullptr;
    EXPECT_EQ(service.Texts(), (std::vector<std::string>{small.string() + "already exist in the list.", kRefusal,
                                                        kRefusal, kRefusal, kRefusal, kRefusal}));
    EXPECT_EQ(testing_support::ListColumn(add->m_listFiles), (std::vector<std::string>{small.string(), manual.string()}));
    EXPECT_EQ(PagesShown(), Pages{"add files"});

    // The list's save page while its job runs; then home, and a fresh flow.
    Click(add->m_btnNext);
    save = add->m_pSaveFilesDlg;
    service.ClearBoxes();
    StartSave(save, destination, [&] { return save->m_btnStop.IsWindowVisible(); });
    Click(save->m_btnHome);
    Click(save->m_btnCloseTop);
    EXPECT_EQ(service.Texts(), std::vector<std::string>(2, kRefusal));
    ASSERT_TRUE(JobsEnd(save));
    ExpectSaveEnded(save, kSaveDone, "Recovery for selected Docm file(s) has been completed successfully.");
    Click(save->m_btnHome);
    EXPECT_EQ(PagesShown(), Pages{"main"});

    preview = PreviewFor(small, true);
    ASSERT_NO_FATAL_FAILURE(ExpectPreviewDone(preview, small, true));

    // Close on a later page empties the work folder before the program ends.
    FillWorkFolder();
    service.QueueAnswer(ui::IDNO);
    Click(preview->m_btnClose);
    EXPECT_TRUE(WorkFolderExists()) << "answered No: nothing happens";
    EXPECT_FALSE(ui::MessageLoop::IsQuitPosted());
    service.QueueAnswer(ui::IDYES);
    Click(preview->m_btnClose);
    EXPECT_FALSE(WorkFolderExists());
    EXPECT_TRUE(ui::MessageLoop::IsQuitPosted());
}

// The wizard stays where the user sees it: each page opens where the page
// before it stood, whichever way the user goes (Next, Back, Home, a new
// round), and once the user has dragged a page, where it was dragged to.
TEST_F(WizardFlow, EachPageOpensWhereThePageBeforeItStood)
{
    const fs::path listed = base / "Report.docm";
    testing_support::WriteFileBytes(listed, "PK");
    // The one page on the screen, by name, and where its window stands.
    using Place = std::pair<std::string, QPoint>;
    std::vector<Place> seen, expected;
    const auto look = [&](const QPoint& where) {
        const Pages pages = PagesShown();
        ui::Dialog* page = ui::Dialog::GetActiveDialog();
        ASSERT_EQ(pages.size(), 1u);
        ASSERT_NE(page, nullptr);
        seen.emplace_back(pages.front(), page->GetSafeHwnd()->pos());
        expected.emplace_back(pages.front(), where);
    };
    // Where a drag by offset leaves the page on the screen.
    const auto drag = [](const QPoint& offset) {
        QWidget* window = ui::Dialog::GetActiveDialog()->GetSafeHwnd();
        window->move(window->pos() + offset);
        return window->pos();
    };
    QPoint place = main->GetSafeHwnd()->pos();

    CPelmarkRecoveryModeDlg* mode = StartWithList();
    look(place);
    ChooseMode(mode, false);
    CPelmarkAddMultipleFilesDlg* add = mode->m_pAddMultipleFilesDlg;
    ASSERT_NE(add, nullptr);
    look(place);
    service.openFileAnswers.push_back({listed.string()});
    Click(add->m_btnAddFiles);
    ASSERT_TRUE(JobsEnd(add));
    Click(add->m_btnNext);
    look(place);
    Click(add->m_pSaveFilesDlg->m_btnBack);
    look(place);
    Click(add->m_btnNext);
    look(place);
    Click(add->m_pSaveFilesDlg->m_btnHome);
    look(place);
    Click(main->m_btnNext);
    look(place);
    Click(main->m_pRecoveryModeDlg->m_btnBack);
    look(place);

    place = drag({120, -40});
    Click(main->m_btnNext);
    look(place);
    mode = main->m_pRecoveryModeDlg;
    ChooseMode(mode, false);
    add = mode->m_pAddMultipleFilesDlg;
    ASSERT_NE(add, nullptr);
    look(place);
    place = drag({-35, 60});
    Click(add->m_btnBack);
    look(place);
    Click(mode->m_btnNext);
    add = mode->m_pAddMultipleFilesDlg;
    ASSERT_NE(add, nullptr);
    look(place);
    place = drag({7, 9});
    Click(add->m_btnHome);
    look(place);
    EXPECT_EQ(seen, expected);
}

// A user who started the program in the folder of the damaged file may type
// its name alone, or a path relative to that folder, on the main page: the
// preview and the save treat it as the file it names.
TEST_F(WizardFlow, ANameTypedRelativeToTheCurrentFolderIsRecoveredAndSaved)
{
    const fs::path source = MakeSource("Work", "Report.docm", 61);
    const fs::path startedIn = fs::current_path();
    fs::current_path(base / "Work");
    struct Restore {
        fs::path folder;
        ~Restore() { fs::current_path(folder); }
    } restore{startedIn};

    for (const std::string typed : {"Report.docm", "./Report.docm"}) {
        SCOPED_TRACE(typed);
        Click(main->m_radioSingleFile);
        Type(main->m_editFilePath, typed);
        Click(main->m_btnNext);
        CPelmarkRecoveryModeDlg* mode = main->m_pRecoveryModeDlg;
        ChooseMode(mode, false);
        CPelmarkFilePreviewDlg* preview = mode->m_pFilePreviewDlg;
        ASSERT_NO_FATAL_FAILURE(ExpectPreviewDone(preview, source, false));
        Click(preview->m_btnNext);
        CPelmarkSaveFilesDlg* save = preview->m_pSaveFilesDlg;
        ExpectSavedWithPictures(SaveSingle(save, "REPORT.DOCM"), "output.html", source);
        Click(save->m_btnHome);
    }
}

// Files copied from old disks and archives often carry names in an older
// character set: bytes that are not UTF-8. Such a name is shown with U+FFFD
// and recovered under its own bytes all the way: typed on the main page as it
// is shown, through both previews to their saves, and in a list found by a
// folder search (the desktop's file dialogs cannot list such a name).
TEST_F(WizardFlow, ANameThatIsNotUtf8IsShownReplacedAndRecoveredUnderItsOwnBytes)
{
    const std::string name = "caf\xE9 r\xE9sum\xE9.docm"; // Latin-1
    const std::string upperName = "CAF\xE9 R\xE9SUM\xE9.DOCM"; // only a to z upper-cased
    const fs::path source = MakeSource("Disketten/Archiv \xC4ltere Platte", name, 71);
    ASSERT_TRUE(fs::is_regular_file(source));
    const QString shownName = QString::fromUtf8("caf\uFFFD r\uFFFDsum\uFFFD.docm");

    // Typed on the main page as it is shown (the desktop's file dialog cannot
    // list it): Next takes it back to the file's own bytes.
    Click(main->m_radioSingleFile);
    auto* edit = qobject_cast<QLineEdit*>(main->m_editFilePath.GetSafeHwnd());
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    testing_support::TypeKeys(edit, ui::ToDisplay(source.string()));
    EXPECT_TRUE(edit->text().endsWith(QStringLiteral("/Archiv \uFFFDltere Platte/") + shownName)) << edit->text().toStdString();
    Click(main->m_btnNext);
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_EQ(app.m_strSelectedFile, source.string());
    CPelmarkRecoveryModeDlg* mode = main->m_pRecoveryModeDlg;

    // Standard: the preview and a save into a folder named after the bytes.
    ChooseMode(mode, false);
    CPelmarkFilePreviewDlg* preview = mode->m_pFilePreviewDlg;
    ASSERT_NO_FATAL_FAILURE(ExpectPreviewDone(preview, source, false));
    Click(preview->m_btnNext);
    CPelmarkSaveFilesDlg* save = preview->m_pSaveFilesDlg;
    ExpectSavedWithPictures(SaveSingle(save, upperName), "output.html", source);

    // Advanced: the log of the preview, and the rebuilt package under the file's own name.
    Click(save->m_btnBack);
    Click(preview->m_btnBack);
    ChooseMode(mode, true);
    preview = mode->m_pFilePreviewDlg;
    ASSERT_NO_FATAL_FAILURE(ExpectPreviewDone(preview, source, true));
    Click(preview->m_btnNext);
    save = preview->m_pSaveFilesDlg;
    ExpectSavedWithPictures(SaveSingle(save, upperName), name, source);
    EXPECT_FALSE(WorkFolderExists());

    // A list: the same file and another, in a folder whose own name is not
    // UTF-8 either, found by a search of the folder above them (chosen in
    // the folder dialog), which walks the folders by their bytes.
    const std::string foundName = "r\xE9union \xA7 4.docm";
    const fs::path found = MakeSource("Disketten/Sitzungen \xFC" "ber 2019", foundName, 72,
                                      {"--streamed", "--damage", "cut-directory"});
    Click(save->m_btnHome);
    ChooseMode(StartWithList(), false);
    CPelmarkAddMultipleFilesDlg* add = main->m_pRecoveryModeDlg->m_pAddMultipleFilesDlg;
    ASSERT_NE(add, nullptr);
    service.ClearBoxes();
    service.folderAnswers.push_back((base / "Disketten").string());
    Click(add->m_btnSearchFiles);
    ASSERT_TRUE(JobsEnd(add));
    EXPECT_TRUE(service.Boxes().empty());
    std::vector<std::string> listed = testing_support::ListColumn(add->m_listFiles);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{source.string(), found.string()}));
    auto* rows = qobject_cast<QTreeWidget*>(add->m_listFiles.GetSafeHwnd());
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->topLevelItemCount(), 2);
    QStringList shownRows{rows->topLevelItem(0)->text(0), rows->topLevelItem(1)->text(0)};
    shownRows.sort();
    EXPECT_TRUE(shownRows[0].endsWith(QStringLiteral("/Archiv \uFFFDltere Platte/") + shownName)) << shownRows[0].toStdString();
    EXPECT_TRUE(shownRows[1].endsWith(QString::fromUtf8("/Sitzungen \uFFFDber 2019/r\uFFFDunion \uFFFD 4.docm")))
        << shownRows[1].toStdString();

    // Saved into a folder whose name is not UTF-8, typed as it is shown.
    Click(add->m_btnNext);
    save = add->m_pSaveFilesDlg;
    const fs::path listDestination = base / "Gerettet \xE4";
    fs::create_directories(listDestination);
    auto* destinationEdit = qobject_cast<QLineEdit*>(save->m_editDestination.GetSafeHwnd());
    ASSERT_NE(destinationEdit, nullptr);
    testing_support::TypeKeys(destinationEdit, ui::ToDisplay(listDestination.string()));
    EXPECT_EQ(save->Destination(), listDestination.string());
    service.ClearBoxes();
    Click(save->m_btnSave);
    ASSERT_TRUE(JobsEnd(save));
    ExpectSaveEnded(save, kSaveDone, "Recovery for selected Docm file(s) has been completed successfully.");
    std::map<std::string, std::vector<fs::path>> folders = ListFolders(listDestination);
    EXPECT_EQ(folders.size(), 2u);
    ASSERT_EQ(folders[upperName].size(), 1u);
    ASSERT_EQ(folders["R\xE9UNION \xA7 4.DOCM"].size(), 1u);
    EXPECT_GE(Recall("html", folders[upperName][0] / "output.html", ExpectedText(source)), 0.95);
    EXPECT_GE(Recall("html", folders["R\xE9UNION \xA7 4.DOCM"][0] / "output.html", ExpectedText(found)), 0.95);
    EXPECT_FALSE(WorkFolderExists());
}

// A file that was a document when it was chosen and is a named pipe when its
// job opens it (replaced in between): the jobs end as for a file that cannot
// be read, at once, instead of waiting for a writer that never comes.
TEST_F(WizardFlow, AFileReplacedByAPipeAfterItWasChosenEndsItsJobsWithoutWaiting)
{
    const fs::path source = MakeSource("Damaged", "Replaced.docm", 81);
    const fs::path kept = MakeSource("Damaged", "Kept.docm", 82);
    auto replaceByPipe = [&] {
        fs::remove(source);
        ASSERT_EQ(::mkfifo(source.c_str(), 0600), 0);
    };

    for (bool advanced : {false, true}) {
        SCOPED_TRACE(advanced ? "Advanced" : "Standard");
        fs::remove(source);
        testing_support::MakeSource(base / "Damaged", "Replaced.docm", 81);
        CPelmarkRecoveryModeDlg* mode = StartWithFile(source);
        replaceByPipe();
        ChooseMode(mode, advanced);
        CPelmarkFilePreviewDlg* preview = mode->m_pFilePreviewDlg;
        ASSERT_NE(preview, nullptr);
        ASSERT_TRUE(JobsEnd(preview)) << "the job waits on the pipe";
        EXPECT_EQ(preview->m_staticStatus.GetWindowText(), "Repairing process aborted.");
        EXPECT_TRUE(preview->m_btnNext.IsWindowVisible());
        Click(preview->m_btnHome);
    }

    // In a list: the pipe is not recovered, the other file is.
    fs::remove(source);
    testing_support::MakeSource(base / "Damaged", "Replaced.docm", 81);
    ChooseMode(StartWithList(), false);
    CPelmarkAddMultipleFilesDlg* add = main->m_pRecoveryModeDlg->m_pAddMultipleFilesDlg;
    ASSERT_NE(add, nullptr);
    service.openFileAnswers.push_back({source.string(), kept.string()});
    Click(add->m_btnAddFiles);
    ASSERT_TRUE(JobsEnd(add));
    ASSERT_EQ(testing_support::ListColumn(add->m_listFiles).size(), 2u);
    replaceByPipe();
    Click(add->m_btnNext);
    CPelmarkSaveFilesDlg* save = add->m_pSaveFilesDlg;
    service.ClearBoxes();
    SaveInto(save, destination);
    ExpectSaveEnded(save, "Recovered 1 of 2 file(s). Not recovered: Replaced.docm",
                    "Recovered 1 of 2 file(s).\nThese file(s) could not be recovered:\n" + source.string());
    std::map<std::string, std::vector<fs::path>> folders = ListFolders(destination);
    ASSERT_EQ(folders["KEPT.DOCM"].size(), 1u);
    EXPECT_GE(Recall("html", folders["KEPT.DOCM"][0] / "output.html", ExpectedText(kept)), 0.95);
}
