// The document engine on generated word/document.xml files, read from the
// page cache: the marker scan alone over 20 MB of formatted runs (with no
// progress window and with one that ignores every message); the whole
// preview road (open, scan, prune, extract, write the page, release) over 20
// and 40 MB of formatted runs and of one-letter paragraphs, with the heap's
// peak beside it per byte of the document (peak_heap_x_doc); and the road
// over damaged bodies of three sizes, whose time must grow in proportion to
// their length.

#include "DamagedBody.h"

#include "docxml/DocumentXml.h"
#include "platform/Application.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <unistd.h>

namespace {

std::atomic<std::int64_t> g_heapNow{0};
std::atomic<std::int64_t> g_heapPeak{0};

void Counted(void* p)
{
    if (!p)
        return;
    const std::int64_t now = g_heapNow += static_cast<std::int64_t>(malloc_usable_size(p));
    std::int64_t peak = g_heapPeak.load();
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now)) {
    }
}

} // namespace

void* operator new(std::size_t size)
{
    void* p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    Counted(p);
    return p;
}

// The replacement pair allocates with malloc, so free is its match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    if (p)
        g_heapNow -= static_cast<std::int64_t>(malloc_usable_size(p));
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}
#pragma GCC diagnostic pop

namespace {

class RunningApp : public platform::Application {
public:
    RunningApp() { m_bRunning = 1; }
};

class NoOpTarget : public platform::MessageTarget {
public:
    platform::LResult SendMessage(platform::MessageId, platform::WParam, platform::LParam) override { return 0; }
};

// A body in the style of a long report: styled paragraphs of several runs,
// list items, spelling marks and bookmarks, and a 4 x 3 table every 40
// paragraphs.
std::string GenerateDocument(std::size_t target)
{
    std::mt19937 random(42);
    auto word = [&] {
        static const char* const words[] = {"recovery", "document", "the", "of", "paragraph", "table", "quarterly",
                                            "caf\xC3\xA9", "report", "and", "sales", "region", "&amp;", "data"};
        return std::string(words[random() % std::size(words)]);
    };
    auto sentence = [&](int words) {
        std::string s;
        for (int i = 0; i < words; ++i) {
            if (i)
                s += ' ';
            s += word();
        }
        return s;
    };
    auto run = [&](bool styled) {
        std::string r = "<w:r>";
        if (styled)
            r += R"(<w:rPr><w:rFonts w:ascii="Calibri" w:hAnsi="Calibri" w:cs="Arial"/><w:b/>)"
                 R"(<w:color w:val="1F497D" w:themeColor="text2"/><w:sz w:val="24"/><w:szCs w:val="24"/> <w:lang w:val="en-GB"/></w:rPr>)";
        return r + R"(<w:t xml:space="preserve">)" + sentence(6 + static_cast<int>(random() % 10)) + " </w:t></w:r>";
    };
    auto paragraph = [&](int n) {
        std::string p = "<w:p w14:paraId=\"1A2B3C" + std::to_string(n % 100) +
                        R"(" w14:textId="77777777" w:rsidR="00A1B2C3" w:rsidRDefault="00A1B2C3"><w:pPr>)";
        if (n % 7 == 0)
            p += R"(<w:pStyle w:val="ListParagraph"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
        if (n % 11 == 0)
            p += R"(<w:jc w:val="center"/>)";
        p += "</w:pPr>";
        p += "<w:bookmarkStart w:id=\"" + std::to_string(n) + "\" w:name=\"_Toc" + std::to_string(n) + "\"/>";
        const int runs = 2 + static_cast<int>(random() % 4);
        for (int r = 0; r < runs; ++r) {
            p += run(r % 2 == 0);
            if (r == 1)
                p += R"(<w:proofErr w:type="spellStart"/>)" + run(false) + R"(<w:proofErr w:type="spellEnd"/>)";
        }
        return p + "<w:bookmarkEnd w:id=\"" + std::to_string(n) + "\"/></w:p>";
    };
    std::string doc = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      "\r\n"
                      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
                      R"(xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"><w:body>)";
    doc.reserve(target + 100'000);
    for (int n = 0; doc.size() < target; ++n) {
        doc += paragraph(n);
        if (n % 40 == 39) {
            doc += R"(<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/><w:tblW w:w="0" w:type="auto"/></w:tblPr>)"
                   R"(<w:tblGrid><w:gridCol w:w="3116"/><w:gridCol w:w="3117"/><w:gridCol w:w="3117"/></w:tblGrid>)";
            for (int row = 0; row < 4; ++row) {
                doc += R"(<w:tr w:rsidR="00A1B2C3" w14:paraId="2B3C4D5E"><w:trPr><w:trHeight w:val="300"/></w:trPr>)";
                for (int cell = 0; cell < 3; ++cell)
                    doc += R"(<w:tc><w:tcPr><w:tcW w:w="3116" w:type="dxa"/></w:tcPr>)" + paragraph(n) + "</w:tc>";
                doc += "</w:tr>";
            }
            doc += "</w:tbl>";
        }
    }
    return doc + R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr></w:body></w:document>)";
}

// A body of nothing but one-letter paragraphs, each as Word writes a
// paragraph typed into a document (its paragraph and text ids, its revision
// ids), 123 bytes:
// <w:p w14:paraId="0001E240" w14:textId="77777777" w:rsidR="00A1B2C3"
// w:rsidRDefault="00A1B2C3"><w:r><w:t>a</w:t></w:r></w:p>
// With bare, the shortest paragraph a run can be read from (34 bytes):
// <w:p><w:r><w:t>a</w:t></w:r></w:p>
std::string GenerateOneLetterParagraphs(std::size_t target, bool bare = false)
{
    std::string doc = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      "\r\n"
                      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
                      R"(xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"><w:body>)";
    doc.reserve(target + 1'000);
    char paraId[9];
    for (unsigned n = 0; doc.size() < target; ++n) {
        if (bare) {
            doc += "<w:p>";
        } else {
            std::snprintf(paraId, sizeof paraId, "%08X", n);
            doc += R"(<w:p w14:paraId=")";
            doc += paraId;
            doc += R"(" w14:textId="77777777" w:rsidR="00A1B2C3" w:rsidRDefault="00A1B2C3">)";
        }
        doc += "<w:r><w:t>";
        doc += static_cast<char>('a' + n % 26);
        doc += "</w:t></w:r></w:p>";
    }
    return doc + R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr></w:body></w:document>)";
}

enum class Body { Formatted, OneLetter, BareOneLetter, Damaged };

struct Fixture {
    explicit Fixture(std::size_t bytes = 20'000'000, Body body = Body::Formatted)
    {
        static const char* const names[] = {"formatted", "one-letter", "bare", "damaged"};
        dir = std::filesystem::temp_directory_path() / ("docxml-bench-" + std::to_string(::getpid()) + "-" +
                                                        std::to_string(bytes) + "-" +
                                                        names[static_cast<int>(body)]);
        std::filesystem::create_directories(dir);
        document = dir / "document.xml";
        page = dir / "output.html";
        std::string doc = body == Body::OneLetter       ? GenerateOneLetterParagraphs(bytes)
                          : body == Body::BareOneLetter ? GenerateOneLetterParagraphs(bytes, true)
                                                        : GenerateDocument(bytes);
        if (body == Body::Damaged)
            doc = bench_support::DamagedBody(std::move(doc));
        size = doc.size();
        std::ofstream(document, std::ios::binary).write(doc.data(), static_cast<std::streamsize>(doc.size()));
    }
    ~Fixture() { std::filesystem::remove_all(dir); }
    std::filesystem::path dir, document, page;
    std::size_t size = 0;
};

// A body of that kind and so many MB. Only the last one asked for is kept,
// so that the large ones do not fill the temporary folder together.
Fixture& Data(Body body = Body::Formatted, std::int64_t megabytes = 20)
{
    static std::map<std::pair<Body, std::int64_t>, std::unique_ptr<Fixture>> fixtures;
    const std::pair<Body, std::int64_t> key{body, megabytes};
    std::erase_if(fixtures, [&](const auto& entry) { return entry.first != key; });
    std::unique_ptr<Fixture>& fixture = fixtures[key];
    if (!fixture)
        fixture = std::make_unique<Fixture>(static_cast<std::size_t>(megabytes) * 1'000'000, body);
    return *fixture;
}

void ScanWith(benchmark::State& state, platform::MessageTarget* target)
{
    RunningApp app;
    Fixture& data = Data();
    std::size_t markers = 0;
    for (auto _ : state) {
        DocumentXml engine;
        engine.m_hProgressWnd = target;
        engine.Open(data.document);
        engine.ScanMarkers();
        markers = engine.m_markers.size();
        benchmark::DoNotOptimize(engine.m_markers.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size));
    state.counters["markers"] = static_cast<double>(markers);
    state.counters["doc_MB"] = static_cast<double>(data.size) / 1e6;
}

void BM_ScanMarkers_NullTarget(benchmark::State& state)
{
    ScanWith(state, nullptr);
}

void BM_ScanMarkers_NoOpTarget(benchmark::State& state)
{
    NoOpTarget target;
    ScanWith(state, &target);
}

void StandardRoad(benchmark::State& state, Fixture& data)
{
    RunningApp app;
    NoOpTarget target;
    std::int64_t peakAbove = 0;
    std::size_t runs = 0;
    for (auto _ : state) {
        const std::int64_t base = g_heapNow.load();
        g_heapPeak = base;
        {
            DocumentXml engine;
            engine.m_hProgressWnd = &target;
            engine.Open(data.document);
            if (engine.ScanMarkers() == 1) {
                engine.PruneTableMarkers();
                engine.ExtractRuns();
            }
            runs = engine.m_runs.size();
            engine.WriteHtmlPreview(data.page);
            engine.ReleaseBuffers();
        }
        peakAbove = std::max(peakAbove, g_heapPeak.load() - base);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size));
    state.counters["runs"] = static_cast<double>(runs);
    state.counters["peak_heap_MB"] = static_cast<double>(peakAbove) / 1e6;
    state.counters["peak_heap_x_doc"] = static_cast<double>(peakAbove) / static_cast<double>(data.size);
    state.counters["page_MB"] = static_cast<double>(std::filesystem::file_size(data.page)) / 1e6;
    state.counters["doc_MB"] = static_cast<double>(data.size) / 1e6;
}

// A long report of formatted runs, 20 and 40 MB.
void BM_StandardRoad(benchmark::State& state)
{
    StandardRoad(state, Data(Body::Formatted, state.range(0)));
}

// One-letter paragraphs as Word writes them, 20 and 40 MB: the most records
// per byte a real document gives. A package of about a megabyte decodes to
// such a body.
void BM_StandardRoad_OneLetterParagraphs(benchmark::State& state)
{
    StandardRoad(state, Data(Body::OneLetter, state.range(0)));
}

// One-letter paragraphs with no attributes at all: the shortest paragraphs
// the engine reads, a third of the bytes of Word's for the same records.
void BM_StandardRoad_BareOneLetterParagraphs(benchmark::State& state)
{
    StandardRoad(state, Data(Body::BareOneLetter, state.range(0)));
}

// The same road over damaged bodies of 5, 10 and 20 MB: its time per byte
// stays the same as the body grows.
void BM_StandardRoad_Damaged(benchmark::State& state)
{
    StandardRoad(state, Data(Body::Damaged, state.range(0)));
}

// The ceiling for any scan that has to look at every '<': memchr alone over
// the document in memory.
void BM_MemchrCeiling(benchmark::State& state)
{
    Fixture& data = Data();
    std::ifstream in(data.document, std::ios::binary);
    const std::string doc((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t count = 0;
    for (auto _ : state) {
        count = 0;
        for (const char* p = doc.data(); (p = static_cast<const char*>(std::memchr(p, '<', doc.data() + doc.size() - p)));
             ++p)
            ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
    state.counters["tags"] = static_cast<double>(count);
}

} // namespace

BENCHMARK(BM_MemchrCeiling)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanMarkers_NullTarget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanMarkers_NoOpTarget)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardRoad)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardRoad_OneLetterParagraphs)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardRoad_BareOneLetterParagraphs)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandardRoad_Damaged)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
