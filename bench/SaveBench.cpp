// What saving costs beside the preview: one damaged package of about 1 MB
// taken along the preview's road (unpack it and the template, run the engine,
// write the page or the rebuilt package into the work folder) and saved by
// the save step into a new output folder, in both modes, each on a worker
// thread that reports to the save page as the jobs do. Then the
// multiple-file job over lists of 20 and 200 such packages, each list in a
// process of its own so that its peak resident size is its own: time per
// file and peak memory must not grow with the list.
//
// save_bench [benchmark options]
// save_bench --save-list N FOLDER   (one list run; prints its figures)
#include "docxml/DocumentXml.h"
#include "platform/ui/ListCtrl.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/WorkerThread.h"
#include "res/ResourceIds.h"
#include "tests/wizard/support/ScriptedDialogService.h"
#include "tests/wizard/support/TestPages.h"
#include "wizard/PelmarkSaveFilesDlg.h"
#include "wizard/PelmarkToolsRavelinApp.h"
#include "wizard/SaveFilesJobs.h"
#include "wizard/UnpackPackages.h"
#include "wizard/WorkFolder.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A package of about 1 MB: a long body, the usual parts and four pictures,
// its directory lost and its last entry cut as a crash leaves it.
std::string MakePackage(const fs::path& folder)
{
    const fs::path package = folder / "Annual Report.docm";
    if (!fs::exists(package)) {
        fs::create_directories(folder);
        const std::string command = "python3 '" TRELVANE_FIXTURE_SCRIPT "' '" + package.string() +
                                    "' --paragraphs 3000 --pictures png:2,jpeg:1,emf:1 --picture-size 600x450"
                                    " --damage cut-and-truncate";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "cannot make the package\n");
            std::exit(1);
        }
    }
    return package.string();
}

// Runs work on a worker thread owned by page while this (UI) thread serves
// the calls it makes, as a job's page does.
void RunAsJob(CPelmarkSaveFilesDlg& page, const std::function<void()>& work)
{
    ui::WorkerThread::Start(
        [&]() -> unsigned {
            work();
            return 0;
        },
        &page);
    while (ui::WorkerThread::HasJobs(&page)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ui::UiThread::RunPending();
    }
}

// The preview's road for one package, writing into the work folder.
void PreviewRoad(CPelmarkSaveFilesDlg& page, const std::string& source, int mode)
{
    CPelmarkToolsRavelinApp& app = GetApp();
    const std::string work = app.GetTempWorkFolder();
    const std::string packageFolder = work + WorkFolder::PackageFolderName(app.GetFileNameFromPath(source)) + "/";
    const std::string templateFolder = work + WorkFolder::kPreviewTemplateFolder + "/";
    fs::create_directories(packageFolder);
    fs::create_directories(templateFolder);
    std::string templatePackage;
    app.ExtractTemplatePackage(templatePackage);
    UnpackPackages(&page, source, templatePackage, packageFolder, templateFolder);
    DocumentXml engine;
    engine.m_hProgressWnd = &page;
    if (engine.Open(packageFolder + "word/document.xml") == 1) {
        const int scanned = engine.ScanMarkers();
        if (mode == RECOVERY_STANDARD) {
            if (scanned == 1) {
                engine.PruneTableMarkers();
                engine.ExtractRuns();
            }
            engine.WriteHtmlPreview(packageFolder + "output.html");
            engine.ReleaseBuffers();
            engine.m_file.Close();
        } else {
            engine.PruneTableMarkers();
            engine.WriteRepairedDocument(packageFolder, templateFolder);
            engine.m_file.Close();
            const std::string rebuildFolder = work + WorkFolder::kRebuildFolder + "/";
            fs::create_directories(rebuildFolder);
            DocumentXml::ZipFolder(rebuildFolder + WorkFolder::kRebuiltPackage, templateFolder);
        }
    }
    app.CleanTempWorkFolder();
}

struct Bench {
    Bench()
    {
        app.m_bRunning = 1;
        page = std::make_unique<CPelmarkSaveFilesDlg>(nullptr);
        page->Create(IDD_SAVE_FILES, nullptr);
        source = MakePackage(fs::path(TRELVANE_BENCH_DIR) / "save-bench-input");
    }
    CPelmarkToolsRavelinApp app;
    testing_support::ScriptedDialogService service;
    std::unique_ptr<CPelmarkSaveFilesDlg> page;
    std::string source;
};

// Made in main once the application exists; gone before it ends.
Bench* g_bench = nullptr;

Bench& State()
{
    return *g_bench;
}

void BM_PreviewRoad(benchmark::State& state)
{
    Bench& bench = State();
    const int mode = static_cast<int>(state.range(0));
    for (auto _ : state) {
        bench.app.m_bRunning = 1;
        RunAsJob(*bench.page, [&] { PreviewRoad(*bench.page, bench.source, mode); });
    }
    state.SetLabel(mode == RECOVERY_STANDARD ? "Standard" : "Advanced");
}

// The save step into a new output folder, the folder's name included;
// range(1) ticks "Save recovered images".
void BM_SaveStep(benchmark::State& state)
{
    Bench& bench = State();
    const int mode = static_cast<int>(state.range(0));
    const bool images = state.range(1) != 0;
    bench.page->m_checkSaveImages.SetCheck(images ? ui::BST_CHECKED : ui::BST_UNCHECKED);
    const fs::path destination = fs::path(TRELVANE_BENCH_DIR) / "save-bench-output";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(destination);
        fs::create_directories(destination);
        state.ResumeTiming();
        bench.app.m_bRunning = 1;
        RunAsJob(*bench.page, [&] {
            const std::string folder = savejobs::MakeOutputFolder(
                destination.string() + "/", "Annual Report.docm",
                savejobs::FormatStamp(std::time(nullptr), savejobs::kSingleFileStamp));
            const int saved = mode == RECOVERY_STANDARD ? SaveStandard(bench.page.get(), bench.source, folder)
                                                        : SaveAdvanced(bench.page.get(), bench.source, folder);
            if (!saved)
                std::fprintf(stderr, "save failed\n");
        });
    }
    fs::remove_all(destination);
    state.SetLabel(std::string(mode == RECOVERY_STANDARD ? "Standard" : "Advanced") +
                   (images ? " with images" : " without images"));
}

BENCHMARK(BM_PreviewRoad)->Arg(RECOVERY_STANDARD)->Arg(RECOVERY_ADVANCED)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveStep)
    ->Args({RECOVERY_STANDARD, 0})
    ->Args({RECOVERY_STANDARD, 1})
    ->Args({RECOVERY_ADVANCED, 0})
    ->Args({RECOVERY_ADVANCED, 1})
    ->Unit(benchmark::kMillisecond);

// One list run in this process: N copies of the package under their own
// names, saved by the multiple-file job in Standard mode with the pictures.
int RunSaveList(int count, const fs::path& folder)
{
    Bench& bench = State();
    const fs::path sources = folder / "sources";
    const fs::path destination = folder / "output";
    fs::remove_all(folder);
    fs::create_directories(sources);
    fs::create_directories(destination);
    testing_support::TestFramePage owner(IDD_ADD_MULTIPLE_FILES, nullptr);
    owner.Create(IDD_ADD_MULTIPLE_FILES, nullptr);
    auto* list = static_cast<ui::ListCtrl*>(owner.GetDlgItem(IDC_LIST_FILES));
    list->InsertColumn(0, "File path");
    for (int i = 0; i < count; ++i) {
        const fs::path copy = sources / ("Report " + std::to_string(i) + ".docm");
        fs::copy_file(bench.source, copy);
        list->InsertItem(i, copy.string());
    }
    bench.app.m_pFileList = list;
    bench.app.m_nRecoveryMode = RECOVERY_STANDARD;
    bench.page->m_checkSaveImages.SetCheck(ui::BST_CHECKED);
    bench.page->m_editDestination.SetWindowText(destination.string());

    QElapsedTimer clock;
    clock.start();
    ui::WorkerThread::Start(SaveMultipleFilesThreadProc, bench.page.get(), bench.page.get());
    while (ui::WorkerThread::HasJobs(bench.page.get())) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ui::UiThread::RunPending();
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto saved = std::distance(fs::directory_iterator(destination), fs::directory_iterator());
    std::printf("files %d saved %ld seconds %.3f max_rss_kb %ld\n", count, static_cast<long>(saved), seconds,
                usage.ru_maxrss);
    bench.app.m_pFileList = nullptr;
    fs::remove_all(folder);
    return saved == count ? 0 : 1;
}

// Starts this program for one list run and reads its figures.
void BM_SaveList(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    const fs::path folder = fs::path(TRELVANE_BENCH_DIR) / ("save-bench-list-" + std::to_string(count));
    double seconds = 0;
    long maxRss = 0;
    for (auto _ : state) {
        const std::string command =
            "/proc/" + std::to_string(::getpid()) + "/exe --save-list " + std::to_string(count) + " '" +
            folder.string() + "'";
        FILE* pipe = ::popen(command.c_str(), "r");
        int files = 0;
        long saved = 0;
        char line[256];
        while (pipe && std::fgets(line, sizeof line, pipe))
            std::sscanf(line, "files %d saved %ld seconds %lf max_rss_kb %ld", &files, &saved, &seconds, &maxRss);
        if (!pipe || ::pclose(pipe) != 0 || saved != count)
            state.SkipWithError("list run failed");
        state.SetIterationTime(seconds);
    }
    state.counters["ms_per_file"] = seconds * 1000.0 / count;
    state.counters["peak_rss_MB"] = static_cast<double>(maxRss) / 1024.0;
}

BENCHMARK(BM_SaveList)->Arg(20)->Arg(200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    fs::create_directories(TRELVANE_BENCH_DIR);
    testing_support::ScopedTemporaryBase tmp(TRELVANE_BENCH_DIR);
    auto bench = std::make_unique<Bench>();
    g_bench = bench.get();
    int result = 0;
    if (argc == 4 && std::string(argv[1]) == "--save-list") {
        result = RunSaveList(std::atoi(argv[2]), argv[3]);
    } else {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    bench.reset();
    g_bench = nullptr;
    return result;
}
