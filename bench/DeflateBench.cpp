// Compression speed and ratio of our deflate compressor beside zlib and
// libdeflate at level 8, and the zip writer beside Info-ZIP's zip -8 on a
// typical unpacked document package.
#include "tests/support/TempDir.h"
#include "tests/zipwriter/SampleData.h"

#include "zip/DeflateState.h"
#include "zip/ZipArchive.h"

#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The environment passed to the spawned zip.
extern char** environ;

namespace {

// Both inputs are generated once and shared by every benchmark. The 1,000,000-byte test in Report
// tells them apart by size.
const std::string& Document()
{
    static const std::string bytes = sample_data::DocumentXml(20'000'000);
    return bytes;
}

const std::string& Styles()
{
    static const std::string bytes = sample_data::StylesXml(50'000);
    return bytes;
}

// Argument 0 selects the document. Any other value selects the styles.
const std::string& Input(int which)
{
    return which == 0 ? Document() : Styles();
}

// Throughput is the input size times the pass count. The ratio is output over input as a
// percentage: 20 MB compressed to 2 MB gives 10.
void Report(benchmark::State& state, const std::string& input, std::size_t compressed)
{
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
    state.counters["ratio_%"] = 100.0 * static_cast<double>(compressed) / static_cast<double>(input.size());
    state.counters["out_bytes"] = static_cast<double>(compressed);
    state.SetLabel(input.size() > 1'000'000 ? "document.xml 20 MB" : "styles.xml 50 KB");
}

// Our compressor, as the zip writer drives it: memory in, 16 KiB batches out,
// one state kept for every run.
struct Memory {
    // The input is not owned by this struct.
    const std::string* input;
    // The next byte to hand to the compressor.
    std::size_t position;
    std::size_t written;
};

// Up to count bytes are copied from the current position. At the end of the input a shorter count
// is returned, and 0 once the position reaches the end.
unsigned ReadMemory(DeflateState* state, std::uint8_t* buffer, unsigned count)
{
    auto* m = static_cast<Memory*>(state->Owner());
    const std::size_t n = std::min<std::size_t>(count, m->input->size() - m->position);
    std::memcpy(buffer, m->input->data() + m->position, n);
    m->position += n;
    return static_cast<unsigned>(n);
}

// The output is only counted and then discarded. Setting pending to zero marks the whole batch as
// taken.
void CountFlush(void* owner, const std::uint8_t*, unsigned* pending)
{
    static_cast<Memory*>(owner)->written += *pending;
    *pending = 0;
}

void BM_Deflate_Ours(benchmark::State& state)
{
    const std::string& input = Input(static_cast<int>(state.range(0)));
    // A single state is allocated for all passes and set up again at the start of each one, as the
    // comment above describes.
    auto deflate = std::make_unique<DeflateState>();
    std::uint8_t buffer[16384];
    std::size_t compressed = 0;
    for (auto _ : state) {
        Memory memory{&input, 0, 0};
        std::uint16_t flags = 0;
        deflate->Setup(&memory, 8, ReadMemory, CountFlush, buffer, sizeof buffer);
        deflate->ct_init();
        deflate->InitMatcher(8, &flags);
        compressed = deflate->DeflateLazy();
        benchmark::DoNotOptimize(compressed);
    }
    Report(state, input, compressed);
}

void BM_Deflate_Zlib8(benchmark::State& state)
{
    const std::string& input = Input(static_cast<int>(state.range(0)));
    // The output buffer is at least the compress bound, so one Z_FINISH call holds the whole
    // stream.
    std::vector<Bytef> out(compressBound(static_cast<uLong>(input.size())) + 1024);
    std::size_t compressed = 0;
    for (auto _ : state) {
        z_stream z{};
        // Negative window bits give raw deflate with no zlib header or trailer, the same form as
        // our compressor. The other arguments are level 8 and memLevel 8.
        deflateInit2(&z, 8, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        z.avail_in = static_cast<uInt>(input.size());
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        deflate(&z, Z_FINISH);
        compressed = z.total_out;
        deflateEnd(&z);
    }
    Report(state, input, compressed);
}

void BM_Deflate_Libdeflate8(benchmark::State& state)
{
    const std::string& input = Input(static_cast<int>(state.range(0)));
    // The compressor is allocated once, outside the loop, so only compression is timed. The output
    // is sized by libdeflate's bound.
    libdeflate_compressor* c = libdeflate_alloc_compressor(8);
    std::vector<char> out(libdeflate_deflate_compress_bound(c, input.size()));
    std::size_t compressed = 0;
    for (auto _ : state)
        compressed = libdeflate_deflate_compress(c, input.data(), input.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    Report(state, input, compressed);
}

// Argument 0 is the 20 MB document, and argument 1 is the 50 KB styles.
BENCHMARK(BM_Deflate_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate_Zlib8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate_Libdeflate8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The unpacked package, written once per run.
struct Package {
    testing_support::TempDir dir;
    std::vector<std::string> names;
    std::uint64_t bytes = 0;
    Package()
    {
        names = sample_data::WritePackageFolder(dir / "package");
        for (const auto& name : names)
            bytes += std::filesystem::file_size(dir / "package" / name);
    }
};

Package& ThePackage()
{
    static Package package;
    return package;
}

void BM_ZipPackage_Ours(benchmark::State& state)
{
    Package& package = ThePackage();
    const std::filesystem::path folder = package.dir / "package";
    const std::filesystem::path archive = package.dir / "ours.docm";
    // Each pass rewrites the same archive path, so archive_bytes reflects the last pass.
    for (auto _ : state) {
        ZipArchiveHandle* handle = ZipArchiveCreate(archive);
        for (const std::string& name : package.names)
            ZipArchiveAddFile(handle, name, folder / name);
        ZipArchiveClose(handle);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.bytes));
    state.counters["entries"] = static_cast<double>(package.names.size());
    state.counters["archive_bytes"] = static_cast<double>(std::filesystem::file_size(archive));
}

// Info-ZIP's zip -8, the whole run of the program.
void BM_ZipPackage_InfoZip8(benchmark::State& state)
{
    Package& package = ThePackage();
    const std::string folder = (package.dir / "package").string();
    const std::string archive = (package.dir / "infozip.docm").string();
    for (auto _ : state) {
        // The old archive is removed first, so zip builds a new archive each pass instead of
        // updating the previous one.
        std::filesystem::remove(archive);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child changes into the package folder, so "." with -r stores names relative to the
        // package.
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        const char* argv[] = {"zip", "-8", "-q", "-r", "-X", archive.c_str(), ".", nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "zip", &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
            state.SkipWithError("zip cannot be started");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.bytes));
    state.counters["entries"] = static_cast<double>(package.names.size());
    // A failed spawn can leave no archive, so the size is read only if the file exists.
    if (std::filesystem::exists(archive))
        state.counters["archive_bytes"] = static_cast<double>(std::filesystem::file_size(archive));
}

// Many small entries: the compressor's storage is kept from entry to entry.
void BM_ZipSmallEntries_Ours(benchmark::State& state)
{
    Package& package = ThePackage();
    const std::filesystem::path source = package.dir / "small.xml";
    // The source is written once. The static bool only exists to run the lambda, which is why it
    // is then cast to void.
    static const bool written = [&] {
        const std::string xml = sample_data::DocumentXml(2'000, 81);
        std::FILE* f = std::fopen(source.c_str(), "wb");
        std::fwrite(xml.data(), 1, xml.size(), f);
        std::fclose(f);
        return true;
    }();
    (void)written;
    const std::filesystem::path archive = package.dir / "small.zip";
    constexpr int kEntries = 200;
    for (auto _ : state) {
        ZipArchiveHandle* handle = ZipArchiveCreate(archive);
        // 200 entries are written per pass, all from the same file under different names.
        for (int i = 0; i < kEntries; i++)
            ZipArchiveAddFile(handle, "part" + std::to_string(i) + ".xml", source);
        ZipArchiveClose(handle);
    }
    // kIsRate divides the total entry count by the elapsed time.
    state.counters["entries_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kEntries), benchmark::Counter::kIsRate);
}

// Wall-clock time is used because Info-ZIP's work happens in a child process, whose CPU time is
// not counted in this process's. The same setting makes our zip writer's figures comparable.
BENCHMARK(BM_ZipPackage_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipSmallEntries_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipPackage_InfoZip8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
