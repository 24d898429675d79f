// The file-preview page's jobs on a large manual: a damaged 15 MB package with
// 320 JPEG and PNG pictures of a few hundred pixels a side (~45 KB each). Each
// run opens the real page, whose job unpacks the package, shows a thumbnail
// of every picture and reaches "Repairing process completed successfully.".
// Counters: the picture phase's share, the peak memory of the process during
// the run and before it. The decoding alone runs on one thread and on all
// cores, so the scaling shows.
//
// And the two previews of long documents (bench/large_document.py: a
// 68,000-paragraph manual, 40 MB of formatted runs, each with 30 pictures),
// Advanced then Standard in one run: when each job ends (from then on Next,
// Back and Home answer), and for the Standard one where its time goes (the
// engine, writing the page, the pane taking the page, showing its text and
// ending its load).
#include "platform/ui/UiThread.h"
#include "platform/ui/WorkerThread.h"
#include "res/ResourceIds.h"
#include "tests/support/DocmFixture.h"
#include "tests/support/TempDir.h"
#include "wizard/PelmarkFilePreviewDlg.h"
#include "wizard/PelmarkToolsRavelinApp.h"
#include "wizard/PreviewThumbnails.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdlib>
#include <malloc.h>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

constexpr int kPictures = 320;
constexpr const char* kCompleted = "Repairing process completed successfully.";
constexpr const char* kExtractingImages = "Please wait while images are extracting..";
constexpr const char* kImagesDone = "Image extraction done..";

// A picture like the ones manuals hold: a soft background, shapes, a grainy
// photo-like area; sizes and colours vary with the number.
QImage MakePicture(int number)
{
    QRandomGenerator random(static_cast<quint32>(number * 7919 + 17));
    const int width = 350 + static_cast<int>(random.bounded(290));
    const int height = 250 + static_cast<int>(random.bounded(210));
    QImage picture(width, height, QImage::Format_RGB32);
    QLinearGradient background(0, 0, width, height);
    background.setColorAt(0, QColor::fromHsv(static_cast<int>(random.bounded(360)), 60, 250));
    background.setColorAt(1, QColor::fromHsv(static_cast<int>(random.bounded(360)), 120, 200));
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(picture.rect(), background);
    for (int i = 0; i < 6; ++i) {
        painter.setBrush(QColor::fromHsv(static_cast<int>(random.bounded(360)), 180, 220));
        painter.setPen(QPen(Qt::black, 2));
        QRectF shape(random.bounded(width), random.bounded(height), 30 + random.bounded(120), 30 + random.bounded(90));
        if (i % 2)
            painter.drawEllipse(shape);
        else
            painter.drawRect(shape);
    }
    painter.end();
    // A grainy band, as photographs and scans have.
    const int bandTop = height / 3;
    const int bandHeight = number % 2 ? height / 3 : height / 6;
    for (int y = bandTop; y < bandTop + bandHeight; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int grain = static_cast<int>(random.bounded(48)) - 24;
            QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + grain, 255), qBound(0, qGreen(p) + grain, 255),
                           qBound(0, qBlue(p) + grain, 255));
        }
    }
    return picture;
}

struct Manual {
    testing_support::TempDir dir;
    std::string package;
    std::vector<std::string> pictures;
    std::uintmax_t pictureBytes = 0;
};

Manual& TheManual()
{
    static Manual* manual = [] {
        auto* m = new Manual;
        std::vector<std::string> options{"--damage", "cut-and-truncate", "--pictures", "", "--paragraphs", "400"};
        for (int i = 0; i < kPictures; ++i) {
            const bool jpeg = i % 3 != 2;
            fs::path path = m->dir / ("figure" + std::to_string(i) + (jpeg ? ".jpg" : ".png"));
            MakePicture(i).save(QString::fromStdString(path.string()), jpeg ? "JPEG" : "PNG", jpeg ? 88 : -1);
            m->pictureBytes += fs::file_size(path);
            options.push_back("--media");
            options.push_back(path.string());
        }
        m->package = (m->dir / "Field manual.docm").string();
        testing_support::MakeDocm(m->package, options);
        // The pictures as the package holds them, for the decoding runs.
        for (int i = 0; i < kPictures; ++i)
            m->pictures.push_back((m->dir / ("figure" + std::to_string(i) + (i % 3 != 2 ? ".jpg" : ".png"))).string());
        return m;
    }();
    return *manual;
}

long StatusKilobytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    return 0;
}

// The peak resident size counts from now on.
void ResetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The application object of previews of package in mode, whose work folder
// goes into a folder of their own (the temporary folder is restored after).
class PreviewSetting {
public:
    PreviewSetting(const std::string& package, int mode)
    {
        const char* previous = std::getenv("TMPDIR");
        if (previous)
            m_savedTmp = previous;
        ::setenv("TMPDIR", m_work.Path().c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        m_app = std::make_unique<CPelmarkToolsRavelinApp>();
        m_app->m_strSelectedFile = package;
        m_app->m_nSelectionMode = SELECTION_SINGLE;
        m_app->m_nRecoveryMode = mode;
    }
    ~PreviewSetting()
    {
        m_app.reset();
        if (m_savedTmp)
            ::setenv("TMPDIR", m_savedTmp->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    testing_support::TempDir m_work;
    std::optional<std::string> m_savedTmp;
    std::unique_ptr<CPelmarkToolsRavelinApp> m_app;
};

void RunPreview(benchmark::State& state, int mode)
{
    Manual& manual = TheManual();
    PreviewSetting setting(manual.package, mode);

    double picturePhaseMs = 0;
    double completedMs = 0;
    long rssBeforeKb = 0;
    long peakKb = 0;
    bool allShown = true;
    for (auto _ : state) {
        ::malloc_trim(0); // what earlier runs freed does not count as in use
        rssBeforeKb = StatusKilobytes("VmRSS:");
        ResetPeakMemory();
        QElapsedTimer clock;
        clock.start();
        auto page = std::make_unique<CPelmarkFilePreviewDlg>(nullptr);
        page->Create(IDD_FILE_PREVIEW, nullptr);
        qint64 picturesStart = -1;
        qint64 picturesEnd = -1;
        qint64 completed = -1;
        // The UI thread waits for events as the program's does; the timer
        // only makes sure the end of the job is seen.
        QTimer tick;
        tick.start(2);
        while (ui::WorkerThread::HasJobs(page.get())) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            ui::UiThread::RunPending();
            const std::string status = page->m_staticStatus.GetWindowText();
            if (picturesStart < 0 && status == kExtractingImages)
                picturesStart = clock.elapsed();
            if (picturesEnd < 0 && status == kImagesDone)
                picturesEnd = clock.elapsed();
            if (completed < 0 && status == kCompleted)
                completed = clock.elapsed();
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        peakKb = StatusKilobytes("VmHWM:");
        picturePhaseMs = static_cast<double>(picturesEnd - picturesStart);
        completedMs = static_cast<double>(completed);
        allShown = allShown && page->m_listImages.GetItemCount() == kPictures
                   && page->m_staticStatus.GetWindowText() == kCompleted;
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (!allShown)
        state.SkipWithError("the job did not show every thumbnail and complete");
    state.counters["package_MB"] = static_cast<double>(fs::file_size(manual.package)) / 1e6;
    state.counters["picture_KB_avg"] = static_cast<double>(manual.pictureBytes) / kPictures / 1e3;
    state.counters["to_completed_ms"] = completedMs;
    state.counters["picture_phase_ms"] = picturePhaseMs;
    state.counters["rss_before_MB"] = static_cast<double>(rssBeforeKb) / 1024;
    state.counters["peak_rss_MB"] = static_cast<double>(peakKb) / 1024;
}

void BM_StandardPreview(benchmark::State& state)
{
    RunPreview(state, RECOVERY_STANDARD);
}
void BM_AdvancedPreview(benchmark::State& state)
{
    RunPreview(state, RECOVERY_ADVANCED);
}

// The picture phase's decoding alone: arg 0 is one thread per core.
void BM_ThumbnailDecoding(benchmark::State& state)
{
    Manual& manual = TheManual();
    unsigned threads = 0;
    for (auto _ : state) {
        preview_thumbnails::ThumbnailDecoder decoder(manual.pictures, static_cast<unsigned>(state.range(0)));
        threads = decoder.ThreadCount();
        for (std::size_t i = 0; i < manual.pictures.size(); ++i)
            benchmark::DoNotOptimize(decoder.Take(i));
    }
    state.counters["threads"] = threads;
    state.counters["pictures_per_s"] =
        benchmark::Counter(static_cast<double>(kPictures) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// A long document made once per process, with the fixtures' parts around it.
const fs::path& LargeDocument(const std::string& kind)
{
    static testing_support::TempDir dir;
    static std::map<std::string, fs::path> made;
    auto found = made.find(kind);
    if (found != made.end())
        return found->second;
    const fs::path package = dir / (kind == "manual" ? "Operating manual.docm" : "Annual accounts.docm");
    const std::string command = "python3 '" TRELVANE_LARGE_DOCUMENT_SCRIPT "' '" + package.string() + "' " + kind +
                                " '" TRELVANE_FIXTURE_DIR "'";
    const int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return made[kind]; // empty: the run reports the error
    return made[kind] = package;
}

// One preview of a long document on the real page, timed from the page's
// making. Standard mode also watches the pane: when it takes the preview
// (its address changes to it), when its first part is laid out (the
// document's size first changes after that), when its load ends.
struct LongPreview {
    double jobEnd = -1;
    double completed = -1;
    double engineStart = -1;
    double writing = -1;
    double committed = -1;
    double firstLayout = -1;
    double loaded = -1;
    double pageBytes = 0;
    bool completedOk = false;
};

LongPreview RunLongPreview(const fs::path& package, int mode)
{
    PreviewSetting setting(package.string(), mode);

    LongPreview run;
    QElapsedTimer clock;
    clock.start();
    const auto seconds = [&] { return static_cast<double>(clock.nsecsElapsed()) / 1e9; };
    auto page = std::make_unique<CPelmarkFilePreviewDlg>(nullptr);
    page->Create(IDD_FILE_PREVIEW, nullptr);
    page->ShowWindow(ui::SW_SHOW);
    QObject watch;
    if (QWebEngineView* view = page->m_browser.GetView()) {
        QWebEnginePage* pane = view->page();
        const auto isPreview = [](const QUrl& url) { return url.fileName() == "output.html"; };
        QObject::connect(pane, &QWebEnginePage::urlChanged, &watch, [&, isPreview](const QUrl& url) {
            if (isPreview(url) && run.committed < 0) {
                run.committed = seconds();
                run.pageBytes = static_cast<double>(QFileInfo(url.toLocalFile()).size());
            }
        });
        QObject::connect(pane, &QWebEnginePage::contentsSizeChanged, &watch, [&](const QSizeF&) {
            if (run.committed >= 0 && run.firstLayout < 0)
                run.firstLayout = seconds();
        });
        QObject::connect(pane, &QWebEnginePage::loadFinished, &watch, [&, pane, isPreview](bool) {
            if (isPreview(pane->url()) && run.loaded < 0)
                run.loaded = seconds();
        });
    }
    QTimer tick;
    tick.start(2);
    const bool standard = mode == RECOVERY_STANDARD;
    while (ui::WorkerThread::HasJobs(page.get()) || (standard && run.loaded < 0 && seconds() < 120)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        ui::UiThread::RunPending();
        const std::string status = page->m_staticStatus.GetWindowText();
        // The steps up to extracting may pass between two looks.
        if (run.engineStart < 0 && status.find("/6)") != std::string::npos)
            run.engineStart = seconds();
        if (run.writing < 0 && status == "Writing data ....(5/6)")
            run.writing = seconds();
        if (run.completed < 0 && status == kCompleted)
            run.completed = seconds();
        if (run.jobEnd < 0 && !ui::WorkerThread::HasJobs(page.get())) {
            run.jobEnd = seconds();
            run.completedOk = status == kCompleted;
        }
    }
    page.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return run;
}

// Arg 0: the manual; 1: the formatted runs.
void BM_LongDocument(benchmark::State& state)
{
    const std::string kind = state.range(0) == 0 ? "manual" : "runs";
    const fs::path& package = LargeDocument(kind);
    if (package.empty()) {
        state.SkipWithError("the long document could not be made");
        return;
    }
    // The browser engine's start belongs to no preview.
    RunLongPreview(package, RECOVERY_STANDARD);
    LongPreview advanced, standard;
    for (auto _ : state) {
        advanced = RunLongPreview(package, RECOVERY_ADVANCED);
        standard = RunLongPreview(package, RECOVERY_STANDARD);
        state.SetIterationTime(standard.jobEnd);
    }
    if (!advanced.completedOk || !standard.completedOk)
        state.SkipWithError("a preview did not complete");
    state.counters["package_MB"] = static_cast<double>(fs::file_size(package)) / 1e6;
    state.counters["page_MB"] = standard.pageBytes / 1e6;
    state.counters["advanced_job_s"] = advanced.jobEnd;
    state.counters["standard_job_s"] = standard.jobEnd;
    state.counters["standard_per_advanced"] = standard.jobEnd / advanced.jobEnd;
    state.counters["engine_s"] = standard.writing - standard.engineStart;
    state.counters["completed_s"] = standard.completed;
    state.counters["pane_took_page_s"] = standard.committed;
    state.counters["text_shown_s"] = standard.firstLayout;
    state.counters["pane_loaded_s"] = standard.loaded;
}

BENCHMARK(BM_StandardPreview)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AdvancedPreview)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ThumbnailDecoding)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LongDocument)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
