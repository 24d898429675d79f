// The Advanced road's last two steps on a generated 20 MB word/document.xml:
// rebuilding the main document inside the template folder (both runs of the
// stretch copier over every paired paragraph and table) and zipping the
// template folder into the package. Beside them, the stretch copier alone on
// 4 MB stretches made of one damaged pattern repeated, whose time must stay
// in proportion to their length like that of a sound stretch; and the
// rebuild of damaged bodies of three sizes, likewise.

#include "DamagedBody.h"

#include "docxml/DocumentHead.h"
#include "docxml/DocumentXml.h"
#include "docxml/PageWriter.h"
#include "docxml/StretchCopier.h"
#include "platform/Application.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class RunningApp : public platform::Application {
public:
    // Sets the flag inherited from platform::Application; Data and DamagedData construct this as a
    // function-local static before their fixtures, so it is destroyed after them.
    RunningApp() { m_bRunning = 1; }
};

// Paragraphs of a few formatted runs with prefixes the template's head does
// not declare, and a 3 x 3 table every 30 paragraphs.
std::string GenerateDocument(std::size_t target)
{
    // The fixed seed makes every run build the same document, so timings compare across runs.
    std::mt19937 random(7);
    const char* const words[] = {"recovered", "text", "of", "the", "report", "caf\xC3\xA9", "&amp;", "region", "sales"};
    // Each paragraph holds 4 runs of 8 random words, and its paraId is 10000000 + n.
    auto paragraph = [&](int n) {
        std::string p = "<w:p w14:paraId=\"" + std::to_string(10000000 + n) + R"(" w:rsidR="00A1B2C3"><w:pPr>)"
                        R"(<w:jc w:val="both"/></w:pPr>)";
        for (int r = 0; r < 4; ++r) {
            p += R"(<w:r><w:rPr><w:b/><w:sz w:val="24"/></w:rPr><w:t xml:space="preserve">)";
            for (int w = 0; w < 8; ++w)
                p += std::string(words[random() % std::size(words)]) + " ";
            p += "</w:t></w:r>";
        }
        return p + "</w:p>";
    };
    std::string doc = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      "\r\n"
                      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
                      R"(xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"><w:body>)";
    // The size is checked only before each paragraph, so the document ends up to one paragraph
    // (and one table) past target, plus the closing tags.
    for (int n = 0; doc.size() < target; ++n) {
        doc += paragraph(n);
        // The check is true for n = 29, 59, 89 and so on, so a table follows every thirtieth
        // paragraph; its nine cells reuse paragraph(n).
        if (n % 30 == 29) {
            doc += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr>";
            for (int row = 0; row < 3; ++row) {
                doc += "<w:tr>";
                for (int cell = 0; cell < 3; ++cell)
                    doc += "<w:tc>" + paragraph(n) + "</w:tc>";
                doc += "</w:tr>";
            }
            doc += "</w:tbl>";
        }
    }
    return doc + "<w:sectPr/></w:body></w:document>";
}

struct Fixture {
    // The default of 20'000'000 bytes is the main rebuild fixture; DamagedData passes megabytes *
    // 1'000'000 with damagedBody set.
    explicit Fixture(std::size_t bytes = 20'000'000, bool damagedBody = false)
    {
        // The folder name carries the process id, the size and the damage suffix, so fixtures of
        // different sizes coexist and concurrent runs do not share files.
        dir = fs::temp_directory_path() / ("rebuild-bench-" + std::to_string(::getpid()) + "-" +
                                           std::to_string(bytes) + (damagedBody ? "-damaged" : ""));
        damaged = dir / "damaged";
        templateFolder = dir / "Sample docm";
        fs::create_directories(damaged / "word");
        fs::copy(TRELVANE_TEMPLATE_SOURCES, templateFolder, fs::copy_options::recursive);
        std::string doc = GenerateDocument(bytes);
        // The damage is applied before size is taken, so the throughput counters use the length of
        // the body actually written.
        if (damagedBody)
            doc = bench_support::DamagedBody(std::move(doc));
        size = doc.size();
        std::ofstream(damaged / "word" / "document.xml", std::ios::binary)
            .write(doc.data(), static_cast<std::streamsize>(doc.size()));
        // The marker scan and pruning run once here, outside the timed loops; each iteration then
        // copies m_markers instead of scanning again.
        DocumentXml engine;
        engine.Open(damaged / "word" / "document.xml");
        engine.ScanMarkers();
        engine.PruneTableMarkers();
        markers = engine.m_markers;
    }
    // Removes the whole folder, including the template copy and any package written into dir.
    ~Fixture() { fs::remove_all(dir); }
    fs::path dir;
    fs::path damaged;
    fs::path templateFolder;
    std::vector<Marker> markers;
    std::size_t size = 0;
};

// Built on first call and kept for the life of the process, so every benchmark using it shares one
// 20 MB fixture on disk.
Fixture& Data()
{
    static RunningApp app;
    static Fixture fixture;
    return fixture;
}

// Damaged bodies (see DamagedBody.h) of so many MB.
Fixture& DamagedData(std::int64_t megabytes)
{
    static RunningApp app;
    static std::map<std::int64_t, std::unique_ptr<Fixture>> fixtures;
    // operator[] inserts an empty pointer for a new size, so each size's fixture is built on its
    // first use and reused by later calls.
    std::unique_ptr<Fixture>& fixture = fixtures[megabytes];
    if (!fixture)
        fixture = std::make_unique<Fixture>(static_cast<std::size_t>(megabytes) * 1'000'000, true);
    return *fixture;
}

void WriteRepairedDocument(benchmark::State& state, Fixture& data)
{
    // Each iteration opens a fresh engine, so the timed work is opening the file and rebuilding
    // from the saved markers.
    for (auto _ : state) {
        DocumentXml engine;
        engine.Open(data.damaged / "word" / "document.xml");
        engine.m_markers = data.markers;
        benchmark::DoNotOptimize(engine.WriteRepairedDocument(data.damaged, data.templateFolder));
    }
    // Bytes processed counts the input body: for example, 5 iterations over a 20 MB body report
    // 100 MB.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size));
    state.counters["doc_MB"] = static_cast<double>(data.size) / 1e6;
}

void BM_WriteRepairedDocument(benchmark::State& state)
{
    WriteRepairedDocument(state, Data());
}

// The rebuild of damaged bodies of 5, 10 and 20 MB: its time per byte stays
// the same as the body grows.
void BM_WriteRepairedDocument_Damaged(benchmark::State& state)
{
    WriteRepairedDocument(state, DamagedData(state.range(0)));
}

void BM_ZipFolder(benchmark::State& state)
{
    Fixture& data = Data();
    // Each iteration writes to the same RepFile.docm, so the package_MB counter shows the size
    // left by the last iteration.
    std::uintmax_t packaged = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(DocumentXml::ZipFolder(data.dir / "RepFile.docm", data.templateFolder));
        packaged = fs::file_size(data.dir / "RepFile.docm");
    }
    // Throughput is measured against the document's size, not the package's, so it compares
    // directly with the rebuild's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size));
    state.counters["package_MB"] = static_cast<double>(packaged) / 1e6;
}

struct Pattern {
    const char* name;
    std::string unit;
};

// Every unit except the first repeats one kind of damage; the index into this array is the
// benchmark argument.
const Pattern kPatterns[] = {
    {"sound paragraphs", "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">some text </w:t></w:r>"},
    {"lone '<'", "<"},
    {"unfinished comments", "<!--"},
    {"unfinished CDATA", "<w:t><![CDATA["},
    {"unfinished instructions", "<?pi "},
    {"unclosed values", "<w:r w:a=\""},
    {"stray '&'", "<w:t>&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&&"},
    {"nesting", "<w:r>"},
    {"stray end tags", "</w:r>"},
    {"repeated attributes", " w:a=\"1\""},
    {"declarations", "<w:r xmlns:p=\"urn:p\">"},
};

void BM_CopyStretch(benchmark::State& state)
{
    const Pattern& pattern = kPatterns[state.range(0)];
    std::string stretch = "<w:p>";
    // A unit starting with a space is an attribute, so the stretch opens with "<w:p" left unclosed
    // and every repetition lands inside that start tag.
    if (pattern.unit.starts_with(" "))
        stretch = "<w:p";
    // Units are appended until the stretch reaches 4'000'000 bytes; it may overshoot by less than
    // one unit, and the bytes-processed count uses the actual length.
    while (stretch.size() < 4'000'000)
        stretch += pattern.unit;
    docxml::DocumentHead head;
    // The head declares only the w prefix, so the copier sees w as the one declared prefix.
    head.Parse(R"(<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)");
    docxml::NamespaceCatalog catalog;
    const fs::path out = fs::temp_directory_path() / ("rebuild-bench-copy-" + std::to_string(::getpid()));
    for (auto _ : state) {
        docxml::StretchCopier copier(head.Declared(), catalog);
        // The first Copy gets no writer, Freeze comes between, and only the second Copy writes to
        // the page file; the timing covers both.
        copier.Copy(stretch, docxml::kParagraphStretch, nullptr);
        copier.Freeze();
        docxml::PageWriter writer;
        writer.Open(out);
        copier.Copy(stretch, docxml::kParagraphStretch, &writer);
        writer.Close();
    }
    fs::remove(out);
    state.SetLabel(pattern.name);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stretch.size()));
}

} // namespace

// DenseRange gives one run per entry of kPatterns, indices 0 through 10.
BENCHMARK(BM_CopyStretch)->DenseRange(0, static_cast<int>(std::size(kPatterns)) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRepairedDocument)->Unit(benchmark::kMillisecond);
// The arguments are megabytes, turned into body sizes of 5, 10 and 20 MB by DamagedData.
BENCHMARK(BM_WriteRepairedDocument_Damaged)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipFolder)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
