// Speed of the damaged-package reader: the signature scan over a large file
// beside plain memchr, the extraction of an intact package beside a
// straightforward zlib extractor of the same entries, and large entries of
// 5 to 40 MB decoded intact and with damage every 64 KiB (which must stay
// linear).
#include "platform/Application.h"
#include "tests/zipreader/SalvageCorpus.h"
#include "zip/Zip.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// Binary megabyte of 1,048,576 bytes, used for buffers and file sizes; the large entries further
// down are sized in decimal MB instead.
constexpr std::size_t MiB = 1048576;

// The engine loops run only while the application's flag is 1.
struct RunningApplication : platform::Application {
    RunningApplication() { m_bRunning = 1; }
};

fs::path WorkFolder()
{
    // Made once per process and named with its pid, so two runs at the same time do not share
    // files; main removes it at exit unless KEEP is set.
    static const fs::path folder = [] {
        fs::path p = fs::temp_directory_path() / ("trelvane-bench-" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return folder;
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    // Truncates and writes the whole file through a temporary stream, which is flushed and closed
    // at the end of the statement.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string Le16(unsigned v)
{
    // Two bytes, low one first, as zip fields are stored: 0x1234 gives 0x34 then 0x12.
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string Le32(unsigned v)
{
    // Low half first, so 0x00020014 becomes the bytes 14 00 02 00.
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

// ---------------------------------------------------------------- scan

constexpr std::size_t kScanFileSize = 256 * MiB;
// The scan benchmark counts as failed unless the reader records exactly this many headers.
constexpr int kEmbeddedHeaders = 300;

// Random bytes with no signature of their own, and a few hundred nameless
// local headers spread through them (so extraction writes nothing).
const fs::path& ScanFile()
{
    static const fs::path path = [] {
        std::string bytes(kScanFileSize, '\0');
        // Fixed seed, so the 256 MiB file holds the same bytes in every run.
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
            const std::uint64_t v = random();
            std::memcpy(&bytes[i], &v, 8);
        }
        // Turns the 'P' of every chance 'PK' followed by 1 or 3 into 'Q', so the only signatures
        // left are the ones placed below; the i + 4 bound keeps bytes[i + 2] in range.
        for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
            if (bytes[i] == 'P' && bytes[i + 1] == 'K' && (bytes[i + 2] == 1 || bytes[i + 2] == 3))
                bytes[i] = 'Q';
        // A local header in zip order: signature, version 20, flags 0, method 0 (stored), time and
        // date 0, crc 0, sizes 16 and 16, name and extra lengths 0; 30 bytes in all.
        const std::string header = std::string("PK\x03\x04", 4) + Le16(20) + Le16(0) + Le16(0) + Le32(0) + Le32(0) +
                                   Le32(16) + Le32(16) + Le16(0) + Le16(0);
        // Header k starts at k * 894784 + 12345 (268435456 / 300 rounded down), e.g. 907129 for k
        // = 1; the last, k = 299, starts at 267552761 and fits well inside the file.
        for (int k = 0; k < kEmbeddedHeaders; ++k)
            bytes.replace(static_cast<std::size_t>(k) * (kScanFileSize / kEmbeddedHeaders) + 12345, header.size(), header);
        const fs::path p = WorkFolder() / "scan.bin";
        WriteFile(p, bytes);
        return p;
    }();
    return path;
}

void BM_ScanRandom256MiB(benchmark::State& state)
{
    RunningApplication app;
    const fs::path file = ScanFile();
    const fs::path out = WorkFolder() / "scan-out";
    fs::create_directories(out);
    Zip zip;
    for (auto _ : state) {
        // Both the extraction result and the count in m_offsets are checked; one wrong result
        // marks the run failed and stops the loop.
        if (!zip.ExtractAll(file, out) || zip.m_offsets.size() != kEmbeddedHeaders) {
            state.SkipWithError("unexpected scan result");
            break;
        }
    }
    // Throughput in bytes of the scanned file, so it compares directly with the memchr and
    // read-only figures.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kScanFileSize));
}
BENCHMARK(BM_ScanRandom256MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ceiling: the same file read in the same 1 MiB chunks, searched with
// plain memchr for the signature's first byte.
void BM_MemchrOverTheSameFile(benchmark::State& state)
{
    const fs::path file = ScanFile();
    std::vector<unsigned char> buffer(MiB);
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        std::size_t hits = 0;
        ssize_t got;
        while ((got = ::read(fd, buffer.data(), buffer.size())) > 0) {
            const unsigned char* p = buffer.data();
            const unsigned char* const end = p + got;
            // Counts every 'P' byte, stepping one past each hit; DoNotOptimize below keeps the
            // count from being optimised away.
            while ((p = static_cast<const unsigned char*>(std::memchr(p, 'P', static_cast<std::size_t>(end - p))))) {
                ++hits;
                ++p;
            }
        }
        ::close(fd);
        benchmark::DoNotOptimize(hits);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kScanFileSize));
}
BENCHMARK(BM_MemchrOverTheSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor below both: reading the file alone.
void BM_ReadTheSameFile(benchmark::State& state)
{
    const fs::path file = ScanFile();
    std::vector<unsigned char> buffer(MiB);
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_RDONLY);
        // Reads in the same 1 MiB chunks and drops them, so the gap to the other two is the cost
        // of searching.
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kScanFileSize));
}
BENCHMARK(BM_ReadTheSameFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- extraction

struct Entry {
    std::string name;
    // Offset in the package of the entry's first data byte, just after its local header and name.
    std::size_t dataOffset;
    // Bytes of stored or deflated data; equal to size for stored entries, which is how the zlib
    // benchmarks tell them apart.
    std::size_t compressedSize;
    // Uncompressed size of the entry.
    std::size_t size;
};

struct Package {
    fs::path path;
    std::string bytes;
    std::vector<Entry> entries;
    // Sum of the uncompressed sizes of all entries.
    std::size_t totalSize = 0;
};

std::string RawDeflate(const std::string& content, int level)
{
    z_stream s{};
    // Negative window bits give raw deflate with no zlib header or trailer, the form zip method 8
    // holds; level 6 is zlib's default.
    deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is an upper bound for this input, so the single Z_FINISH call completes in one
    // pass; out is then cut to total_out.
    std::string out(deflateBound(&s, content.size()), '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    s.avail_in = static_cast<uInt>(content.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// An intact package of about 20 MB: document-like XML parts and pictures,
// deflated, with a central directory at the end.
const Package& IntactPackage()
{
    // Built once on first use; later calls return the same package and file.
    static const Package package = [] {
        Package p;
        std::mt19937 random(7);
        const char* const words[] = {"<w:p>", "<w:r>", "<w:rPr>", "<w:b/>", "<w:t>", "</w:t>", "</w:r>", "</w:p>",
                                     "Recovered", "paragraph", "with", "some", "text", "in", "it", "w:val="};
        std::string central;
        // Appends one entry: its local header and data go to bytes, and its central record,
        // pointing back at offset, goes to central.
        auto add = [&](const std::string& name, const std::string& content, bool store) {
            const std::string data = store ? content : RawDeflate(content, 6);
            // The crc is taken over the uncompressed content whether the data is stored or
            // deflated.
            const unsigned crc = static_cast<unsigned>(
                crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
            const std::size_t offset = p.bytes.size();
            // Fields shared by the local and central headers: version 20, flags 0, method 0 or 8,
            // time and date 0, crc, both sizes, name length, extra length 0.
            const std::string fields = Le16(20) + Le16(0) + Le16(store ? 0 : 8) + Le32(0) + Le32(crc) +
                                       Le32(static_cast<unsigned>(data.size())) +
                                       Le32(static_cast<unsigned>(content.size())) +
                                       Le16(static_cast<unsigned>(name.size())) + Le16(0);
            p.bytes += std::string("PK\x03\x04", 4) + fields + name;
            // dataOffset is taken after the name is appended, so it points at the first data byte.
            p.entries.push_back({name, p.bytes.size(), data.size(), content.size()});
            p.bytes += data;
            p.totalSize += content.size();
            // Central record: signature, version made by 20, the shared fields, comment length,
            // disk number and internal and external attributes all 0, then the local header's
            // offset and the name.
            central += std::string("PK\x01\x02", 4) + Le16(20) + fields + Le16(0) + Le16(0) + Le16(0) + Le32(0) +
                       Le32(static_cast<unsigned>(offset)) + name;
        };
        for (int k = 0; k < 18; ++k) {
            std::string text;
            // Each text part grows to at least 2 MiB of tags and numbers; the 18 of them make
            // about 36 MiB of XML before deflate.
            while (text.size() < 2 * MiB) {
                text += words[random() % 16];
                text += std::to_string(random() % 100000);
                text += ' ';
            }
            add(k == 0 ? "word/document.xml" : "customXml/item" + std::to_string(k) + ".xml", text, false);
        }
        for (int k = 0; k < 8; ++k) {
            // Random bytes, which do not shrink under deflate; k = 0, 3 and 6 are stored, the
            // other five deflated.
            std::string picture(700 * 1024, '\0');
            for (char& c : picture)
                c = static_cast<char>(random());
            add("word/media/image" + std::to_string(k + 1) + ".png", picture, k % 3 == 0);
        }
        const std::size_t centralOffset = p.bytes.size();
        p.bytes += central;
        // End record: disk numbers 0, entry count twice, central size and offset, comment length
        // 0.
        p.bytes += std::string("PK\x05\x06", 4) + Le16(0) + Le16(0) + Le16(static_cast<unsigned>(p.entries.size())) +
                   Le16(static_cast<unsigned>(p.entries.size())) + Le32(static_cast<unsigned>(central.size())) +
                   Le32(static_cast<unsigned>(centralOffset)) + Le16(0);
        p.path = WorkFolder() / "intact.docm";
        WriteFile(p.path, p.bytes);
        return p;
    }();
    return package;
}

void BM_ExtractIntactPackage(benchmark::State& state)
{
    RunningApplication app;
    const Package& package = IntactPackage();
    const fs::path out = WorkFolder() / "extract-out";
    fs::create_directories(out);
    Zip zip;
    for (auto _ : state) {
        if (!zip.ExtractAll(package.path, out)) {
            state.SkipWithError("extraction failed");
            break;
        }
    }
    // Checked once after the loop: the first entry is word/document.xml, and its extracted file
    // must be as long as its uncompressed size.
    if (fs::file_size(out / "word/document.xml") != package.entries[0].size)
        state.SkipWithError("document.xml incomplete");
    state.counters["package_MB"] = static_cast<double>(package.bytes.size()) / 1e6;
    // Throughput in compressed package bytes, the same base as the zlib comparisons.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.bytes.size()));
}
BENCHMARK(BM_ExtractIntactPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

// zlib's own inflate of the same entries, read from the package file and
// written to the same output files through the same 16 KiB buffers: what an
// extractor that trusts the central directory costs.
void BM_ZlibInflateSameEntriesToFiles(benchmark::State& state)
{
    const Package& package = IntactPackage();
    const fs::path out = WorkFolder() / "zlib-out";
    std::vector<unsigned char> in(16384), outBuffer(16384);
    for (auto _ : state) {
        const int source = ::open(package.path.c_str(), O_RDONLY);
        for (const Entry& e : package.entries) {
            const fs::path target = out / e.name;
            fs::create_directories(target.parent_path());
            const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            // An entry whose compressed and uncompressed sizes match is copied through unchanged.
            const bool stored = e.compressedSize == e.size;
            z_stream s{};
            inflateInit2(&s, -MAX_WBITS);
            std::size_t done = 0;
            int result = Z_OK;
            // Reads at offsets taken from Entry, as an extractor trusting the directory would, and
            // stops at the end of the entry's data or at Z_STREAM_END.
            while (done < e.compressedSize && result != Z_STREAM_END) {
                const std::size_t want = std::min(in.size(), e.compressedSize - done);
                const ssize_t got = ::pread(source, in.data(), want, static_cast<off_t>(e.dataOffset + done));
                if (got <= 0)
                    break;
                done += static_cast<std::size_t>(got);
                if (stored) {
                    (void)!::write(fd, in.data(), static_cast<std::size_t>(got));
                    continue;
                }
                s.next_in = in.data();
                s.avail_in = static_cast<uInt>(got);
                // Drains output in 16 KiB steps until inflate leaves room in the buffer, meaning
                // it has no more output for this input chunk.
                do {
                    s.next_out = outBuffer.data();
                    s.avail_out = static_cast<uInt>(outBuffer.size());
                    result = inflate(&s, Z_NO_FLUSH);
                    (void)!::write(fd, outBuffer.data(), outBuffer.size() - s.avail_out);
                } while (s.avail_out == 0 && result == Z_OK);
            }
            inflateEnd(&s);
            ::close(fd);
        }
        ::close(source);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.bytes.size()));
}
BENCHMARK(BM_ZlibInflateSameEntriesToFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// zlib's inflate alone: the same entries decoded from memory, output dropped.
void BM_ZlibInflateSameEntriesInMemory(benchmark::State& state)
{
    const Package& package = IntactPackage();
    std::vector<unsigned char> outBuffer(16384);
    for (auto _ : state) {
        for (const Entry& e : package.entries) {
            if (e.compressedSize == e.size) {
                // Stored entries need no decoding; a one-byte copy kept by DoNotOptimize is all
                // they cost here.
                benchmark::DoNotOptimize(std::memcpy(outBuffer.data(), package.bytes.data() + e.dataOffset, 1));
                continue;
            }
            z_stream s{};
            inflateInit2(&s, -MAX_WBITS);
            // The whole compressed entry is handed over at once; each round overwrites outBuffer
            // until inflate returns anything but Z_OK, Z_STREAM_END at the entry's end.
            s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(package.bytes.data() + e.dataOffset));
            s.avail_in = static_cast<uInt>(e.compressedSize);
            int result;
            do {
                s.next_out = outBuffer.data();
                s.avail_out = static_cast<uInt>(outBuffer.size());
                result = inflate(&s, Z_NO_FLUSH);
            } while (result == Z_OK);
            inflateEnd(&s);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * package.bytes.size()));
}
BENCHMARK(BM_ZlibInflateSameEntriesInMemory)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---------------------------------------------------------------- one large entry

// A package around a document.xml of the given size in MB (the realistic
// text of the salvage tests, Latin prose or Lepcha), once intact and once
// with 16 random bytes every 64 KiB of its compressed data. Damaged, the MB/s
// must not fall as the entry grows: the repair of each damage costs the same
// wherever it lies, in any script.
struct LargeEntry {
    // Package as made, with nothing changed.
    fs::path intact;
    // The same bytes with document.xml's data damaged.
    fs::path damaged;
    // Uncompressed size of document.xml, the base for the reported speed.
    std::size_t size = 0;
};

const LargeEntry& LargeDocument(int megabytes, salvage_corpus::Script script)
{
    // Cache per size and script, so each package is made and written once per process; std::map
    // keeps returned references valid as more are added.
    static std::map<std::pair<int, salvage_corpus::Script>, LargeEntry> made;
    const auto known = made.find({megabytes, script});
    if (known != made.end())
        return known->second;
    LargeEntry e;
    const salvage_corpus::Package package =
        salvage_corpus::MakePackage(11, static_cast<std::size_t>(megabytes) * 1000 * 1000, script);
    const salvage_corpus::PackedEntry& document = package.Entry("word/document.xml");
    e.size = document.content.size();
    // The script enters the name as its integer value, so files of each size and script stay
    // apart.
    const std::string name = "large-" + std::to_string(megabytes) + "-" + std::to_string(static_cast<int>(script));
    e.intact = WorkFolder() / (name + ".docm");
    WriteFile(e.intact, package.bytes);
    std::string damaged = package.bytes;
    // Fixed seed, so the damage is the same bytes in every run.
    std::mt19937 random(5);
    // Damage starts 64 KiB into the data, leaving the header and first block whole, and never runs
    // past the end: with 3,000,000 compressed bytes it lands at 45 offsets, the last 2,949,120
    // bytes into the data.
    for (std::size_t at = document.dataOffset + 65536; at + 16 < document.dataOffset + document.compressedSize; at += 65536)
        for (std::size_t k = 0; k < 16; ++k)
            damaged[at + k] = static_cast<char>(random());
    e.damaged = WorkFolder() / (name + "-damaged.docm");
    WriteFile(e.damaged, damaged);
    return made.emplace(std::make_pair(megabytes, script), std::move(e)).first->second;
}

void ExtractLarge(benchmark::State& state, bool damaged, salvage_corpus::Script script = salvage_corpus::Script::Latin)
{
    RunningApplication app;
    const LargeEntry& entry = LargeDocument(static_cast<int>(state.range(0)), script);
    const fs::path& file = damaged ? entry.damaged : entry.intact;
    const fs::path out = WorkFolder() / "large-out";
    fs::create_directories(out);
    Zip zip;
    for (auto _ : state) {
        if (!zip.ExtractAll(file, out)) {
            state.SkipWithError("extraction failed");
            break;
        }
    }
    // Size of what the last run wrote; for a damaged entry it can differ from size.
    state.counters["written_MB"] = static_cast<double>(fs::file_size(out / "word/document.xml")) / 1e6;
    // Speed in bytes of the document, whatever came out of it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * entry.size));
}

void BM_LargeEntryIntact(benchmark::State& state)
{
    ExtractLarge(state, false);
}
BENCHMARK(BM_LargeEntryIntact)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargeEntryDamagedEvery64KiB(benchmark::State& state)
{
    ExtractLarge(state, true);
}
BENCHMARK(BM_LargeEntryDamagedEvery64KiB)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LargeLepchaEntryDamagedEvery64KiB(benchmark::State& state)
{
    ExtractLarge(state, true, salvage_corpus::Script::Lepcha);
}
// The same damage pattern over Lepcha text, to compare repair cost across scripts.
BENCHMARK(BM_LargeLepchaEntryDamagedEvery64KiB)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The files stay when KEEP is set; the error_code form keeps a failed removal from throwing.
    if (!std::getenv("KEEP")) fs::remove_all(WorkFolder(), ec);
    return 0;
}
