// The file-preview page's jobs on a large manual: a damaged 15 MB package with
// 320 JPEG and PNG pictures of a few hundred pixels a side (~45 KB each). Each
// run opens the real page, whose job unpacks the package, shows a thumbnail
// of every picture and reaches "Repairing process completed successfully.".
// Counters: the picture phase's share, the peak memory of the process during
// the run and before it. The decoding alone runs on one thread and on all
// cores, so the scaling shows.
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
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdlib>
#include <malloc.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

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

void RunPreview(benchmark::State& state, int mode)
{
    Manual& manual = TheManual();
    // The work folder goes into a folder of the run's own.
    testing_support::TempDir work;
    const char* previousTmp = std::getenv("TMPDIR");
    const std::string savedTmp = previousTmp ? previousTmp : "";
    ::setenv("TMPDIR", work.Path().c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    CPelmarkToolsRavelinApp app;
    app.m_strSelectedFile = manual.package;
    app.m_nSelectionMode = SELECTION_SINGLE;
    app.m_nRecoveryMode = mode;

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
    if (previousTmp)
        ::setenv("TMPDIR", savedTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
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

BENCHMARK(BM_StandardPreview)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_AdvancedPreview)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_ThumbnailDecoding)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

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
