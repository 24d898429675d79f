// The save page and its jobs, offscreen with scripted boxes and folder
// browser: a user types or browses a destination, presses Save and finds the
// recovered documents in new output folders below it.
#include "platform/ui/FileNames.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/QtDialogService.h"
#include "platform/ui/WorkerThread.h"
#include "tests/support/DocmFixture.h"
#include "tests/wizard/support/CrampedWorkFolder.h"
#include "tests/wizard/support/FileDialogDriver.h"
#include "tests/wizard/support/FileSizeLimit.h"
#include "tests/wizard/support/RecoveredText.h"
#include "tests/wizard/support/TestPages.h"
#include "tests/wizard/support/UiTrail.h"
#include "tests/wizard/support/WizardFixture.h"
#include "wizard/PelmarkFilePreviewDlg.h"
#include "wizard/PelmarkSaveFilesDlg.h"
#include "wizard/NameLimit.h"
#include "wizard/SaveFilesJobs.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFileDialog>
#include <QImage>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;
using testing_support::ExpectedText;
using testing_support::FileSizeLimit;
using testing_support::Names;
using testing_support::PumpUntil;
using testing_support::Recall;
using testing_support::TestFramePage;

namespace {

const char* const kCaption = "Pelmark Trelvane(Full) v2.0";
const char* const kAborted = "Repairing process aborted.";
const char* const kCompleted = "Repairing process completed successfully...";
const char* const kSingleDone = "Recovery for selected file(s) has been completed successfully.";
const char* const kListDone = "Recovery for selected Docm file(s) has been completed successfully.";

// The status texts of a save step, in the order a run shows them.
const char* const kRunning = "Please wait while process is running....";
const char* const kSavingImages = "Saving images....";
const std::vector<std::string> kEngineSteps{"Scanning....(1/6)",      "Analyzing....(2/6)",
                                            "Preparing....(3/6)",     "Extracting....(4/6)",
                                            "Writing data ....(5/6)", "Verifying data ....(6/6)",
                                            "Creating output file.."};

std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const std::regex& kSingleFolder = testing_support::kSingleOutputFolder;
const std::regex& kListFolder = testing_support::kListOutputFolder;

// The page as the wizard makes it, and a look at it while its job runs: the
// first progress range a job sends reaches the page on the UI thread, where
// whileRunning runs once (the job waits meanwhile). onMessage sees every
// message first, the same way.
class ObservedSavePage : public CPelmarkSaveFilesDlg {
public:
    using CPelmarkSaveFilesDlg::CPelmarkSaveFilesDlg;
    std::function<void()> whileRunning;
    std::function<void(ui::MessageId, ui::WParam, ui::LParam)> onMessage;

protected:
    ui::LResult WindowProc(ui::MessageId message, ui::WParam wParam, ui::LParam lParam) override
    {
        if (message == WM_PROGRESS_SETRANGE && whileRunning) {
            auto look = std::move(whileRunning);
            whileRunning = nullptr;
            look();
        }
        if (onMessage)
            onMessage(message, wParam, lParam);
        return CPelmarkSaveFilesDlg::WindowProc(message, wParam, lParam);
    }
};

// The preview page as the wizard makes it; onMessage sees every message first.
class ObservedPreviewPage : public CPelmarkFilePreviewDlg {
public:
    using CPelmarkFilePreviewDlg::CPelmarkFilePreviewDlg;
    std::function<void(ui::MessageId, ui::WParam, ui::LParam)> onMessage;

protected:
    ui::LResult WindowProc(ui::MessageId message, ui::WParam wParam, ui::LParam lParam) override
    {
        if (onMessage)
            onMessage(message, wParam, lParam);
        return CPelmarkFilePreviewDlg::WindowProc(message, wParam, lParam);
    }
};

class SavePage : public testing_support::WizardFixture {
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        // The page before the save page: the add-files template, whose file
        // list the multiple-file job reads.
        owner = std::make_unique<TestFramePage>(IDD_ADD_MULTIPLE_FILES, main.get());
        ASSERT_TRUE(owner->Create(IDD_ADD_MULTIPLE_FILES, main.get()));
        fileList = static_cast<ui::ListCtrl*>(owner->GetDlgItem(IDC_LIST_FILES));
        ASSERT_NE(fileList, nullptr);
        fileList->InsertColumn(0, "File path");
        OpenPage();
        destination = base / "Saved";
        fs::create_directories(destination);
        app.m_nRecoveryMode = RECOVERY_STANDARD;
        app.m_nSelectionMode = SELECTION_SINGLE;
        service.ClearBoxes();
    }
    void TearDown() override
    {
        trail.reset();
        savejobs::g_stepFaultForTesting = nullptr;
        app.m_pFileList = nullptr;
        page.reset();
        owner.reset();
        WizardFixture::TearDown();
    }

    // A new save page, as the page before it makes one at each Next.
    void OpenPage()
    {
        trail.reset();
        page = std::make_unique<ObservedSavePage>(owner.get());
        ASSERT_TRUE(page->Create(IDD_SAVE_FILES, owner.get()));
        page->ShowWindow(ui::SW_SHOW);
        owner->ShowWindow(ui::SW_HIDE);
    }

    // From now on, what the page says (the file it works on, the status) is
    // seen call by call.
    void Watch()
    {
        trail = std::make_unique<Trail>([this] {
            return std::make_pair(page->m_staticProcessing.GetWindowText(), page->m_staticStatus.GetWindowText());
        });
    }
    std::vector<std::string> Statuses() const
    {
        return testing_support::Changes(trail->Seen(), [](const auto& look) { return look.second; });
    }
    std::vector<std::string> Processed() const
    {
        std::vector<std::string> texts =
            testing_support::Changes(trail->Seen(), [](const auto& look) { return look.first; });
        std::erase(texts, std::string());
        return texts;
    }

    fs::path MakeSource(const std::string& folder, const std::string& name, int seed,
                        std::vector<std::string> options = {"--damage", "cut-and-truncate"})
    {
        return testing_support::MakeSource(base / folder, name, seed, std::move(options));
    }

    void SetList(const std::vector<fs::path>& sources)
    {
        app.m_nSelectionMode = SELECTION_MULTIPLE;
        fileList->DeleteAllItems();
        for (const fs::path& source : sources)
            fileList->InsertItem(fileList->GetItemCount(), source.string());
        app.m_pFileList = fileList;
    }

    // What Save saves: sources in mode, as the selected file (the first) or as a list.
    void Choose(int mode, int selection, const std::vector<fs::path>& sources)
    {
        app.m_nRecoveryMode = mode;
        app.m_nSelectionMode = selection;
        if (selection == SELECTION_MULTIPLE)
            SetList(sources);
        else
            app.m_strSelectedFile = sources.at(0).string();
    }

    // Save pressed with the destination typed in; returns when the job has ended.
    void SaveTo(const std::string& typed)
    {
        page->m_editDestination.SetWindowText(typed);
        Press(page->m_btnSave);
        ASSERT_TRUE(PumpUntil([&] { return !ui::WorkerThread::HasJobs(page.get()); }, 120000));
    }

    bool WorkFolderIsEmpty() { return Names(app.GetTempWorkFolder()).empty(); }

    void ExpectIdleAfterJob(const std::string& status)
    {
        EXPECT_EQ(page->m_staticStatus.GetWindowText(), status);
        EXPECT_TRUE(page->m_staticStatus.IsWindowVisible());
        EXPECT_TRUE(page->m_btnSave.IsWindowVisible());
        EXPECT_FALSE(page->m_btnStop.IsWindowVisible());
        EXPECT_FALSE(page->m_progress.IsWindowVisible());
        EXPECT_FALSE(page->m_staticProcessing.IsWindowVisible());
        EXPECT_TRUE(page->m_editDestination.IsWindowEnabled());
        EXPECT_TRUE(page->m_checkSaveImages.IsWindowEnabled());
        EXPECT_EQ(app.m_bRunning, 0);
        EXPECT_EQ(page->m_pEngine, nullptr);
    }

    // The selected file saved into the destination: the job ends well and
    // makes one output folder, returned; empty when it made none or more.
    fs::path SaveIntoOneFolder()
    {
        SaveTo(destination.string());
        ExpectIdleAfterJob(kCompleted);
        const std::set<std::string> folders = Names(destination);
        EXPECT_EQ(folders.size(), 1u);
        return folders.size() == 1 ? destination / *folders.begin() : fs::path();
    }

    using Trail = testing_support::UiTrail<std::function<std::pair<std::string, std::string>()>>;
    std::unique_ptr<Trail> trail;
    std::unique_ptr<TestFramePage> owner;
    std::unique_ptr<ObservedSavePage> page;
    ui::ListCtrl* fileList = nullptr;
    fs::path destination;
};

TEST_F(SavePage, OpensIdleWithImagesTickedAndNoDestination)
{
    EXPECT_EQ(page->m_checkSaveImages.GetCheck(), ui::BST_CHECKED);
    EXPECT_EQ(page->m_editDestination.GetWindowText(), "");
    EXPECT_TRUE(page->m_btnSave.IsWindowVisible());
    EXPECT_EQ(page->m_btnSave.GetTooltip(), "Click save button to save the repaired file.");
    EXPECT_FALSE(page->m_btnStop.IsWindowVisible());
    for (ui::Wnd* hidden : {static_cast<ui::Wnd*>(&page->m_progress), static_cast<ui::Wnd*>(&page->m_progressSmall),
                            static_cast<ui::Wnd*>(&page->m_staticProcessing),
                            static_cast<ui::Wnd*>(&page->m_staticSpare), static_cast<ui::Wnd*>(&page->m_staticStatus)})
        EXPECT_FALSE(hidden->IsWindowVisible()) << hidden->GetDlgCtrlID();
    EXPECT_EQ(page->m_staticStatus.GetWindowText(), "Please wait while process is running....");
    EXPECT_EQ(page->GetWindowText(), kCaption);
}

TEST_F(SavePage, BrowserFillsTheDestinationOnlyWithAFolder)
{
    fs::path file = base / "plain.txt";
    testing_support::WriteFileBytes(file, "x");
    // Cancelled, a file, a folder with blanks around it.
    service.folderAnswers = {"", file.string(), "  " + destination.string() + "\t"};
    for (int i = 0; i < 2; ++i) {
        Press(*page->GetDlgItem(IDC_BUTTON_BROWSE_FOLDER));
        EXPECT_EQ(page->m_editDestination.GetWindowText(), "");
    }
    Press(*page->GetDlgItem(IDC_BUTTON_BROWSE_FOLDER));
    EXPECT_EQ(page->m_editDestination.GetWindowText(), destination.string());
    ASSERT_EQ(service.folderRequests.size(), 3u);
    EXPECT_EQ(service.folderRequests[0].title, "Select path to save repaired file(s)");
    EXPECT_EQ(service.folderRequests[0].owner, page.get());
    EXPECT_TRUE(service.Boxes().empty());
}

// The destination browser (the desktop's own) opens in the folder chosen
// last: Choose straight away keeps the destination instead of climbing a
// level each time. It opens in a destination typed on the page where that
// folder exists, and where the last folder was chosen where it does not.
TEST_F(SavePage, DestinationBrowserOpensInTheLastChoiceOrTheTypedDestination)
{
    const fs::path out = base / "x" / "out5";
    const fs::path typed = base / "Getippt \xC3\x84";
    fs::create_directories(out);
    fs::create_directories(typed);
    ui::QtDialogService desktop;
    service.onBrowseForFolder = [&](std::string& folder) {
        return desktop.BrowseForFolder(service.folderRequests.back(), folder);
    };
    struct Reset {
        testing_support::ScriptedDialogService& service;
        ~Reset() { service.onBrowseForFolder = nullptr; }
    } reset{service};
    std::string opensIn;
    const auto browse = [&](const std::function<void(QFileDialog&)>& act) {
        testing_support::FileDialogDriver driver([&](QFileDialog& dialog) {
            opensIn = ui::PathFromDisplay(dialog.directoryUrl().toLocalFile());
            act(dialog);
        });
        Press(*page->GetDlgItem(IDC_BUTTON_BROWSE_FOLDER));
        EXPECT_TRUE(driver.Acted());
    };
    const auto choose = [](QFileDialog& dialog) { testing_support::PressAccept(dialog); };

    browse([&](QFileDialog& dialog) {
        dialog.setDirectory(QString::fromStdString(out.parent_path().string()));
        ASSERT_TRUE(testing_support::WaitUntilListed(dialog, {"out5"}));
        testing_support::ClickEntry(dialog, "out5");
        testing_support::PressAccept(dialog);
    });
    ASSERT_EQ(page->m_editDestination.GetWindowText(), out.string());
    for (int again = 0; again < 2; ++again) {
        browse(choose);
        EXPECT_EQ(opensIn, out.string());
        EXPECT_EQ(page->m_editDestination.GetWindowText(), out.string());
    }

    page->m_editDestination.SetWindowText(typed.string());
    browse(choose);
    EXPECT_EQ(opensIn, typed.string());
    EXPECT_EQ(page->m_editDestination.GetWindowText(), typed.string());
    page->m_editDestination.SetWindowText((base / "not yet made").string());
    browse([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(opensIn, typed.string());
    EXPECT_EQ(page->m_editDestination.GetWindowText(), (base / "not yet made").string());
    EXPECT_TRUE(service.Boxes().empty());
}

// Standard writes output.html, Advanced the rebuilt package under the
// source's own name; "Images" only when ticked.
struct ModeCase {
    int mode;
    bool images;
};

std::string CaseName(const ModeCase& c)
{
    return std::string(c.mode == RECOVERY_STANDARD ? "Standard" : "Advanced") +
           (c.images ? "WithImages" : "WithoutImages");
}

void PrintTo(const ModeCase& c, std::ostream* out)
{
    *out << CaseName(c);
}

class SingleFileSave : public SavePage, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SingleFileSave, WritesOneNewOutputFolderWithTheRecoveredDocument)
{
    const ModeCase mode = GetParam();
    fs::path source = MakeSource("Damaged", "Quarterly Report.docm", 3);
    app.m_strSelectedFile = source.string();
    app.m_nRecoveryMode = mode.mode;
    if (!mode.images)
        page->m_checkSaveImages.SetCheck(ui::BST_UNCHECKED);

    // How the page looks while the job runs; the folder browser is refused.
    std::map<std::string, bool> running;
    std::string processing;
    page->whileRunning = [&] {
        running["save shown"] = page->m_btnSave.IsWindowVisible();
        running["stop shown"] = page->m_btnStop.IsWindowVisible();
        running["destination enabled"] = page->m_editDestination.IsWindowEnabled();
        running["check box enabled"] = page->m_checkSaveImages.IsWindowEnabled();
        running["progress shown"] = page->m_progress.IsWindowVisible();
        running["processing shown"] = page->m_staticProcessing.IsWindowVisible();
        running["status shown"] = page->m_staticStatus.IsWindowVisible();
        running["flag"] = app.m_bRunning == 1;
        processing = page->m_staticProcessing.GetWindowText();
        Press(*page->GetDlgItem(IDC_BUTTON_BROWSE_FOLDER));
        Press(page->m_btnBack);
    };
    SaveTo(destination.string()); // no trailing "/": the job adds it

    std::map<std::string, bool> expected{{"save shown", false},     {"stop shown", true},
                                         {"destination enabled", false}, {"check box enabled", false},
                                         {"progress shown", true},  {"processing shown", true},
                                         {"status shown", true},    {"flag", true}};
    EXPECT_EQ(running, expected);
    EXPECT_EQ(processing, "Please wait while " + source.string() + " is processing....");
    EXPECT_TRUE(service.folderRequests.empty());
    EXPECT_TRUE(page->IsWindowVisible());

    ExpectIdleAfterJob(kCompleted);
    std::vector<std::string> texts = service.Texts();
    EXPECT_EQ(texts, (std::vector<std::string>{"Please wait while process is running.",
                                               "Please wait while process is running.", kSingleDone}));
    EXPECT_EQ(service.Boxes().back().caption, kCaption);
    EXPECT_EQ(service.Boxes().back().type, ui::MB_OK | ui::MB_ICONINFORMATION);

    std::set<std::string> folders = Names(destination);
    ASSERT_EQ(folders.size(), 1u);
    std::smatch parts;
    const std::string folderName = *folders.begin();
    ASSERT_TRUE(std::regex_match(folderName, parts, kSingleFolder)) << folderName;
    EXPECT_EQ(parts[1].str(), "QUARTERLY REPORT.DOCM");
    const fs::path folder = destination / folderName;

    std::set<std::string> content = Names(folder);
    const std::string document = mode.mode == RECOVERY_STANDARD ? "output.html" : "Quarterly Report.docm";
    std::set<std::string> expectedContent{document};
    if (mode.images)
        expectedContent.insert("Images");
    EXPECT_EQ(content, expectedContent);
    if (mode.images) {
        EXPECT_EQ(Names(folder / "Images"), (std::set<std::string>{"image1.png", "image2.jpeg", "image3.emf",
                                                                   "image4.wmf"}));
    }
    const double recall =
        Recall(mode.mode == RECOVERY_STANDARD ? "html" : "package", folder / document, ExpectedText(source));
    EXPECT_GE(recall, 0.95);
    EXPECT_TRUE(WorkFolderIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Modes, SingleFileSave,
                         ::testing::Values(ModeCase{RECOVERY_STANDARD, true}, ModeCase{RECOVERY_STANDARD, false},
                                           ModeCase{RECOVERY_ADVANCED, true}, ModeCase{RECOVERY_ADVANCED, false}),
                         [](const auto& info) { return CaseName(info.param); });

// What a command prints, standard output and error together.
std::string Printed(const std::string& command)
{
    std::string printed;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            printed += buffer;
        ::pclose(pipe);
    }
    return printed;
}

// The tables of a rebuilt package's main document, as a plain tag count.
int TablesIn(const fs::path& package)
{
    const std::string document =
        Printed("python3 -c 'import sys, zipfile; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read(\"word/document.xml\")"
                ".decode())' '" + package.string() + "'");
    int tables = 0;
    for (std::size_t at = document.find("<w:tbl>"); at != std::string::npos; at = document.find("<w:tbl>", at + 1))
        ++tables;
    return tables;
}

// Garbage over the local header of the document's relationships, as a bad
// copy leaves it: the entry is salvaged under its name followed by control
// bytes and bytes that are no UTF-8. The saved package holds no such name,
// and the macro project, whose relationship went with the lost file, is
// still there and tied to the document.
TEST_F(SavePage, AdvancedSaveKeepsTheMacroProjectAndNoDamagedName)
{
    fs::path source = MakeSource("Damaged", "Macros.docm", 21,
                                 {"--garble-name", "word/_rels/document.xml.rels:01ff9c07fe", "--damage",
                                  "cut-directory"});
    app.m_strSelectedFile = source.string();
    app.m_nRecoveryMode = RECOVERY_ADVANCED;
    page->m_checkSaveImages.SetCheck(ui::BST_UNCHECKED);
    const fs::path output = SaveIntoOneFolder();
    ASSERT_FALSE(output.empty());
    const fs::path saved = output / "Macros.docm";
    const std::string parts = Printed("python3 '" TRELVANE_SAVE_CHECKER "' parts '" + saved.string() + "'");
    EXPECT_NE(parts.find("b'word/vbaProject.bin'\n"), std::string::npos) << parts;
    EXPECT_NE(parts.find("-> http://schemas.microsoft.com/office/2006/relationships/vbaProject vbaProject.bin\n"),
              std::string::npos)
        << parts;
    EXPECT_NE(parts.find("b'word/vbaData.xml'\n"), std::string::npos) << parts;
    // Every name is stored as plain text: no escaped byte.
    EXPECT_EQ(parts.find("\\x"), std::string::npos) << parts;
    EXPECT_GE(Recall("package", saved, ExpectedText(source)), 0.95);
}

// Pictures named in other scripts (a German, a Japanese, an emoji name) are
// kept under their names: a reader of the saved package finds each picture
// where the document's relationships point, and the Images folder has them.
TEST_F(SavePage, AdvancedSaveKeepsPicturesNamedInAnyScript)
{
    const std::vector<std::string> names{"Bild_\xC3\xA4nderung.png", "\xE5\x86\x99\xE7\x9C\x9F.jpg",
                                         "\xF0\x9F\x93\xB7.png"};
    std::vector<std::string> options{"--pictures", "png:1", "--damage", "cut-directory"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const fs::path picture = base / ("picture" + std::to_string(i) + fs::path(names[i]).extension().string());
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(static_cast<int>(i) * 100, 160, 220));
        ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
        options.insert(options.end(), {"--media", picture.string(), "--media-name", names[i]});
    }
    const fs::path source = MakeSource("Damaged", "Photos.docm", 31, options);
    app.m_strSelectedFile = source.string();
    app.m_nRecoveryMode = RECOVERY_ADVANCED;
    const fs::path output = SaveIntoOneFolder();
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(Names(output / "Images"), (std::set<std::string>{"image1.png", names[0], names[1], names[2]}));
    const std::string listing = Printed("PYTHONIOENCODING=utf-8 python3 '" TRELVANE_SAVE_CHECKER "' names '" +
                                        (output / "Photos.docm").string() + "'");
    std::set<std::string> entries;
    std::vector<std::string> pictureTargets;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::string image = "-> http://schemas.openxmlformats.org/officeDocument/2006/relationships/image ";
        if (line.rfind(image, 0) == 0)
            pictureTargets.push_back("word/" + line.substr(image.size()));
        else if (line.rfind("->", 0) != 0)
            entries.insert(line);
    }
    EXPECT_EQ(pictureTargets.size(), 4u) << listing;
    for (const std::string& target : pictureTargets)
        EXPECT_TRUE(entries.count(target)) << target << " is not in the package as a reader sees it:\n" << listing;
    for (const std::string& name : names)
        EXPECT_TRUE(entries.count("word/media/" + name)) << name << "\n" << listing;
    EXPECT_GE(Recall("package", output / "Photos.docm", ExpectedText(source)), 0.95);
}

// The saved page opens right in a browser: its first bytes declare the
// UTF-8 it holds, which libxml2's HTML parser honours as browsers do.
TEST_F(SavePage, StandardSavePageReadsRightWhereverItIsOpened)
{
    const std::string sentence = "Bienvenue \xC3\xA0 l\xE2\x80\x99Utilisateur";
    fs::path source = MakeSource("Damaged", "Bienvenue.docm", 22, {"--add-paragraph", sentence});
    app.m_strSelectedFile = source.string();
    page->m_checkSaveImages.SetCheck(ui::BST_UNCHECKED);
    const fs::path output = SaveIntoOneFolder();
    ASSERT_FALSE(output.empty());
    const fs::path saved = output / "output.html";
    EXPECT_TRUE(testing_support::ReadFileBytes(saved).starts_with(R"(<Html><head><meta charset="utf-8"></head>)"));
    const std::string text = Printed("xmllint --html --xpath 'string(//body)' '" + saved.string() + "'");
    EXPECT_NE(text.find(sentence), std::string::npos) << text;
    EXPECT_GE(Recall("html", saved, ExpectedText(source)), 0.95);
}

// Where the destination is wrong nothing is written and nothing claimed: a
// missing one is refused at once, a file ends the job before it starts.
TEST_F(SavePage, DestinationThatIsNoFolderSavesNothing)
{
    fs::path source = MakeSource("Damaged", "Report.docm", 1);
    app.m_strSelectedFile = source.string();
    fs::path file = destination / "notes.txt";
    testing_support::WriteFileBytes(file, "x");

    struct Case {
        std::string typed;
        int selection;
        std::vector<std::string> boxes;
    };
    const std::string refused = "Please select valid destination folder path to save files.";
    const Case cases[] = {
        {"", SELECTION_SINGLE, {refused}},
        {(base / "missing").string(), SELECTION_SINGLE, {refused}},
        {(base / "missing").string(), SELECTION_MULTIPLE, {refused}},
        {file.string(), SELECTION_SINGLE, {kAborted}},
        {file.string(), SELECTION_MULTIPLE, {kAborted}},
    };
    SetList({source});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        app.m_nSelectionMode = c.selection;
        service.ClearBoxes();
        SaveTo(c.typed);
        EXPECT_EQ(service.Texts(), c.boxes);
        EXPECT_EQ(Names(destination), std::set<std::string>{"notes.txt"});
        EXPECT_FALSE(fs::exists(base / "missing"));
        EXPECT_EQ(app.m_bRunning, 0);
        EXPECT_TRUE(page->m_btnSave.IsWindowVisible());
        if (c.boxes.front() == kAborted)
            EXPECT_EQ(page->m_staticStatus.GetWindowText(), kAborted);
        else
            EXPECT_FALSE(page->m_staticStatus.IsWindowVisible());
    }
}

// Each road of a save, step by step as the status line says it, to the box
// at its end and what it leaves in the output folders.
TEST_F(SavePage, EachRoadShowsItsStepsInOrder)
{
    enum class Source { Good, BodyLost };
    struct Road {
        const char* name;
        int selection;
        int mode;
        bool images;
        std::vector<Source> sources;
        std::vector<std::string> statuses;
        std::vector<std::string> boxes;
        std::vector<std::set<std::string>> saved; // what each source's output folder holds
    };
    const std::string rebuilt = "Source.docm";
    const std::vector<Road> roads{
        {"one file, Standard, with images", SELECTION_SINGLE, RECOVERY_STANDARD, true, {Source::Good},
         Then(Then({kRunning, kSavingImages}, kEngineSteps), {kCompleted}), {kSingleDone},
         {{"output.html", "Images"}}},
        {"one file, Advanced, without images", SELECTION_SINGLE, RECOVERY_ADVANCED, false, {Source::Good},
         Then(Then({kRunning}, kEngineSteps), {kCompleted}), {kSingleDone}, {{rebuilt}}},
        {"body lost, Standard", SELECTION_SINGLE, RECOVERY_STANDARD, true, {Source::BodyLost},
         {kRunning, kSavingImages, kAborted}, {kAborted}, {{"Images"}}},
        {"body lost, Advanced", SELECTION_SINGLE, RECOVERY_ADVANCED, true, {Source::BodyLost},
         {kRunning, kSavingImages, kAborted}, {kAborted}, {{"Images"}}},
        {"a list of two, Standard", SELECTION_MULTIPLE, RECOVERY_STANDARD, false, {Source::Good, Source::Good},
         Then(Then(Then({kRunning}, kEngineSteps), kEngineSteps), {kCompleted}), {kListDone},
         {{"output.html"}, {"output.html"}}},
    };
    int n = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        OpenPage();
        std::vector<fs::path> sources;
        for (Source source : road.sources) {
            const std::string folder = "Road" + std::to_string(++n);
            sources.push_back(source == Source::Good ? MakeSource(folder, rebuilt, n)
                                                     : MakeSource(folder, rebuilt, n, {"--damage", "lose-body"}));
        }
        Choose(road.mode, road.selection, sources);
        page->m_checkSaveImages.SetCheck(road.images ? ui::BST_CHECKED : ui::BST_UNCHECKED);
        const fs::path into = destination / road.name;
        fs::create_directories(into);
        service.ClearBoxes();
        Watch();
        SaveTo(into.string());

        EXPECT_EQ(Statuses(), road.statuses);
        std::vector<std::string> processed;
        for (const fs::path& source : sources)
            processed.push_back("Please wait while " + source.string() + " is processing....");
        EXPECT_EQ(Processed(), processed);
        EXPECT_EQ(service.Texts(), road.boxes);
        ExpectIdleAfterJob(road.statuses.back());
        if (road.statuses.back() == kAborted) {
            EXPECT_EQ(page->m_progress.GetPos(), 0) << "the bar is reset after a failure";
        }
        EXPECT_TRUE(WorkFolderIsEmpty());

        // One output folder per source.
        std::multiset<std::set<std::string>> saved;
        for (const std::string& folder : Names(into))
            saved.insert(Names(into / folder));
        EXPECT_EQ(saved, std::multiset<std::set<std::string>>(road.saved.begin(), road.saved.end()));
    }
}

// A save step whose package folder cannot be made in the work folder (here
// its path would pass the system's limit) recovers nothing from that file:
// the file fails, its output folder goes again, and a list goes on with the
// next file.
TEST_F(SavePage, PackageFolderThatCannotBeMadeFailsItsFile)
{
    struct Case {
        const char* name;
        int selection;
        int mode;
    };
    const Case cases[] = {
        {"one file, Standard", SELECTION_SINGLE, RECOVERY_STANDARD},
        {"a list, Advanced", SELECTION_MULTIPLE, RECOVERY_ADVANCED},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        OpenPage();
        testing_support::CrampedWorkFolder cramped(base.Path());
        const std::string longName = testing_support::CrampedWorkFolder::LongName("Minutes");
        const fs::path blocked = MakeSource("Long" + std::to_string(n), longName, n);
        const fs::path fine = MakeSource("Short" + std::to_string(n), "Minutes.docm", n);
        Choose(c.mode, c.selection, {blocked, fine});
        const fs::path into = destination / c.name;
        fs::create_directories(into);
        service.ClearBoxes();
        Watch();
        SaveTo(into.string());

        std::map<std::string, std::set<std::string>> saved; // source name, upper-cased -> output folder
        for (const std::string& folder : Names(into)) {
            std::smatch parts;
            ASSERT_TRUE(std::regex_match(folder, parts, c.selection == SELECTION_SINGLE ? kSingleFolder : kListFolder));
            saved[parts[1].str()] = Names(into / folder);
        }
        EXPECT_FALSE(saved.count(savejobs::UpperCaseAscii(longName))) << "nothing saved for it, nothing left";
        if (c.selection == SELECTION_SINGLE) {
            EXPECT_EQ(Statuses(), (std::vector<std::string>{kRunning, kAborted}));
            EXPECT_EQ(service.Texts(), std::vector<std::string>{kAborted});
            ExpectIdleAfterJob(kAborted);
            EXPECT_TRUE(saved.empty());
        } else {
            const std::string summary = "Recovered 1 of 2 file(s).";
            EXPECT_EQ(Statuses(),
                      Then(Then({kRunning, kSavingImages}, kEngineSteps), {summary + " Not recovered: " + longName}));
            EXPECT_EQ(service.Texts(), std::vector<std::string>{summary +
                                                                "\nThese file(s) could not be recovered:\n" +
                                                                blocked.string()});
            EXPECT_EQ(saved["MINUTES.DOCM"], (std::set<std::string>{"Minutes.docm", "Images"}));
            EXPECT_EQ(saved.size(), 1u);
        }
        EXPECT_TRUE(WorkFolderIsEmpty());
    }
}

// Several "Report.docm" from different folders are common: each gets its own
// folder, whatever second they are saved in, and a file that cannot be
// salvaged is named at the end.
TEST_F(SavePage, ListKeepsSameNamedSourcesApartAndNamesTheFailedFile)
{
    fs::path first = MakeSource("Sales", "Report.docm", 11);
    fs::path second = MakeSource("Audit", "Report.docm", 12);
    fs::path lost = MakeSource("Old", "Broken.docm", 13, {"--damage", "lose-body"});
    fs::path other = MakeSource("Old", "Minutes.docm", 14, {"--streamed", "--damage", "cut-directory"});
    SetList({first, lost, second, other});
    app.m_nRecoveryMode = RECOVERY_ADVANCED;
    SaveTo(destination.string());

    const std::string status = "Recovered 3 of 4 file(s). Not recovered: Broken.docm";
    ExpectIdleAfterJob(status);
    EXPECT_EQ(service.Texts(), std::vector<std::string>{"Recovered 3 of 4 file(s).\n"
                                                        "These file(s) could not be recovered:\n" +
                                                        lost.string()});
    std::map<std::string, std::vector<std::string>> foldersBySource;
    for (const std::string& name : Names(destination)) {
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(name, parts, kListFolder)) << name;
        foldersBySource[parts[1].str()].push_back(name);
    }
    ASSERT_EQ(foldersBySource["REPORT.DOCM"].size(), 2u);
    ASSERT_EQ(foldersBySource["MINUTES.DOCM"].size(), 1u);
    ASSERT_EQ(foldersBySource["BROKEN.DOCM"].size(), 1u);

    // Each Report.docm folder holds the text of one of the two sources.
    std::set<fs::path> matched;
    for (const std::string& folder : foldersBySource["REPORT.DOCM"]) {
        fs::path package = destination / folder / "Report.docm";
        for (const fs::path& source : {first, second})
            if (Recall("package", package, ExpectedText(source)) >= 0.95)
                matched.insert(source);
    }
    EXPECT_EQ(matched, (std::set<fs::path>{first, second}));
    EXPECT_GE(Recall("package", destination / foldersBySource["MINUTES.DOCM"][0] / "Minutes.docm",
                     ExpectedText(other)),
              0.95);
    EXPECT_FALSE(fs::exists(destination / foldersBySource["BROKEN.DOCM"][0] / "Broken.docm"));
    EXPECT_TRUE(WorkFolderIsEmpty());
}

TEST_F(SavePage, EmptyListEndsWithTheSuccessDisplay)
{
    SetList({});
    SaveTo(destination.string());
    ExpectIdleAfterJob(kCompleted);
    EXPECT_EQ(service.Texts(), std::vector<std::string>{kListDone});
    EXPECT_TRUE(Names(destination).empty());
}

// Stop pressed and confirmed as the first file's unpacking starts: nothing of
// it is unpacked, so nothing of it is saved, and its output folder goes
// again; the later entries never start.
TEST_F(SavePage, StopDuringAListLeavesTheLaterEntriesAlone)
{
    fs::path source = MakeSource("Damaged", "Report.docm", 5);
    SetList({source, source, source});
    page->whileRunning = [&] {
        service.QueueAnswer(ui::IDYES);
        Press(page->m_btnStop);
    };
    SaveTo(destination.string());

    EXPECT_EQ(service.Texts(), (std::vector<std::string>{"Do you want to stop the running process?",
                                                         "Recovered 0 of 3 file(s).\n"
                                                         "Stop cut this file short:\n" +
                                                             source.string() +
                                                             "\nNothing of it was saved.\n"
                                                             "The recovery was stopped before every file was done."}));
    ExpectIdleAfterJob("Recovered 0 of 3 file(s). Cut short: Report.docm Stopped.");
    EXPECT_TRUE(Names(destination).empty());
    EXPECT_TRUE(page->m_btnSave.IsWindowVisible());
    EXPECT_TRUE(WorkFolderIsEmpty());
}

// A file that failed before the user stopped the list is named; the one Stop
// cut short (here before anything of it was unpacked) is not called
// unrecoverable, and the run is said to be stopped.
TEST_F(SavePage, StoppedListNamesOnlyTheFilesThatFailedBeforeTheStop)
{
    fs::path lost = MakeSource("Old", "Broken.docm", 15, {"--damage", "lose-body"});
    fs::path good = MakeSource("Damaged", "Report.docm", 16);
    SetList({lost, good, good});
    const std::string goodProcessing = "Please wait while " + good.string() + " is processing....";
    std::function<void()> stopInTheSecondFile = [&] {
        if (page->m_staticProcessing.GetWindowText() != goodProcessing) {
            page->whileRunning = stopInTheSecondFile;
            return;
        }
        service.QueueAnswer(ui::IDYES);
        Press(page->m_btnStop);
    };
    page->whileRunning = stopInTheSecondFile;
    SaveTo(destination.string());

    EXPECT_EQ(service.Texts(), (std::vector<std::string>{"Do you want to stop the running process?",
                                                         "Recovered 0 of 3 file(s).\n"
                                                         "These file(s) could not be recovered:\n" +
                                                             lost.string() +
                                                             "\nStop cut this file short:\n" + good.string() +
                                                             "\nNothing of it was saved.\n"
                                                             "The recovery was stopped before every file was done."}));
    ExpectIdleAfterJob("Recovered 0 of 3 file(s). Not recovered: Broken.docm Cut short: Report.docm Stopped.");
    // The failed file's folder holds its pictures; the third entry never started.
    const std::set<std::string> made = Names(destination);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.begin()->rfind("BROKEN.DOCM", 0), 0u) << *made.begin();
}

// Stop confirmed as the engine starts to read a file: its loops end at once
// and the page (or package) is written with what was gathered, which is not
// the file's recovery. In a list the file counts neither as recovered nor as
// failed: the box names it and where its incomplete output is, whose name
// says so, and no later entry starts. One file's save keeps its words; its
// output is named the same way.
TEST_F(SavePage, StopWhileTheEngineReadsAFileCutsItShort)
{
    const fs::path first = MakeSource("Sales", "Report.docm", 41);
    const fs::path stopped = MakeSource("Archive", "Annual Report.docm", 42);
    const std::string stoppedProcessing = "Please wait while " + stopped.string() + " is processing....";
    const std::string question = "Do you want to stop the running process?";
    struct Road {
        const char* name;
        int selection;
        int mode;
        std::string incomplete; // the cut-short output's name
    };
    const Road roads[] = {
        {"a list, Standard", SELECTION_MULTIPLE, RECOVERY_STANDARD, "output (incomplete).html"},
        {"a list, Advanced", SELECTION_MULTIPLE, RECOVERY_ADVANCED, "Annual Report (incomplete).docm"},
        {"one file, Standard", SELECTION_SINGLE, RECOVERY_STANDARD, "output (incomplete).html"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        OpenPage();
        Choose(road.mode, road.selection,
               road.selection == SELECTION_MULTIPLE ? std::vector<fs::path>{first, stopped, first}
                                                    : std::vector<fs::path>{stopped});
        // The scan announces its range right after "Scanning....(1/6)".
        bool pressed = false;
        page->onMessage = [&](ui::MessageId message, ui::WParam, ui::LParam) {
            if (message != WM_PROGRESS_SETRANGE || pressed || page->m_staticStatus.GetWindowText() != kEngineSteps[0] ||
                page->m_staticProcessing.GetWindowText() != stoppedProcessing)
                return;
            pressed = true;
            service.QueueAnswer(ui::IDYES);
            Press(page->m_btnStop);
        };
        const fs::path into = destination / road.name;
        fs::create_directories(into);
        service.ClearBoxes();
        SaveTo(into.string());
        page->onMessage = nullptr;
        ASSERT_TRUE(pressed);

        std::map<std::string, fs::path> folders; // by the source's name, upper-cased
        for (const std::string& name : Names(into)) {
            std::smatch parts;
            ASSERT_TRUE(std::regex_match(name, parts, road.selection == SELECTION_SINGLE ? kSingleFolder : kListFolder))
                << name;
            folders[parts[1].str()] = into / name;
        }
        const fs::path cut = folders["ANNUAL REPORT.DOCM"];
        ASSERT_FALSE(cut.empty());
        EXPECT_EQ(Names(cut), (std::set<std::string>{road.incomplete, "Images"}));
        EXPECT_EQ(Names(cut / "Images").size(), 4u) << "the pictures were copied before the Stop";
        // What was gathered opens. The page lacks most of the document's
        // text; the rebuild, which does not stop, copies the text it finds,
        // but without the tables the scan did not reach.
        const char* kind = road.mode == RECOVERY_STANDARD ? "html" : "package";
        const double recall = Recall(kind, cut / road.incomplete, ExpectedText(stopped));
        EXPECT_GE(recall, 0.0);
        if (road.mode == RECOVERY_STANDARD) {
            EXPECT_LT(recall, 0.5);
        } else {
            EXPECT_EQ(TablesIn(cut / road.incomplete), 0);
            EXPECT_GT(TablesIn(folders["REPORT.DOCM"] / "Report.docm"), 0) << "an uncut save keeps them";
        }
        if (road.selection == SELECTION_SINGLE) {
            EXPECT_EQ(service.Texts(), (std::vector<std::string>{question, kSingleDone}));
            ExpectIdleAfterJob(kCompleted);
            EXPECT_EQ(folders.size(), 1u);
        } else {
            EXPECT_EQ(service.Texts(), (std::vector<std::string>{
                                           question, "Recovered 1 of 3 file(s).\nStop cut this file short:\n" +
                                                         stopped.string() +
                                                         "\nWhat was saved of it is incomplete, in:\n" + cut.string() +
                                                         "\nThe recovery was stopped before every file was done."}));
            ExpectIdleAfterJob("Recovered 1 of 3 file(s). Cut short: Annual Report.docm Stopped.");
            EXPECT_EQ(folders.size(), 2u) << "the third entry never started";
            const fs::path whole = folders["REPORT.DOCM"] / (road.mode == RECOVERY_STANDARD ? "output.html" : "Report.docm");
            EXPECT_GE(Recall(kind, whole, ExpectedText(first)), 0.95);
        }
        EXPECT_TRUE(WorkFolderIsEmpty());
    }
}

// A file that holds no package at all (empty, or random bytes under the
// name) ends "Repairing process aborted." in both modes, alone or in a list,
// and leaves nothing in the destination: its output folder and the empty
// "Images" its step made go again. A folder that was there before stays,
// empty as it is.
TEST_F(SavePage, ASaveThatEndsAbortedLeavesNothingBehind)
{
    const fs::path zero = base / "Damaged" / "Zero.docm";
    const fs::path noise = base / "Damaged" / "Noise.docm";
    testing_support::WriteFileBytes(zero, "");
    std::mt19937 bytes(30);
    std::string random(200 * 1024, '\0');
    for (char& c : random)
        c = static_cast<char>(bytes() & 0xFF);
    testing_support::WriteFileBytes(noise, random);
    const fs::path good = MakeSource("Damaged", "Report.docm", 51);

    struct Case {
        std::string name;
        int mode;
        int selection;
        std::vector<fs::path> sources;
    };
    std::vector<Case> cases;
    for (int mode : {RECOVERY_STANDARD, RECOVERY_ADVANCED}) {
        const std::string modeName = mode == RECOVERY_STANDARD ? "Standard" : "Advanced";
        cases.push_back({modeName + ", an empty file", mode, SELECTION_SINGLE, {zero}});
        cases.push_back({modeName + ", random bytes", mode, SELECTION_SINGLE, {noise}});
        cases.push_back({modeName + ", a list", mode, SELECTION_MULTIPLE, {zero, good, noise}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenPage();
        Choose(c.mode, c.selection, c.sources);
        const fs::path into = destination / c.name;
        fs::create_directories(into / "Kept");
        service.ClearBoxes();
        SaveTo(into.string());

        std::set<std::string> left = Names(into);
        EXPECT_EQ(left.erase("Kept"), 1u);
        EXPECT_TRUE(Names(into / "Kept").empty());
        if (c.selection == SELECTION_SINGLE) {
            EXPECT_EQ(service.Texts(), std::vector<std::string>{kAborted});
            ExpectIdleAfterJob(kAborted);
            EXPECT_TRUE(left.empty()) << *left.begin();
        } else {
            EXPECT_EQ(service.Texts(), std::vector<std::string>{"Recovered 1 of 3 file(s).\n"
                                                                "These file(s) could not be recovered:\n" +
                                                                zero.string() + "\n" + noise.string()});
            ExpectIdleAfterJob("Recovered 1 of 3 file(s). Not recovered: Zero.docm, Noise.docm");
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left.begin()->rfind("REPORT.DOCM", 0), 0u) << *left.begin();
        }
        EXPECT_TRUE(WorkFolderIsEmpty());
    }
}

// A save step that throws (a file error, exhausted memory) fails its file:
// the single save ends aborted; a list goes on with its next file and names
// the failed one. The page is idle again and the flag cleared either way, and
// the failed file leaves no empty output folder.
TEST_F(SavePage, ExceptionInASaveStepFailsItsFileOnly)
{
    fs::path good = MakeSource("Damaged", "Report.docm", 6);
    fs::path bad = MakeSource("Damaged", "Throws.docm", 7);
    savejobs::g_stepFaultForTesting = [](const std::string& source) {
        if (source.ends_with("Throws.docm"))
            throw std::bad_alloc();
    };
    app.m_strSelectedFile = bad.string();
    SaveTo(destination.string());
    ExpectIdleAfterJob(kAborted);
    EXPECT_EQ(service.Texts(), std::vector<std::string>{kAborted});
    EXPECT_TRUE(WorkFolderIsEmpty());
    EXPECT_TRUE(Names(destination).empty());

    service.ClearBoxes();
    SetList({good, bad, good});
    SaveTo(destination.string());
    ExpectIdleAfterJob("Recovered 2 of 3 file(s). Not recovered: Throws.docm");
    EXPECT_EQ(service.Texts(), std::vector<std::string>{"Recovered 2 of 3 file(s).\n"
                                                        "These file(s) could not be recovered:\n" +
                                                        bad.string()});
    // A folder for each entry around the failed one, holding its page.
    const std::set<std::string> made = Names(destination);
    EXPECT_EQ(made.size(), 2u);
    for (const std::string& name : made) {
        EXPECT_EQ(name.rfind("REPORT.DOCM", 0), 0u) << name;
        EXPECT_GE(Recall("html", destination / name / "output.html", ExpectedText(good)), 0.95) << name;
    }
    EXPECT_TRUE(WorkFolderIsEmpty());
}

// A disk that fills up while the rebuilt package is written (here: a limit on
// the size of any one file the process writes) leaves an incomplete archive:
// the save fails instead of claiming success.
TEST_F(SavePage, OutputCutShortByAFullDiskIsAFailure)
{
    fs::path source = MakeSource("Damaged", "Photos.docm", 9,
                                 {"--pictures", "png:3", "--picture-size", "600x600", "--damage", "cut-and-truncate"});
    app.m_strSelectedFile = source.string();
    app.m_nRecoveryMode = RECOVERY_ADVANCED;
    page->m_checkSaveImages.SetCheck(ui::BST_UNCHECKED);

    {
        FileSizeLimit limit;
        ASSERT_TRUE(limit.Set(1024 * 1024)); // above every part, below the whole package
        SaveTo(destination.string());
    }

    EXPECT_EQ(service.Texts(), std::vector<std::string>{kAborted});
    ExpectIdleAfterJob(kAborted);
}

// The disk fills up while the rebuilt main document is written, after the
// template's one was removed; the rest of the package would still fit. The
// preview, a single save and a list's entry each end as a failure, and no
// package without its main document lands anywhere; a list goes on with its
// next file and names the failed one.
TEST_F(SavePage, ARebuildThatCannotBeWrittenIsAFailureOnEveryRoad)
{
    // Its rebuilt main document is well past the limit, while everything
    // else of the package, zipped, stays below it.
    fs::path victim = MakeSource("Damaged", "Annual Report.docm", 21,
                                 {"--paragraphs", "400", "--pictures", "png:1", "--damage", "cut-and-truncate"});
    fs::path good = MakeSource("Other", "Minutes.docm", 22);
    const std::string victimProcessing = "Please wait while " + victim.string() + " is processing....";
    app.m_nRecoveryMode = RECOVERY_ADVANCED;
    app.m_strSelectedFile = victim.string();

    // The limit is set by the last progress range before the rebuild, the
    // table pruning's (0 to 100), while the job waits for the page; it goes
    // with the next file's unpacking (0 to 1000) or the job's end.
    FileSizeLimit limit;
    constexpr rlim_t kLimit = 32 * 1024;
    bool limited = false;
    auto limitWhile = [&](std::function<bool()> victimRuns) {
        return [&, victimRuns](ui::MessageId message, ui::WParam, ui::LParam maximum) {
            if (message != WM_PROGRESS_SETRANGE)
                return;
            if (maximum == 100 && victimRuns()) {
                ASSERT_TRUE(limit.Set(kLimit));
                limited = true;
            } else if (maximum == 1000) {
                limit.Lift();
            }
        };
    };

    enum class Road { Preview, SingleSave, ListSave };
    const struct {
        const char* name;
        Road road;
        std::string status;
        std::vector<std::string> boxes;
    } roads[] = {
        {"Advanced preview", Road::Preview, kAborted, {}},
        {"single save", Road::SingleSave, kAborted, {kAborted}},
        {"list save", Road::ListSave, "Recovered 2 of 3 file(s). Not recovered: Annual Report.docm",
         {"Recovered 2 of 3 file(s).\nThese file(s) could not be recovered:\n" + victim.string()}},
    };
    for (const auto& r : roads) {
        SCOPED_TRACE(r.name);
        service.ClearBoxes();
        limited = false;
        const std::set<std::string> before = Names(destination);
        std::string status;
        if (r.road == Road::Preview) {
            ObservedPreviewPage preview(main.get());
            preview.onMessage = limitWhile([] { return true; });
            ASSERT_TRUE(preview.Create(IDD_FILE_PREVIEW, main.get()));
            preview.ShowWindow(ui::SW_SHOW);
            ASSERT_TRUE(PumpUntil([&] { return !ui::WorkerThread::HasJobs(&preview); }, 120000));
            limit.Lift();
            status = preview.m_staticStatus.GetWindowText();
            const std::vector<std::string> log = testing_support::ListColumn(preview.m_listLog);
            EXPECT_EQ(std::count(log.begin(), log.end(), "Repairing process completed successfully."), 0);
            EXPECT_TRUE(preview.m_btnNext.IsWindowVisible());
            EXPECT_FALSE(preview.m_btnStop.IsWindowVisible());
            EXPECT_EQ(preview.m_pEngine, nullptr);
            EXPECT_EQ(app.m_bRunning, 0);
        } else {
            if (r.road == Road::ListSave)
                SetList({good, victim, good});
            page->onMessage = limitWhile([&] {
                return r.road == Road::SingleSave || page->m_staticProcessing.GetWindowText() == victimProcessing;
            });
            SaveTo(destination.string());
            limit.Lift();
            page->onMessage = nullptr;
            status = page->m_staticStatus.GetWindowText();
            ExpectIdleAfterJob(status);
        }
        EXPECT_TRUE(limited) << "the rebuild was reached";
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(service.Texts(), r.boxes);
        EXPECT_TRUE(WorkFolderIsEmpty()) << "the preview's repaired package is not left behind";

        // What landed on disk: the failed file's folder without a package,
        // each other entry's package with its text.
        for (const std::string& name : Names(destination)) {
            if (before.count(name))
                continue;
            const fs::path folder = destination / name;
            EXPECT_FALSE(fs::exists(folder / victim.filename())) << name;
            if (name.rfind("MINUTES.DOCM", 0) == 0) {
                EXPECT_GE(Recall("package", folder / good.filename(), ExpectedText(good)), 0.95) << name;
            }
        }
        EXPECT_EQ(Names(destination).size() - before.size(),
                  r.road == Road::Preview ? 0u : r.road == Road::SingleSave ? 1u : 3u);
    }
}

TEST(CompletePage, OnlyAPageWithItsClosingTagIsComplete)
{
    testing_support::TempDir dir;
    const struct {
        const char* bytes;
        bool complete;
    } cases[] = {
        {"<Html><body><p>text</p></body> </html>", true},
        {"<html><body></body></HTML>\r\n", true},
        {"<Html><body><p>text</p", false},
        {"<Html><body><p>&lt;/html&gt;", false},
        {"", false},
    };
    for (const auto& c : cases) {
        testing_support::WriteFileBytes(dir / "output.html", c.bytes);
        EXPECT_EQ(savejobs::IsCompletePage((dir / "output.html").string()), c.complete) << c.bytes;
    }
    EXPECT_FALSE(savejobs::IsCompletePage((dir / "missing.html").string()));
}

TEST_F(SavePage, SecondSaveBeforeTheButtonHidesStartsNothing)
{
    fs::path source = MakeSource("Damaged", "Report.docm", 8);
    app.m_strSelectedFile = source.string();
    page->m_editDestination.SetWindowText(destination.string());
    Press(page->m_btnSave);
    Press(page->m_btnSave);
    ASSERT_TRUE(PumpUntil([&] { return !ui::WorkerThread::HasJobs(page.get()); }, 120000));
    EXPECT_EQ(service.Texts(), std::vector<std::string>{kSingleDone});
    EXPECT_EQ(Names(destination).size(), 1u);
}

// Output folder names.

TEST(OutputFolderNames, StampsUseEnglishNamesAndTheTwelveHourClock)
{
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 14;
    local.tm_min = 7;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    const std::time_t when = std::mktime(&local);
    EXPECT_EQ(savejobs::FormatStamp(when, savejobs::kSingleFileStamp), "(Mar-05-2026)(02-07-09-PM)");
    EXPECT_EQ(savejobs::FormatStamp(when, savejobs::kMultipleFilesStamp), "Mar-05-2026(02-07-09-PM)");
}

TEST(OutputFolderNames, OnlyAsciiLettersAreUpperCased)
{
    EXPECT_EQ(savejobs::UpperCaseAscii("R\xC3\xA9sum\xC3\xA9 q3.docm(Mar-05-2026)"),
              "R\xC3\xA9SUM\xC3\xA9 Q3.DOCM(MAR-05-2026)");
}

TEST(OutputFolderNames, ATakenNameGetsTheNextNumber)
{
    testing_support::TempDir dir;
    const std::string destination = dir.Path().string() + "/";
    const std::string stamp = "Mar-05-2026(02-07-09-PM)";
    EXPECT_EQ(savejobs::MakeOutputFolder(destination, "report.docm", stamp),
              destination + "REPORT.DOCMMAR-05-2026(02-07-09-PM)/");
    EXPECT_EQ(savejobs::MakeOutputFolder(destination, "Report.docm", stamp),
              destination + "REPORT.DOCMMAR-05-2026(02-07-09-PM) (2)/");
    testing_support::WriteFileBytes(dir / "REPORT.DOCMMAR-05-2026(02-07-09-PM) (3)", "a file");
    EXPECT_EQ(savejobs::MakeOutputFolder(destination, "REPORT.docm", stamp),
              destination + "REPORT.DOCMMAR-05-2026(02-07-09-PM) (4)/");
    EXPECT_EQ(savejobs::MakeOutputFolder(destination + "missing/", "Report.docm", stamp), "");
}

TEST(OutputFolderNames, ANameAtTheLimitLosesTheEndOfItsStemNeverTheStampOrTheNumber)
{
    testing_support::TempDir dir;
    const std::string destination = dir.Path().string() + "/";
    const std::string stamp = "(Mar-05-2026)(02-07-09-PM)";
    const std::string name = std::string(250, 'q') + ".docm"; // 255 bytes, as long as a name can be
    const std::string first = savejobs::MakeOutputFolder(destination, name, stamp);
    const std::string second = savejobs::MakeOutputFolder(destination, name, stamp);
    const std::string stem = std::string(250 - stamp.size(), 'Q') + ".DOCM(MAR-05-2026)(02-07-09-PM)";
    EXPECT_EQ(first, destination + stem + "/");
    EXPECT_EQ(second, destination + std::string(stem).erase(0, 4) + " (2)/");
    EXPECT_TRUE(fs::is_directory(first));
    EXPECT_TRUE(fs::is_directory(second));
}

TEST(OutputFolderNames, ShortenedNamesKeepTheirExtensionAndWholeCharacters)
{
    const auto repeat = [](const std::string& piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i)
            text += piece;
        return text;
    };
    const std::string accented = "e\xCC\x81"; // e and a combining acute accent: one character
    const std::string cjk = "\xE5\xA0\xB1";      // one ideograph, three bytes
    const std::string latin1 = "caf\xE9";      // not UTF-8: bytes are all it is
    const std::string acute = "\xCC\x81";      // a combining accent, without its letter
    struct Case {
        const char* what;
        std::string name;
        std::size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"short enough", "Report.docm", 100, "Report.docm"},
        {"ASCII", std::string(250, 'a') + ".docm", 200, std::string(195, 'a') + ".docm"},
        {"accents stay on their letters", repeat(accented, 100) + ".docm", 199, repeat(accented, 64) + ".docm"},
        {"ideographs", repeat(cjk, 90) + ".docm", 100, repeat(cjk, 31) + ".docm"},
        {"not UTF-8", repeat(latin1, 80) + ".docm", 100, repeat(latin1, 80).substr(0, 95) + ".docm"},
        {"no extension", std::string(300, 'b'), 255, std::string(255, 'b')},
        {"an extension too long to be one", "report." + std::string(40, 'x'), 30, ("report." + std::string(23, 'x'))},
        {"not even the extension fits", "abc.docm", 4, "abc."},
        // A letter with 120 accents (246 bytes in all) is one character
        // longer than what the single save's stamp leaves: it is cut
        // between its accents, never lost.
        {"one letter with more accents than fit", "a" + repeat(acute, 120) + ".docm", 255 - 26,
         "a" + repeat(acute, 111) + ".docm"},
        {"the same without an extension", "a" + repeat(acute, 120), 100, "a" + repeat(acute, 49)},
        {"an empty stem: the name is cut from its end", ".docm", 3, ".do"},
        {"not one code point beside the extension", cjk + ".docm", 7, cjk + ".doc"},
        {"not even one code point: between bytes", cjk + ".docm", 2, cjk.substr(0, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(name_limit::ShortenName(c.name, c.max), c.expected);
    }
}

TEST(OutputFolderNames, AnIncompleteOutputIsMarkedBeforeItsExtensionWithinTheLimit)
{
    const std::string mark = savejobs::kIncompleteMark;
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"Report.docm", "Report (incomplete).docm"},
        {"Notes", "Notes (incomplete)"},
        {std::string(250, 'q') + ".docm", std::string(237, 'q') + " (incomplete).docm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(name_limit::MarkedName(c.name, mark, 255), c.expected) << c.name;
}

} // namespace
