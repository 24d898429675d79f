// The add-multiple-files page's jobs at scale: the folder search over a tree
// of 100,000 files in 10,000 folders with 1,000 matches, beside
// `find DIR -iname '*.docm'` over the same tree; and 10,000 chosen files
// put into the page's list by Add files, through the real add step (and
// removed again by Remove files).
// Goals: the search within 1.5x of find; the 10,000 files in under 2 s.
#include "platform/ui/DialogService.h"
#include "platform/ui/Theme.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/WorkerThread.h"
#include "res/ResourceIds.h"
#include "wizard/AddFilesJobs.h"
#include "wizard/PelmarkAddMultipleFilesDlg.h"
#include "wizard/PelmarkToolsRavelinApp.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// The process's environment, passed to each spawned find so it runs with this process's PATH and
// settings.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Each top folder gets its own files and then its 99 subfolders, each of which gets
// kFilesPerFolder files.
constexpr int kTopFolders = 100;
constexpr int kSubFoldersEach = 99;  // 100 + 100 * 99 = 10,000 folders
constexpr int kFilesPerFolder = 10;  // 100,000 files
constexpr int kMatchEvery = 100;     // 1,000 matches
constexpr int kFilesToAdd = 10000;

// Running totals, so that main can print the mean per pass: seconds and pass counts for each job.
// Remove shares the add count because each add pass also does exactly one remove.
struct Figures {
    double searchSeconds = 0;
    long searches = 0;
    double findSeconds = 0;
    long finds = 0;
    double addSeconds = 0;
    long adds = 0;
    double removeSeconds = 0;
};
// Every pass of a timed loop adds to these totals. That includes the passes the library makes
// while warming up and while choosing an iteration count.
Figures g_figures;

// The bench's own folder under the temporary folder, made on first use and
// removed at the end.
fs::path g_scratch;

// The folder is made lazily on the first call. mkdtemp rewrites the XXXXXX in the string's own
// buffer, which is writable through data(), and creates a unique folder. If it fails, the process
// aborts, because no benchmark can run without the folder.
const fs::path& Scratch()
{
    if (g_scratch.empty()) {
        std::string pattern = (fs::temp_directory_path() / "trelvane-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        g_scratch = pattern;
    }
    return g_scratch;
}

// The temporary stream writes two bytes and closes the file at the end of the statement, so each
// touched file is small but not empty.
void Touch(const fs::path& path)
{
    std::ofstream(path, std::ios::binary) << "PK";
}

// The search tree; built once. Matching names carry the extension in every
// letter case; the others look like the files around damaged documents.
const fs::path& SearchTree()
{
    // The tree is built by a static initialiser, so it runs once in the process however many
    // benchmarks call this. Both benchmarks call it before their loops, so building the tree is
    // never timed.
    static const fs::path root = [] {
        fs::path base = Scratch() / "tree";
        const char* matching[] = {".docm", ".DOCM", ".Docm", ".dOcM"};
        const char* others[] = {".docx", ".docm.bak", ".txt", ".xml", ""};
        // A single counter runs across the whole tree. This keeps file names unique and makes the
        // every-100th rule global rather than per folder.
        int file = 0;
        auto fill = [&](const fs::path& folder) {
            fs::create_directories(folder);
            for (int i = 0; i < kFilesPerFolder; ++i, ++file) {
                std::string name = "file" + std::to_string(file);
                // Here are some worked cases. File 0 gets ".docm", file 100 gets matching[1]
                // ".DOCM", and file 300 gets ".dOcM". File 7 gets others[2] ".txt", and file 105
                // gets others[0] ".docx".
                name += file % kMatchEvery == 0 ? matching[(file / kMatchEvery) % 4] : others[file % 5];
                Touch(folder / name);
            }
        };
        for (int top = 0; top < kTopFolders; ++top) {
            fs::path topFolder = base / ("folder" + std::to_string(top));
            fill(topFolder);
            for (int sub = 0; sub < kSubFoldersEach; ++sub)
                fill(topFolder / ("sub" + std::to_string(sub)));
        }
        return base;
    }();
    return root;
}

void BM_SearchFolderTree(benchmark::State& state)
{
    const std::string root = SearchTree().string();
    // The flag stays 1 for the whole benchmark.
    std::atomic<int> running{1};
    std::size_t matches = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // A fresh vector each pass, so the matches counter reports only one pass's results.
        std::vector<std::string> found;
        SearchFolderTree(root, "Docm", running, found);
        // This is timed by its own clock as well as the library's, so main can compare it with
        // find.
        g_figures.searchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++g_figures.searches;
        matches = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["matches"] = static_cast<double>(matches);
}
// The search and find get the same warm-up, so both are measured under the same conditions.
BENCHMARK(BM_SearchFolderTree)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);

void BM_FindInameDocm(benchmark::State& state)
{
    const std::string root = SearchTree().string();
    std::string find = "find", iname = "-iname", pattern = "*.docm";
    // argv needs mutable char pointers, so the constant words are kept in local strings.
    char* argv[] = {find.data(), const_cast<char*>(root.c_str()), iname.data(), pattern.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output goes to /dev/null, so writing the matched paths costs no
    // terminal time.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        pid_t child = 0;
        // The time includes starting the process, since a real run of find would pay that too. If
        // find cannot be spawned, the benchmark is marked as failed and the loop stops.
        if (posix_spawnp(&child, "find", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("find could not be started");
            break;
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        g_figures.findSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++g_figures.finds;
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_FindInameDocm)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.2);

// Answers the page's file dialog with the prepared files; every other box OK.
class ChosenFiles : public ui::DialogService {
public:
    std::vector<std::string> files;
    int MessageBox(ui::MessageBoxRequest&) override { return ui::IDOK; }
    bool GetOpenFileNames(const ui::FileDialogRequest&, std::vector<std::string>& chosen) override
    {
        chosen = files;
        return true;
    }
    bool BrowseForFolder(const ui::FolderDialogRequest&, std::string&) override { return false; }
    int TrackPopupMenu(const ui::Menu&, ui::Wnd&) override { return 0; }
    bool OpenWithDesktop(const std::string&) override { return false; }
};

void BM_AddTenThousandFiles(benchmark::State& state)
{
    // The 10,000 files are created once. Their paths are rebuilt below in the same order, so the
    // list matches the files on disk.
    static const fs::path folder = [] {
        fs::path chosen = Scratch() / "chosen";
        fs::create_directories(chosen);
        for (int i = 0; i < kFilesToAdd; ++i)
            Touch(chosen / ("Damaged report " + std::to_string(i) + ".docm"));
        return chosen;
    }();
    ChosenFiles service;
    for (int i = 0; i < kFilesToAdd; ++i)
        service.files.push_back((folder / ("Damaged report " + std::to_string(i) + ".docm")).string());
    // The service lives on this function's stack. It is therefore uninstalled before the function
    // returns.
    ui::DialogService::Install(&service);
    int rows = 0;
    for (auto _ : state) {
        // Creating and showing the page happens outside the library's timing, and also before the
        // start of the bench's own clock.
        state.PauseTiming();
        auto page = std::make_unique<CPelmarkAddMultipleFilesDlg>(nullptr);
        page->Create(IDD_ADD_MULTIPLE_FILES, nullptr);
        page->ShowWindow(ui::SW_SHOW);
        QCoreApplication::processEvents();
        state.ResumeTiming();

        auto start = std::chrono::steady_clock::now();
        page->m_btnAddFiles.Click();
        // The page's worker hands results back to the UI thread. Pumping Qt events and the pending
        // UI calls until no job remains lets those results reach the list.
        while (ui::WorkerThread::HasJobs(page.get())) {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            ui::UiThread::RunPending();
        }
        QCoreApplication::processEvents(); // the list lays itself out and paints
        g_figures.addSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++g_figures.adds;

        state.PauseTiming();
        // The row count is read before removal, so the rows counter shows how many rows the add
        // produced.
        rows = page->m_listFiles.GetItemCount();
        // Remove files with every row selected one by one (not timed by the
        // benchmark, printed at the end).
        for (int i = 0; i < rows; ++i)
            page->m_listFiles.SetItemState(i, ui::LVIS_SELECTED, ui::LVIS_SELECTED);
        start = std::chrono::steady_clock::now();
        // Only the bench's own clock times the removal. The library's timer stays paused here.
        page->m_btnRemoveFiles.Click();
        QCoreApplication::processEvents();
        g_figures.removeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        page.reset();
        // Deleting the page may leave deleteLater requests queued. Flushing them means the next
        // pass starts without the previous page's objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    ui::DialogService::Install(nullptr);
    state.counters["rows"] = rows;
}
// A fixed three passes, with no warm-up.
BENCHMARK(BM_AddTenThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform must be set before QApplication is constructed, so no display is
    // needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    ui::Theme::Apply();
    CPelmarkToolsRavelinApp app;

    // QApplication has already taken Qt's own flags. The library's flags are parsed from what
    // remains.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The ratio is printed only when both benchmarks ran. For example, a 300 ms search and a 240
    // ms find give 1.25, which is within the 1.5 goal.
    if (g_figures.searches > 0 && g_figures.finds > 0) {
        double search = g_figures.searchSeconds / g_figures.searches * 1000;
        double find = g_figures.findSeconds / g_figures.finds * 1000;
        std::printf("search %.1f ms, find -iname %.1f ms, ratio %.2f (goal 1.5 or less)\n", search, find,
                    search / find);
    }
    if (g_figures.adds > 0) {
        std::printf("adding %d files: %.3f s (goal under 2 s)\n", kFilesToAdd,
                    g_figures.addSeconds / g_figures.adds);
        std::printf("removing them, each row selected: %.3f s\n", g_figures.removeSeconds / g_figures.adds);
    }
    // The error_code overload reports a failed removal instead of throwing. Nothing is removed if
    // the scratch folder was never made.
    std::error_code ec;
    if (!g_scratch.empty())
        fs::remove_all(g_scratch, ec);
    return 0;
}
