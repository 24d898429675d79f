// Cost of the calls a job makes to its page: a synchronous message carried
// to the UI thread and back, and progress positions that may be merged.
#include "platform/ui/Dialog.h"
#include "platform/ui/UiThread.h"
#include "platform/ui/WorkerThread.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <cstdlib>

namespace {

// Id under which g_template registers the dialog layout that BenchPage's constructor and each
// Create call name.
constexpr int kTemplate = 9901;
// Two message ids above WM_USER: this one is carried across one send at a time, while WM_BENCH_POS
// is the only one CanCoalesce allows to merge.
constexpr ui::MessageId WM_BENCH_SYNC = ui::WM_USER + 700;
constexpr ui::MessageId WM_BENCH_POS = ui::WM_USER + 701;

// A namespace-scope object, so the template is registered before main runs and exists when any
// page is created.
const ui::DialogTemplateRegistration g_template([] {
    ui::DialogTemplate t;
    t.id = kTemplate;
    t.cx = 100;
    t.cy = 50;
    return t;
}());

class BenchPage : public ui::Dialog {
public:
    BenchPage() : ui::Dialog(kTemplate) {}
    ~BenchPage() override { EndJobs(); }
    // Counts each handled message of both ids over all batches of one benchmark run; atomic, so
    // the count stays exact whichever thread runs the handler.
    std::atomic<long> handled{0};
    ui::LResult OnAny(ui::WParam, ui::LParam)
    {
        ++handled;
        return 1;
    }

protected:
    const ui::MessageMap* GetMessageMap() const override
    {
        static const ui::MessageMap map{nullptr,
                                        {ui::OnMessage(WM_BENCH_SYNC, &BenchPage::OnAny),
                                         ui::OnMessage(WM_BENCH_POS, &BenchPage::OnAny)}};
        return &map;
    }
    // Reports only WM_BENCH_POS as mergeable, so a handled count below the number sent can come
    // only from position messages.
    bool CanCoalesce(ui::MessageId message, ui::WParam, ui::LParam) const override { return message == WM_BENCH_POS; }
};

// One batch: a worker sends `count` messages while this (UI) thread serves them.
void RunBatch(BenchPage& page, ui::MessageId message, int count)
{
    // Set by the worker after its last send returns; the loop below waits on it as well as on
    // HasJobs before it stops serving.
    std::atomic<bool> done{false};
    ui::WorkerThread::Start(
        [&]() -> unsigned {
            for (int i = 1; i <= count; ++i)
                page.SendMessage(message, static_cast<ui::WParam>(i), 0);
            page.SendMessage(WM_BENCH_SYNC, 0, 0); // flushes what is still queued
            done = true;
            return 1;
        },
        &page);
    // Keeps pumping Qt events and pending UI calls while the worker is blocked in SendMessage,
    // since the sends wait for this thread to serve them.
    while (!done || ui::WorkerThread::HasJobs(&page)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        ui::UiThread::RunPending();
    }
}

void BM_SynchronousMessageFromWorker(benchmark::State& state)
{
    BenchPage page;
    page.Create(kTemplate, nullptr);
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
        RunBatch(page, WM_BENCH_SYNC, count);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SynchronousMessageFromWorker)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MergedProgressPositionsFromWorker(benchmark::State& state)
{
    BenchPage page;
    page.Create(kTemplate, nullptr);
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state)
        RunBatch(page, WM_BENCH_POS, count);
    state.SetItemsProcessed(state.iterations() * count);
    // Mean handled per batch, the final flushing WM_BENCH_SYNC included: with no merging,
    // 1,000,000 positions give 1,000,001. The page is local, so the figure covers only this run.
    state.counters["handled_per_batch"] =
        static_cast<double>(page.handled.load()) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MergedProgressPositionsFromWorker)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Offscreen platform, set before QApplication exists, so the benchmark runs without a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qt(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
