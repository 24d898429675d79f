// The add-multiple-files page as a user reaches it (main page, "Select
// multiple files", recovery mode): its start state, Add files and Search
// files with their jobs, duplicates, missing files, Stop, the refusals while
// a job runs, Remove files, Remove All and Next. The files' content plays no
// part here (nothing reads them before the save page), only their names and
// where they lie.
#include "platform/ui/FileNames.h"
#include "platform/ui/QtDialogService.h"
#include "platform/ui/WorkerThread.h"
#include "tests/support/SpecialFiles.h"
#include "tests/wizard/support/FileDialogDriver.h"
#include "tests/wizard/support/UiTrail.h"
#include "tests/wizard/support/WizardFixture.h"
#include "wizard/AddFilesJobs.h"
#include "wizard/PelmarkAddMultipleFilesDlg.h"
#include "wizard/PelmarkRecoveryModeDlg.h"
#include "wizard/PelmarkSaveFilesDlg.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::PumpUntil;
using testing_support::WriteFileBytes;

namespace {

const char* const kRefusal = "Please wait while process is running.";
const char* const kInvalidFile = "Selected Docm file is not valid.";
const char* const kAlreadyInList = "already exist in the list.";
const char* const kStopQuestion = "Do you want to stop the running process?";

int OpenForSearch(const char* path, bool followLink)
{
    return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Search openers of the tests: what a folder that cannot be read, or a bind
// mount of a folder above, looks like to the search.
std::string g_searchRoot;
int OpenWithLockedAndBound(const char* path, bool followLink)
{
    if (EndsWith(path, "/locked")) {
        errno = EACCES;
        return -1;
    }
    if (EndsWith(path, "/bound")) // mounted here: the search root again
        return OpenForSearch(g_searchRoot.c_str(), true);
    return OpenForSearch(path, followLink);
}

// Deletes g_vanishing when the search enters a folder named "deeper".
std::string g_vanishing;
int OpenDeletingOnTheWay(const char* path, bool followLink)
{
    if (EndsWith(path, "/deeper"))
        ::unlink(g_vanishing.c_str());
    return OpenForSearch(path, followLink);
}

// Holds the search in one folder until the test lets it go on, and records
// every folder the search opens.
struct SearchGate {
    std::mutex lock;
    std::condition_variable changed;
    std::string holdAt;
    bool reached = false;
    bool released = false;
    std::vector<std::string> opened;
};
SearchGate* g_gate = nullptr;

int OpenThroughGate(const char* path, bool followLink)
{
    std::unique_lock guard(g_gate->lock);
    g_gate->opened.push_back(path);
    if (path == g_gate->holdAt) {
        g_gate->reached = true;
        g_gate->changed.notify_all();
        g_gate->changed.wait(guard, [] { return g_gate->released; });
    }
    return OpenForSearch(path, followLink);
}

class AddMultipleFilesPage : public testing_support::WizardFixture {
protected:
    void SetUp() override
    {
        WizardFixture::SetUp();
        Press(main->m_radioMultipleFiles);
        Press(main->m_btnNext);
        ASSERT_NE(main->m_pRecoveryModeDlg, nullptr);
        Press(main->m_pRecoveryModeDlg->m_btnNext);
        page = main->m_pRecoveryModeDlg->m_pAddMultipleFilesDlg;
        ASSERT_NE(page, nullptr);
        fs::create_directories(base / "docs");
        service.ClearBoxes();
    }
    void TearDown() override
    {
        service.onMessageBox = nullptr;
        service.onOpenFileNames = nullptr;
        service.onBrowseForFolder = nullptr;
        SetSearchFolderOpenerForTesting(nullptr);
        WizardFixture::TearDown();
    }

    // A file under the test folder; returns its full path.
    std::string File(const std::string& name)
    {
        fs::path path = base / name;
        fs::create_directories(path.parent_path());
        WriteFileBytes(path, "PK\x03\x04");
        return path.string();
    }
    std::string Path(const std::string& name) const { return (base.Path() / name).string(); }

    // Presses a button that starts a job and lets the UI serve the job until it ends.
    void RunJob(ui::Wnd& button)
    {
        Press(button);
        ASSERT_TRUE(PumpUntil([&] { return !ui::WorkerThread::HasJobs(page); }));
    }
    void AddFiles(const std::vector<std::string>& selection)
    {
        service.openFileAnswers.push_back(selection);
        RunJob(page->m_btnAddFiles);
    }
    void Search(const std::string& folder)
    {
        service.folderAnswers.push_back(folder);
        RunJob(page->m_btnSearchFiles);
    }

    std::vector<std::string> Rows() const
    {
        std::vector<std::string> rows;
        for (int i = 0; i < page->m_listFiles.GetItemCount(); ++i)
            rows.push_back(page->m_listFiles.GetItemText(i, 0));
        return rows;
    }
    void Select(std::initializer_list<int> rows)
    {
        for (int row : rows)
            page->m_listFiles.SetItemState(row, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
    }
    // Visible, and the text of the count.
    std::pair<bool, std::string> Count() const
    {
        return {page->m_staticFileCount.IsWindowVisible(), page->m_staticFileCount.GetWindowText()};
    }
    // The page is idle as a job leaves it.
    void ExpectIdle() const
    {
        EXPECT_EQ(page->m_bRunning, 0);
        EXPECT_TRUE(page->m_btnNext.IsWindowVisible());
        EXPECT_FALSE(page->m_btnStop.IsWindowVisible());
        EXPECT_FALSE(page->m_progress.IsWindowVisible());
        EXPECT_FALSE(page->m_staticStatus.IsWindowVisible());
        EXPECT_FALSE(page->m_staticCurrentFile.IsWindowVisible());
    }

    CPelmarkAddMultipleFilesDlg* page = nullptr;
};

} // namespace

TEST_F(AddMultipleFilesPage, OpensWithAnEmptyListAndItsControlsSetUp)
{
    EXPECT_TRUE(page->IsWindowVisible());
    EXPECT_EQ(page->GetWindowText(), CPelmarkToolsRavelinApp::kCaption);
    EXPECT_EQ(app.m_pFileList, &page->m_listFiles) << "the save job reads this list";
    EXPECT_EQ(page->m_listFiles.GetItemCount(), 0);
    EXPECT_EQ(page->m_pSaveFilesDlg, nullptr);

    auto* list = qobject_cast<QTreeWidget*>(page->m_listFiles.GetSafeHwnd());
    ASSERT_NE(list, nullptr) << "report view";
    EXPECT_EQ(list->headerItem()->text(0), "File Name");
    EXPECT_EQ(list->header()->sectionSize(0), 700);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection) << "several rows can be selected";
    EXPECT_EQ(page->m_listFiles.GetExtendedStyle() & 0x421u, 0x421u) << "grid lines, full-row selection, tips";
    EXPECT_TRUE(list->property("gridlines").toBool());
    EXPECT_EQ(page->m_listFiles.GetImageList(ui::LVSIL_SMALL), &page->m_imageList);
    ASSERT_EQ(page->m_imageList.GetImageCount(), 1);
    QImage icon = page->m_imageList.GetImage(0);
    EXPECT_EQ(icon.size(), QSize(16, 16));
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << "black is transparent";

    struct Button {
        ui::ImageButton& button;
        int image;
        int hot;
        const char* tooltip;
    };
    for (const Button& b : {Button{page->m_btnAddFiles, IDB_PNG_ADD, IDB_PNG_ADD_HOT, "Add Docm file(s) in the list."},
                            Button{page->m_btnSearchFiles, IDB_PNG_SEARCH, IDB_PNG_SEARCH_HOT,
                                   "Search Docm file(s) in selected folder"},
                            Button{page->m_btnRemoveFiles, IDB_PNG_REMOVE, IDB_PNG_REMOVE_HOT,
                                   "Remove selected Docm file(s) from the list"},
                            Button{page->m_btnRemoveAll, IDB_PNG_REMOVE_ALL, IDB_PNG_REMOVE_ALL_HOT,
                                   "Remove all Docm file(s) from the list"},
                            Button{page->m_btnHome, IDB_PNG_HOME, IDB_PNG_HOME_HOT,
                                   "Click home button to get on the home page of the software"}}) {
        SCOPED_TRACE(b.tooltip);
        EXPECT_EQ(b.button.GetImageId(), b.image);
        EXPECT_EQ(b.button.GetHotImageId(), b.hot);
        EXPECT_EQ(b.button.GetTooltip(), b.tooltip);
        EXPECT_TRUE(b.button.IsWindowVisible());
    }
    EXPECT_EQ(page->m_staticFileCountLabel.GetWindowText(), "Number of Docm files:");
    EXPECT_FALSE(page->m_staticFileCountLabel.IsWindowVisible());
    EXPECT_FALSE(page->m_staticFileCount.IsWindowVisible());
    EXPECT_EQ(page->m_staticStatus.GetWindowText(), "Please wait while process is running.....");
    ExpectIdle();
}

TEST_F(AddMultipleFilesPage, AddFilesListsTheSelectionInItsOrder)
{
    std::vector<std::string> chosen = {File("docs/Quarterly report.docm"), File("docs/b.Docm"),
                                       File("docs/R\xC3\xA9sum\xC3\xA9 2024.DOCM")};
    AddFiles(chosen);

    ASSERT_EQ(service.fileRequests.size(), 1u);
    const ui::FileDialogRequest& request = service.fileRequests[0];
    EXPECT_EQ(request.owner, page) << "modal to the page";
    EXPECT_TRUE(request.multiSelect);
    EXPECT_FALSE(request.fileMustExist);
    EXPECT_EQ(request.filterDescription, "Docm File(s) (*.Docm)");
    EXPECT_EQ(request.filterPattern, "*.Docm");
    EXPECT_EQ(request.defaultExtension, "Docm");

    EXPECT_EQ(Rows(), chosen);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(page->m_listFiles.GetItemImage(row), 0);
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_TRUE(page->m_staticFileCountLabel.IsWindowVisible());
    EXPECT_EQ(Count(), std::make_pair(true, std::string("3")));
    int low = -1, high = -1;
    page->m_progress.GetRange(low, high);
    EXPECT_EQ(high, 3);
    EXPECT_EQ(page->m_progress.GetPos(), 3);
    ExpectIdle();

    // A long list keeps the row before the newest one in view.
    std::vector<std::string> many;
    for (int i = 0; i < 60; ++i)
        many.push_back(File("many/file" + std::to_string(i) + ".docm"));
    AddFiles(many);
    ASSERT_EQ(page->m_listFiles.GetItemCount(), 63);
    auto* list = qobject_cast<QTreeWidget*>(page->m_listFiles.GetSafeHwnd());
    QCoreApplication::processEvents();
    EXPECT_TRUE(list->viewport()->rect().contains(list->visualItemRect(list->topLevelItem(61))));
    EXPECT_FALSE(list->viewport()->rect().contains(list->visualItemRect(list->topLevelItem(0))));
    EXPECT_EQ(Count().second, "63");
}

TEST_F(AddMultipleFilesPage, ADuplicateIsTheSameFileNotTheSameLetters)
{
    const std::string report = File("docs/Report.docm");
    const std::string lower = File("docs/report.docm"); // another file on this file system
    fs::create_directories(base / "docs/sub");
    fs::create_symlink(report, base / "docs/link.docm");
    fs::create_hard_link(report, base / "docs/hard.docm");
    AddFiles({report});
    service.ClearBoxes();

    struct Case {
        std::string path;
        bool duplicate;
    };
    const Case cases[] = {
        {report, true},
        {Path("docs/./Report.docm"), true},
        {Path("docs/sub/../Report.docm"), true},
        {Path("docs//Report.docm"), true},
        {Path("docs/link.docm"), true}, // same device and inode
        {Path("docs/hard.docm"), true},
        {lower, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        service.ClearBoxes();
        int before = page->m_listFiles.GetItemCount();
        EXPECT_EQ(page->IsNotInList(c.path), !c.duplicate);
        AddFiles({c.path});
        if (c.duplicate) {
            EXPECT_EQ(page->m_listFiles.GetItemCount(), before);
            ASSERT_EQ(service.Boxes().size(), 1u);
            auto box = service.Boxes()[0];
            EXPECT_EQ(box.text, c.path + kAlreadyInList);
            EXPECT_EQ(box.owner, nullptr);
            EXPECT_EQ(box.caption, CPelmarkToolsRavelinApp::kCaption);
            EXPECT_EQ(box.type, ui::MB_OK | ui::MB_ICONINFORMATION);
            EXPECT_EQ(box.checkBoxText, "Do not show again");
            EXPECT_FALSE(box.checkedWhenOpened);
        } else {
            EXPECT_TRUE(service.Boxes().empty());
            EXPECT_EQ(Rows().back(), c.path);
        }
    }

    // A name that does not exist is no duplicate of anything: it is invalid.
    service.ClearBoxes();
    AddFiles({Path("docs/REPORT.DOCM")});
    ASSERT_EQ(service.Texts(), (std::vector<std::string>{kInvalidFile}));
    EXPECT_EQ(service.Boxes()[0].owner, page);
    EXPECT_EQ(page->m_listFiles.GetItemCount(), 2);

    // A row whose path no longer leads to its file does not make that inode
    // (moved away, or freed and given to a new file) a duplicate elsewhere.
    const std::string moved = Path("docs/moved.docm");
    fs::remove(base / "docs/link.docm");
    fs::remove(base / "docs/hard.docm");
    fs::rename(report, moved);
    service.ClearBoxes();
    AddFiles({moved});
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_EQ(Rows(), (std::vector<std::string>{report, lower, moved}));
}

TEST_F(AddMultipleFilesPage, DoNotShowAgainSilencesDuplicatesForTheRestOfTheRunOnly)
{
    std::vector<std::string> listed = {File("docs/a.docm"), File("docs/b.docm"), File("docs/c.docm")};
    AddFiles(listed);
    service.ClearBoxes();

    // OK without the tick: the next duplicate is reported again; with it,
    // the rest of the run is quiet.
    service.QueueAnswer(ui::IDOK, false);
    service.QueueAnswer(ui::IDOK, true);
    const std::string d = File("docs/d.docm");
    // The rows and the bar as the user sees them change (UiTrail).
    testing_support::UiTrail rowsAndBar(
        [&] { return std::make_pair(page->m_listFiles.GetItemCount(), page->m_progress.GetPos()); });
    AddFiles({listed[0], listed[1], listed[2], d, listed[0]});
    EXPECT_EQ(service.Texts(), (std::vector<std::string>{listed[0] + kAlreadyInList, listed[1] + kAlreadyInList}));
    EXPECT_EQ(Rows().back(), d);
    // Skipped paths count in the progress too: d's row comes with the bar at
    // its place in the selection, 4, past the three duplicates before it.
    EXPECT_EQ(rowsAndBar.Seen(), (std::vector<std::pair<int, int>>{{3, 3}, {3, 0}, {4, 4}, {4, 5}}));

    // The next run starts with the box on again, unticked; so does a search.
    service.ClearBoxes();
    AddFiles({listed[2]});
    ASSERT_EQ(service.Boxes().size(), 1u);
    EXPECT_FALSE(service.Boxes()[0].checkedWhenOpened);
    service.ClearBoxes();
    Search(Path("docs"));
    EXPECT_EQ(service.Boxes().size(), 4u) << "each of the four listed files, found again";
    EXPECT_EQ(page->m_listFiles.GetItemCount(), 4);
}

TEST_F(AddMultipleFilesPage, MissingFilesAreReportedAndSkipped)
{
    const std::string good = File("docs/good.docm");
    const std::string typed = Path("docs/typed name.docm");
    AddFiles({typed, good});
    EXPECT_EQ(service.Texts(), (std::vector<std::string>{kInvalidFile}));
    EXPECT_EQ(service.Boxes()[0].owner, page);
    EXPECT_EQ(Rows(), (std::vector<std::string>{good}));

    // The search job names the path; a link to nothing is found but is not valid.
    fs::create_directories(base / "found");
    fs::create_symlink(base / "found/deleted.docm", base / "found/gone.docm");
    service.ClearBoxes();
    Search(Path("found"));
    EXPECT_EQ(service.Texts(), (std::vector<std::string>{Path("found/gone.docm") + kInvalidFile}));
    EXPECT_EQ(page->m_listFiles.GetItemCount(), 1);
    EXPECT_EQ(Count(), std::make_pair(true, std::string("1")));

    // A found file that vanishes before the add loop reaches it: deleted
    // while the search is in a folder below the one that listed it.
    const std::string vanishing = File("vanish/sub/c.docm");
    fs::create_directories(base / "vanish/sub/deeper");
    g_vanishing = vanishing;
    SetSearchFolderOpenerForTesting(OpenDeletingOnTheWay);
    service.ClearBoxes();
    Search(Path("vanish"));
    EXPECT_EQ(service.Texts(), (std::vector<std::string>{vanishing + kInvalidFile}));
    EXPECT_EQ(page->m_listFiles.GetItemCount(), 1);
}

// Only regular files are taken: a named pipe (whose open would wait for a
// writer), a socket, a device or a folder named like a document is reported
// as a missing file is, whether it was picked or found.
TEST_F(AddMultipleFilesPage, OnlyRegularFilesAreTakenPickedOrFound)
{
    struct Special {
        std::vector<std::string> paths;
        std::unique_ptr<testing_support::UnixSocket> socket;
    };
    auto makeSpecial = [&](const std::string& folder) {
        Special made;
        fs::create_directories(base / folder);
        const std::string pipe = Path(folder + "/pipe.docm");
        EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
        const std::string socket = Path(folder + "/socket.docm");
        made.socket = std::make_unique<testing_support::UnixSocket>(socket);
        EXPECT_TRUE(made.socket->Bound());
        const std::string device = Path(folder + "/device.docm");
        fs::create_symlink("/dev/null", device);
        made.paths = {pipe, socket, device};
        return made;
    };

    Special picked = makeSpecial("picked");
    const std::string good = File("picked/good.docm");
    fs::create_directories(base / "picked/folder.docm");
    std::vector<std::string> selection = picked.paths;
    selection.push_back(Path("picked/folder.docm"));
    selection.push_back(good);
    AddFiles(selection);
    EXPECT_EQ(service.Texts(), std::vector<std::string>(4, kInvalidFile));
    EXPECT_EQ(Rows(), (std::vector<std::string>{good}));
    ExpectIdle();

    Special found = makeSpecial("found");
    const std::string other = File("found/other.docm");
    service.ClearBoxes();
    Search(Path("found"));
    std::vector<std::string> texts = service.Texts();
    std::vector<std::string> expected;
    for (const std::string& path : found.paths)
        expected.push_back(path + kInvalidFile);
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()), std::set<std::string>(expected.begin(), expected.end()));
    EXPECT_EQ(texts.size(), expected.size());
    EXPECT_EQ(Rows(), (std::vector<std::string>{good, other}));
    EXPECT_EQ(Count(), std::make_pair(true, std::string("2")));
    ExpectIdle();
}

// The add job shows its new rows a few at a time; before any box, though,
// every row added so far is in the list, the last of them named as the
// current file, and the bar at that file's place in the selection, so that
// the list behind the box is the one the box speaks of.
TEST_F(AddMultipleFilesPage, EveryBoxFollowsTheRowsAddedBeforeIt)
{
    const std::string listed = File("docs/listed.docm");
    AddFiles({listed});
    service.ClearBoxes();

    enum class Kind { New, Duplicate, Missing };
    const Kind selection[] = {Kind::New,     Kind::New,       Kind::Duplicate, Kind::New,
                              Kind::Missing, Kind::Duplicate, Kind::New,       Kind::New};
    struct Shown {
        int rows;
        std::string currentFile;
        int position;
    };
    std::vector<std::string> paths;
    std::vector<Shown> expected; // at each box
    std::vector<std::string> added;
    Shown now{1, listed, 0};
    for (Kind kind : selection) {
        const std::string name = "docs/" + std::to_string(paths.size()) + ".docm";
        if (kind == Kind::New) {
            paths.push_back(File(name));
            added.push_back(paths.back());
            now = {now.rows + 1, paths.back(), static_cast<int>(paths.size())};
        } else {
            paths.push_back(kind == Kind::Duplicate ? listed : Path(name));
            expected.push_back(now);
        }
    }
    std::vector<Shown> atBoxes;
    service.onMessageBox = [&](ui::MessageBoxRequest&) {
        atBoxes.push_back({page->m_listFiles.GetItemCount(), page->m_staticCurrentFile.GetWindowText(),
                           page->m_progress.GetPos()});
        return ui::IDOK;
    };
    testing_support::UiTrail currentFile([&] { return page->m_staticCurrentFile.GetWindowText(); });
    AddFiles(paths);

    EXPECT_EQ(atBoxes.size(), expected.size());
    for (std::size_t i = 0; i < atBoxes.size() && i < expected.size(); ++i) {
        SCOPED_TRACE("box " + std::to_string(i + 1) + ": " + service.Texts()[i]);
        EXPECT_EQ(atBoxes[i].rows, expected[i].rows);
        EXPECT_EQ(atBoxes[i].currentFile, expected[i].currentFile);
        EXPECT_EQ(atBoxes[i].position, expected[i].position);
    }
    EXPECT_EQ(Rows().size(), 1 + added.size());
    // The current file named added files only, in the order they were
    // added, ending with the last; the first look is the earlier run's.
    std::vector<std::string> named(currentFile.Seen().begin() + 1, currentFile.Seen().end());
    ASSERT_FALSE(named.empty());
    EXPECT_EQ(named.back(), added.back());
    auto from = added.begin();
    for (const std::string& text : named) {
        from = std::find(from, added.end(), text);
        EXPECT_NE(from, added.end()) << text << " is not the next added file";
    }
    ExpectIdle();
}

TEST_F(AddMultipleFilesPage, SearchAddsDocmInAnyCaseBelowTheFolderAndNothingElse)
{
    const std::string root = Path("tree");
    g_searchRoot = root;
    std::set<std::string> expected = {File("tree/a.docm"), File("tree/B.DOCM"), File("tree/sub/c.Docm"),
                                      File("tree/x.docm/inside.dOcM"), File("tree/sub/deeper/d.docm")};
    File("tree/sub/report.docm.bak");
    File("tree/sub/docm");
    File("tree/notes.docx");
    File("tree/locked/hidden.docm");   // a folder that cannot be read
    fs::create_directories(base / "tree/bound");             // the tree again, mounted inside itself
    fs::create_directory_symlink(base / "tree", base / "tree/sub/loop");   // a link cycle
    fs::create_directory_symlink(base / "tree/sub", base / "tree/linked.docm"); // a link to a folder
    File("elsewhere/outside.docm");
    fs::create_directory_symlink(base / "elsewhere", base / "tree/away");
    SetSearchFolderOpenerForTesting(OpenWithLockedAndBound);

    Search(root);
    ASSERT_EQ(service.folderRequests.size(), 1u);
    EXPECT_EQ(service.folderRequests[0].owner, page);
    EXPECT_EQ(service.folderRequests[0].title, "Select folder to search file(s)");
    EXPECT_TRUE(service.Boxes().empty());
    std::vector<std::string> rows = Rows();
    EXPECT_EQ(std::set<std::string>(rows.begin(), rows.end()), expected);
    EXPECT_EQ(rows.size(), expected.size()) << "no folder entered twice";
    EXPECT_EQ(page->m_arrFoundFiles, rows) << "found in the order listed, all of them added";
    EXPECT_EQ(Count(), std::make_pair(true, std::string("5")));
    EXPECT_EQ(page->m_progress.GetPos(), 5);
    ExpectIdle();
}

// The folder that cannot be read for real, not through a test's opener. The
// superuser reads every folder: .ci/run runs this as an unprivileged user.
TEST_F(AddMultipleFilesPage, SearchPassesOverAFolderThisUserCannotRead)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser can read every folder";
    const std::string open = File("perm/open.docm");
    File("perm/shut/closed.docm");
    fs::permissions(base / "perm/shut", fs::perms::none);
    Search(Path("perm"));
    fs::permissions(base / "perm/shut", fs::perms::owner_all);
    EXPECT_EQ(Rows(), std::vector<std::string>{open});
    EXPECT_TRUE(service.Boxes().empty());
    ExpectIdle();
}

TEST_F(AddMultipleFilesPage, SearchWithNothingToFindOrNoFolderChosen)
{
    File("empty/notes.docx");
    Search(Path("empty"));
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_EQ(page->m_listFiles.GetItemCount(), 0);
    EXPECT_FALSE(page->m_staticFileCountLabel.IsWindowVisible());
    EXPECT_EQ(Count(), std::make_pair(false, std::string()));
    ExpectIdle();

    // Cancelled, a folder that is not there, a file: nothing on the page changes.
    AddFiles({File("docs/a.docm")});
    page->m_arrFoundFiles = {"kept"};
    for (const std::string& answer : {std::string(), Path("missing"), Path("docs/a.docm")}) {
        SCOPED_TRACE(answer);
        Search(answer);
        EXPECT_EQ(page->m_arrFoundFiles, (std::vector<std::string>{"kept"}));
        EXPECT_EQ(Count(), std::make_pair(true, std::string("1")));
    }
    EXPECT_TRUE(service.Boxes().empty());

    // A folder whose name ends in white space is searched as it is; a typed
    // name with white space around an existing folder is trimmed.
    const std::string spaced = File("spaced /s.docm");
    Search(Path("spaced "));
    EXPECT_EQ(Rows().back(), spaced);
    const std::string trimmed = File("trim/t.docm");
    Search("  " + Path("trim") + "\t");
    EXPECT_EQ(Rows().back(), trimmed);
}

// GTK's dialog lists names that are not UTF-8 but answers with them as
// shown, U+FFFD in place of their bytes: the files picked so, and the files
// below a folder picked so, go into the list under their own bytes.
TEST_F(AddMultipleFilesPage, NamesThatAreNotUtf8PickedInTheDesktopsDialogAreListed)
{
    const std::string picked = File("Alt \xC4rger/caf\xE9 r\xE9sum\xE9.docm");
    const std::string found = File("Alt \xC4rger/Sitzungen \xFC" "ber 2019/r\xE9union \xA7 4.docm");
    ui::QtDialogService desktop;
    service.onOpenFileNames = [&](std::vector<std::string>& files) {
        return desktop.GetOpenFileNames(service.fileRequests.back(), files);
    };
    service.onBrowseForFolder = [&](std::string& folder) {
        return desktop.BrowseForFolder(service.folderRequests.back(), folder);
    };
    const auto pickAsShown = [&](ui::Wnd& button, const std::string& path) {
        testing_support::FileDialogDriver gtk([&](QFileDialog& dialog) {
            testing_support::AnswerWithShownPaths(dialog, {ui::ToDisplay(path)});
        });
        RunJob(button);
        EXPECT_TRUE(gtk.Acted());
    };
    pickAsShown(page->m_btnAddFiles, picked);
    EXPECT_EQ(Rows(), std::vector<std::string>{picked});
    pickAsShown(page->m_btnSearchFiles, fs::path(found).parent_path().string());
    EXPECT_EQ(Rows(), (std::vector<std::string>{picked, found}));
    EXPECT_TRUE(service.Boxes().empty());
    ExpectIdle();
}

TEST_F(AddMultipleFilesPage, CancelledFileDialogRefreshesTheCount)
{
    AddFiles({});
    EXPECT_EQ(service.fileRequests.size(), 1u);
    EXPECT_FALSE(page->m_staticFileCountLabel.IsWindowVisible());
    EXPECT_EQ(Count(), std::make_pair(false, std::string()));
    ExpectIdle();

    AddFiles({File("docs/a.docm"), File("docs/b.docm")});
    page->m_staticFileCount.SetWindowText("stale");
    AddFiles({});
    EXPECT_EQ(Count(), std::make_pair(true, std::string("2")));
    EXPECT_EQ(page->m_listFiles.GetItemCount(), 2);
}

TEST_F(AddMultipleFilesPage, EveryCommandButHelpMinimiseAndStopIsRefusedWhileAJobRuns)
{
    const std::string listed = File("docs/a.docm");
    AddFiles({listed});
    std::string marker = FillWorkFolder();
    service.ClearBoxes();
    service.fileRequests.clear();

    const std::vector<ui::Wnd*> refused = {&page->m_btnAddFiles,  &page->m_btnSearchFiles, &page->m_btnRemoveFiles,
                                           &page->m_btnRemoveAll, &page->m_btnBack,        &page->m_btnHome,
                                           &page->m_btnClose,     &page->m_btnCloseTop};
    // While the file dialog is open no job runs yet, but none may start.
    int pressedInDialog = 0;
    service.onOpenFileNames = [&](std::vector<std::string>& files) {
        for (ui::Wnd* button : refused) {
            Press(*button);
            ++pressedInDialog;
        }
        files = {listed, File("docs/b.docm")};
        return true;
    };
    // While the job runs (it shows the duplicate box): Stop shows, Next does not.
    bool stateSeen = false;
    service.onMessageBox = [&](ui::MessageBoxRequest& box) {
        if (box.text != listed + kAlreadyInList)
            return ui::IDOK;
        stateSeen = true;
        EXPECT_EQ(page->m_bRunning, 1);
        EXPECT_TRUE(page->m_btnStop.IsWindowVisible());
        EXPECT_FALSE(page->m_btnNext.IsWindowVisible());
        EXPECT_TRUE(page->m_progress.IsWindowVisible());
        EXPECT_TRUE(page->m_staticStatus.IsWindowVisible());
        EXPECT_TRUE(page->m_staticCurrentFile.IsWindowVisible());
        EXPECT_FALSE(page->m_staticFileCountLabel.IsWindowVisible());
        EXPECT_FALSE(page->m_staticFileCount.IsWindowVisible());
        for (ui::Wnd* button : refused)
            Press(*button);
        Press(page->m_btnMinimize);
        return ui::IDOK;
    };
    RunJob(page->m_btnAddFiles);
    EXPECT_TRUE(stateSeen);
    EXPECT_EQ(pressedInDialog, static_cast<int>(refused.size()));

    std::vector<std::string> expected(2 * refused.size() + 1, kRefusal);
    expected[refused.size()] = listed + kAlreadyInList;
    EXPECT_EQ(service.Texts(), expected);
    EXPECT_EQ(service.fileRequests.size(), 1u) << "no second job";
    EXPECT_TRUE(service.folderRequests.empty());
    EXPECT_EQ(Rows(), (std::vector<std::string>{listed, Path("docs/b.docm")}));
    EXPECT_TRUE(page->IsWindow());
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_FALSE(ui::MessageLoop::IsQuitPosted());
    EXPECT_TRUE(page->GetSafeHwnd()->isMinimized()) << "minimise still works";
    ExpectIdle();
}

TEST_F(AddMultipleFilesPage, StopEndsTheAddLoopAtTheNextNewFile)
{
    const std::string listed = File("docs/listed.docm");
    AddFiles({listed});
    service.ClearBoxes();
    service.fileRequests.clear();
    const std::string first = File("docs/first.docm");
    bool addRefusedAfterStop = false;
    service.onMessageBox = [&](ui::MessageBoxRequest& box) {
        if (box.text == kStopQuestion)
            return ui::IDYES;
        if (box.text == listed + kAlreadyInList) {
            Press(page->m_btnStop);
            EXPECT_EQ(page->m_bRunning, 0);
            // The job has not ended yet: still no second one.
            Press(page->m_btnAddFiles);
            addRefusedAfterStop = service.Texts().back() == kRefusal;
        }
        return ui::IDOK;
    };
    AddFiles({first, listed, listed, File("docs/second.docm"), File("docs/third.docm")});
    EXPECT_TRUE(addRefusedAfterStop);
    EXPECT_EQ(Rows(), (std::vector<std::string>{listed, first}));
    std::vector<std::string> texts = service.Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), listed + kAlreadyInList), 2)
        << "duplicates met after Stop are still reported";
    EXPECT_EQ(service.fileRequests.size(), 1u);
    EXPECT_EQ(Count(), std::make_pair(true, std::string("2")));
    ExpectIdle();

    // Stop answered No leaves the job running.
    service.ClearBoxes();
    service.onMessageBox = [&](ui::MessageBoxRequest& box) {
        if (box.text == listed + kAlreadyInList)
            Press(page->m_btnStop);
        return box.text == kStopQuestion ? ui::IDNO : ui::IDOK;
    };
    AddFiles({listed, Path("docs/second.docm")});
    EXPECT_EQ(Rows().back(), Path("docs/second.docm"));
}

TEST_F(AddMultipleFilesPage, StopEndsTheSearchAtOnceAtAnyDepth)
{
    // Siblings at every level around the folder where the search is held.
    for (const char* name : {"tree/a.docm", "tree/l1/b.docm", "tree/l1/l2/c.docm", "tree/l1/l2/held/d.docm",
                             "tree/l1/l2/later/e.docm", "tree/l1/later/f.docm", "tree/later/g.docm"})
        File(name);
    for (int i = 0; i < 20; ++i)
        File("tree/l1/l2/sibling" + std::to_string(i) + "/s.docm");
    SearchGate gate;
    gate.holdAt = Path("tree/l1/l2/held");
    g_gate = &gate;
    SetSearchFolderOpenerForTesting(OpenThroughGate);

    service.folderAnswers.push_back(Path("tree"));
    Press(page->m_btnSearchFiles);
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard guard(gate.lock);
        return gate.reached;
    }));
    EXPECT_EQ(page->m_bRunning, 1);
    service.QueueAnswer(ui::IDYES);
    Press(page->m_btnStop);
    ASSERT_EQ(service.Texts(), (std::vector<std::string>{kStopQuestion}));
    EXPECT_EQ(service.Boxes()[0].owner, page);
    std::size_t openedAtStop;
    {
        std::lock_guard guard(gate.lock);
        openedAtStop = gate.opened.size();
        gate.released = true;
        gate.changed.notify_all();
    }
    ASSERT_TRUE(PumpUntil([&] { return !ui::WorkerThread::HasJobs(page); }));
    SetSearchFolderOpenerForTesting(nullptr);
    g_gate = nullptr;

    EXPECT_EQ(gate.opened.size(), openedAtStop) << "no folder opened after Stop";
    EXPECT_EQ(page->m_listFiles.GetItemCount(), 0) << "nothing added after Stop";
    EXPECT_EQ(service.Boxes().size(), 1u);
    EXPECT_FALSE(page->m_staticFileCountLabel.IsWindowVisible());
    ExpectIdle();
}

TEST_F(AddMultipleFilesPage, RemoveFilesDeletesTheSelectedRowsAndKeepsTheRestInOrder)
{
    Press(page->m_btnRemoveFiles);
    EXPECT_EQ(service.Texts(), (std::vector<std::string>{"No file(s) is present in the list to remove."}));
    EXPECT_EQ(service.Boxes()[0].owner, page);

    std::vector<std::string> files;
    for (const char* name : {"docs/0.docm", "docs/1.docm", "docs/2.docm", "docs/3.docm", "docs/4.docm"})
        files.push_back(File(name));
    AddFiles(files);
    service.ClearBoxes();
    Press(page->m_btnRemoveFiles);
    EXPECT_EQ(service.Texts(), (std::vector<std::string>{"No file(s) selected to remove."}));
    EXPECT_EQ(page->m_listFiles.GetItemCount(), 5);

    service.ClearBoxes();
    Select({0, 2, 3});
    Press(page->m_btnRemoveFiles);
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_EQ(Rows(), (std::vector<std::string>{files[1], files[4]}));
    EXPECT_EQ(Count(), std::make_pair(true, std::string("2")));

    // The duplicate test follows the rows: removed files come back without a
    // box, the kept ones are still duplicates.
    AddFiles({files[2], files[4]});
    EXPECT_EQ(service.Texts(), (std::vector<std::string>{files[4] + kAlreadyInList}));
    EXPECT_EQ(Rows(), (std::vector<std::string>{files[1], files[4], files[2]}));

    // Removing the last rows hides the count display.
    service.ClearBoxes();
    Select({0, 1, 2});
    Press(page->m_btnRemoveFiles);
    EXPECT_EQ(page->m_listFiles.GetItemCount(), 0);
    EXPECT_EQ(Count(), std::make_pair(false, std::string()));
    EXPECT_FALSE(page->m_staticFileCountLabel.IsWindowVisible());
    AddFiles({files[1]});
    EXPECT_TRUE(service.Boxes().empty());
}

TEST_F(AddMultipleFilesPage, RemoveAllEmptiesTheListAndTheLastSearch)
{
    Press(page->m_btnRemoveAll);
    EXPECT_EQ(service.Texts(), (std::vector<std::string>{"No file is present in the list to remove"}));

    const std::string a = File("tree/a.docm");
    const std::string b = File("tree/b.docm");
    Search(Path("tree"));
    ASSERT_EQ(page->m_arrFoundFiles.size(), 2u);
    service.ClearBoxes();
    Press(page->m_btnRemoveAll);
    EXPECT_TRUE(service.Boxes().empty());
    EXPECT_EQ(page->m_listFiles.GetItemCount(), 0);
    EXPECT_TRUE(page->m_arrFoundFiles.empty());
    EXPECT_EQ(Count(), std::make_pair(false, std::string()));
    EXPECT_FALSE(page->m_staticFileCountLabel.IsWindowVisible());

    AddFiles({a, b});
    EXPECT_TRUE(service.Boxes().empty()) << "the duplicate test forgot the removed rows";
    EXPECT_EQ(page->m_listFiles.GetItemCount(), 2);
}

TEST_F(AddMultipleFilesPage, NextNeedsFilesAndOpensTheSavePageOnTheList)
{
    Press(page->m_btnNext);
    EXPECT_EQ(service.Texts(), (std::vector<std::string>{"Please add file(s) to continue the recovery process."}));
    EXPECT_EQ(service.Boxes()[0].owner, page);
    EXPECT_EQ(page->m_pSaveFilesDlg, nullptr);
    EXPECT_TRUE(page->IsWindowVisible());

    std::vector<std::string> files = {File("docs/a.docm"), File("docs/b.docm")};
    AddFiles(files);
    service.ClearBoxes();
    Press(page->m_btnNext);
    EXPECT_TRUE(service.Boxes().empty());
    ASSERT_NE(page->m_pSaveFilesDlg, nullptr);
    EXPECT_EQ(page->m_pSaveFilesDlg->GetOwner(), page);
    EXPECT_TRUE(page->m_pSaveFilesDlg->IsWindowVisible());
    EXPECT_FALSE(page->IsWindowVisible());

    // The save job reads the list from its worker thread.
    std::vector<std::string> read;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        ui::ListCtrl* list = app.m_pFileList;
        for (int i = 0; i < list->GetItemCount(); ++i)
            read.push_back(list->GetItemText(i, 0));
        done = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
    reader.join();
    EXPECT_EQ(read, files);

    // Back on the save page shows the list as it was.
    Press(page->m_pSaveFilesDlg->m_btnBack);
    EXPECT_TRUE(page->IsWindowVisible());
    EXPECT_EQ(Rows(), files);
}

TEST_F(AddMultipleFilesPage, HomeKeepsTheListAndANewRoundStartsEmpty)
{
    AddFiles({File("docs/a.docm")});
    Press(page->m_btnHome);
    EXPECT_TRUE(main->IsWindowVisible());
    EXPECT_FALSE(page->IsWindowVisible());
    EXPECT_EQ(page->m_listFiles.GetItemCount(), 1);

    Press(main->m_btnNext);
    Press(main->m_pRecoveryModeDlg->m_btnNext);
    CPelmarkAddMultipleFilesDlg* fresh = main->m_pRecoveryModeDlg->m_pAddMultipleFilesDlg;
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->m_listFiles.GetItemCount(), 0);
    EXPECT_EQ(app.m_pFileList, &fresh->m_listFiles);
    page = fresh;
    AddFiles({Path("docs/a.docm")});
    EXPECT_TRUE(service.Boxes().empty()) << "the new page's list starts without the old rows";
}

// The search itself, where the order of the walk shows.
TEST(SearchFolderTree, FindsFilesDepthFirstInListingOrder)
{
    testing_support::TempDir base;
    for (const char* name : {"a.docm", "s/b.docm", "s/t/c.DOCM", "s/d.Docm", "e.docm", "u/f.docm"}) {
        fs::create_directories((base / name).parent_path());
        WriteFileBytes(base / name, "PK");
    }
    // What the listing order gives: each folder's matching files and
    // sub-folders' files at the point the listing reaches them.
    std::vector<std::string> expected;
    std::function<void(const fs::path&)> walk = [&](const fs::path& folder) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.is_directory())
                walk(entry.path());
            else
                expected.push_back(entry.path().string());
        }
    };
    walk(base.Path());
    std::atomic<int> running{1};
    std::vector<std::string> found;
    SearchFolderTree(base.Path().string(), "docm", running, found);
    EXPECT_EQ(found, expected);

    // A folder given with a trailing "/" gives the same paths; a stopped walk finds nothing.
    std::vector<std::string> again;
    SearchFolderTree(base.Path().string() + "/", "docm", running, again);
    EXPECT_EQ(again, expected);
    running = 0;
    std::vector<std::string> none;
    SearchFolderTree(base.Path().string(), "docm", running, none);
    EXPECT_TRUE(none.empty());
}
