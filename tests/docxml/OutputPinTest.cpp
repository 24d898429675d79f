// The engine's two outputs byte for byte: the preview page and the rebuilt
// main document of every document the tests hold (the fuzz seeds, the
// packages of tests/fixtures/make_docm.py, intact and damaged, through the
// salvage) and of a large generated report, each pinned by its CRC-32 and
// length as the engine wrote them before its run records and markers were
// made compact. A change that alters one of them changes what users get and
// must say so by recording the digests anew. A large body of one-letter
// paragraphs, the most records per byte, is judged against a plain writer
// of its own instead.

#include "FixtureKinds.h"
#include "PackageRoad.h"

#include "tests/support/DocmFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace {

namespace fs = std::filesystem;
using namespace docxml_testing;

struct Digest {
    std::uint32_t crc = 0;
    std::size_t size = 0;
    bool operator==(const Digest&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Digest& digest)
{
    char text[40];
    std::snprintf(text, sizeof text, "{0x%08X, %zu}", digest.crc, digest.size);
    return out << text;
}

Digest DigestOf(std::string_view bytes)
{
    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t at = 0; at < bytes.size(); at += 1u << 30) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - at, 1u << 30);
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data() + at), static_cast<uInt>(n));
    }
    return Digest{static_cast<std::uint32_t>(crc), bytes.size()};
}

// The Standard road's page and the Advanced road's rebuilt main document
// for one main document.
struct Outputs {
    Digest page;
    Digest rebuilt;
};

Outputs OutputsOf(const std::string& document)
{
    testing_support::RunningApplication app;
    EngineOnFile file(document);
    EXPECT_EQ(file.opened, 1);
    const std::string page = file.Page();
    RebuildFolders folders;
    folders.WriteDamagedDocument(document);
    folders.ScanDamaged();
    EXPECT_EQ(folders.Rebuild(), 1);
    return Outputs{DigestOf(page), DigestOf(folders.Rebuilt())};
}

struct PinnedDocument {
    const char* name;
    Digest page;
    Digest rebuilt;
};

// The document fuzzer's seeds: the producers' small documents, a body cut
// inside a table, garbage, garbled prefixes and look-alikes, many scripts
// with tabs, breaks and a nested table, text boxes and note references.
const PinnedDocument kSeeds[] = {
    {"body-cut-mid-table.xml", {0xC660CB89, 375}, {0x35687779, 1890}},
    {"body-with-garbage.xml", {0x4F670E1A, 1447}, {0x1548B8DA, 8918}},
    {"edge_structures.xml", {0xB6DF20B3, 363}, {0xA390A1D6, 4383}},
    {"empty.xml", {0x0816B186, 62}, {0x74457EA0, 675}},
    {"garbled-lookalikes.xml", {0xE4F0FC8E, 86}, {0x7EEDBF79, 1096}},
    {"many-scripts-tabs-breaks-nested-table.xml", {0x0207218E, 794}, {0x834B32C3, 2468}},
    {"prefixes-garbled-texts-too.xml", {0xEFBACE4F, 1830}, {0x3B787D34, 6501}},
    {"producer_bare.xml", {0x2BF0C2DB, 290}, {0x7BF02DF4, 1794}},
    {"producer_paraid.xml", {0x2BF0C2DB, 290}, {0x60F9E290, 2587}},
    {"producer_rsid.xml", {0x2BF0C2DB, 290}, {0xDBFDF185, 1990}},
    {"word-body-tables-textbox-notes.xml", {0x5CAFAB8A, 1668}, {0x7DFDF340, 11046}},
};

TEST(OutputPinTest, TheSeedDocumentsGiveTheirPinnedPagesAndRebuiltDocuments)
{
    const fs::path seeds = fs::path(DOCXML_TEST_DATA).parent_path().parent_path() / "fuzz" / "seeds" / "document_fuzzer";
    std::size_t pinned = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(seeds)) {
        const std::string name = entry.path().filename().string();
        const auto expected = std::find_if(std::begin(kSeeds), std::end(kSeeds),
                                           [&](const PinnedDocument& seed) { return seed.name == name; });
        const Outputs outputs = OutputsOf(testing_support::ReadFileBytes(entry.path()));
        if (expected == std::end(kSeeds)) {
            ADD_FAILURE() << "no digests for the seed: {\"" << name << "\", " << outputs.page << ", "
                          << outputs.rebuilt << "},";
            continue;
        }
        ++pinned;
        EXPECT_EQ(outputs.page, expected->page) << name << " (page)";
        EXPECT_EQ(outputs.rebuilt, expected->rebuilt) << name << " (rebuilt document)";
    }
    EXPECT_EQ(pinned, std::size(kSeeds)) << "a seed that was pinned is gone";
}

struct PinnedPackage {
    const char* kind;
    Digest salvaged; // the main document as the salvage gives it
    Digest page;
    Digest rebuilt;
};

const PinnedPackage kPackages[] = {
    {"word", {0xF9B94E4F, 30127}, {0x8DCEA6EA, 7566}, {0xE772F6CE, 29509}},
    {"streamed, directory lost", {0xA9218AB5, 30311}, {0xF41AE85D, 7776}, {0x9D288BDF, 29693}},
    {"many pictures", {0xED8C3F3B, 43709}, {0x57939072, 10991}, {0x758BE193, 43115}},
    {"last part cut short", {0x544E154B, 30321}, {0xBB512360, 7779}, {0x5A3E53E3, 29703}},
    {"body cut short", {0xD3A58B80, 13772}, {0xD958AAB8, 2664}, {0xEBF308D8, 13326}},
    {"header, notes, comments and a picture lost", {0x89134BCF, 30082}, {0x9C4BC27F, 7524}, {0x616F2C6C, 29325}},
    {"relationships and content types lost", {0x733390E1, 30415}, {0xB0B9892A, 7869}, {0x1ED5F663, 29540}},
    {"garbage over a name", {0x45D038A1, 30503}, {0xC83DD9DD, 7953}, {0x82116670, 29628}},
    {"cut inside the footnotes", {0x48A6F310, 30472}, {0xE884AED8, 7933}, {0x51A21CB9, 29661}},
    {"cut inside the styles", {0xAD6AEC11, 30506}, {0xC84BE0E4, 7948}, {0xB539E060, 29888}},
    {"garbage inside the body", {0xF0F391A3, 665319}, {0x93F7A458, 104136}, {0xA1BA051D, 280115}},
    {"bits flipped in the body", {0xCDB23EDE, 700772}, {0x34DFD55F, 246436}, {0x8B8D6EDE, 665094}},
    {"cut inside a table", {0x5DFED056, 14585}, {0xE06A1FCA, 3061}, {0x94AC4085, 13855}},
    {"prefixes garbled", {0x584A8940, 66635}, {0xCDFBE0F9, 18681}, {0x55CB78B4, 46093}},
    {"placeholders in the body", {0x299AA418, 66321}, {0xC4E250A5, 18682}, {0x9432DE1B, 58843}},
};

class OutputPinPackageTest : public ::testing::TestWithParam<FixtureKind> {};

TEST_P(OutputPinPackageTest, ThePackageGivesItsPinnedPageAndRebuiltDocument)
{
    const FixtureKind& fixture = GetParam();
    testing_support::RunningApplication app;
    testing_support::TempDir dir;
    const fs::path package = dir / "Report.docm";
    testing_support::MakeDocm(package, fixture.options);
    const Digest page = DigestOf(PreviewPackage(package, dir / "standard"));
    const Digest salvaged =
        DigestOf(testing_support::ReadFileBytes(dir / "standard" / package.filename() / "word" / "document.xml"));
    ASSERT_EQ(RepairPackage(package, dir / "advanced"), 1);
    const Digest rebuilt =
        DigestOf(testing_support::ReadFileBytes(dir / "advanced" / "Sample docm" / "word" / "document.xml"));

    const auto expected = std::find_if(std::begin(kPackages), std::end(kPackages), [&](const PinnedPackage& p) {
        return std::string_view(p.kind) == fixture.name;
    });
    ASSERT_NE(expected, std::end(kPackages))
        << "no digests for the package: {\"" << fixture.name << "\", " << salvaged << ", " << page << ", " << rebuilt
        << "},";
    // The digests hold for the document the salvage gave when they were
    // recorded; another one (a changed salvage or generator) needs its own.
    ASSERT_EQ(salvaged, expected->salvaged) << "the salvage now gives another main document";
    EXPECT_EQ(page, expected->page);
    EXPECT_EQ(rebuilt, expected->rebuilt);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OutputPinPackageTest, ::testing::ValuesIn(kFixtureKinds),
                         [](const auto& info) { return TestName(info.param.name); });

// A long report of about target bytes, as varied as the engine's reading
// can tell: runs with and without property blocks, whose fonts, colours,
// sizes, highlights, underlines, languages and styles combine into
// thousands of distinct formats, texts in many scripts with entities, tabs
// and breaks, list and centred paragraphs, tracked changes, tables with
// empty cells and nested tables, text boxes with their second copy, runs of
// "####", and a little damage: a paragraph whose end tag is lost and
// stretches of '?' placeholders.
std::string LargeReport(std::size_t target)
{
    std::mt19937 random(29);
    const auto pick = [&](const auto& list) { return std::string(list[random() % std::size(list)]); };
    static const char* const words[] = {"recovery", "document", "the", "of", "table", "quarterly", "caf\xC3\xA9",
                                        "&amp;", "&lt;tag&gt;", "\xCE\xB1\xCE\xBB\xCF\x86\xCE\xB1",
                                        "\xD0\xBC\xD0\xB8\xD1\x80", "\xE6\x97\xA5\xE6\x9C\xAC",
                                        "\xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9", "42", "3.14",
                                        "####", "x < y"};
    static const char* const fonts[] = {"Calibri", "Cambria", "Times New Roman", "Arial",
                                        "\xE6\xB8\xB8\xE3\x82\xB4\xE3\x82\xB7\xE3\x83\x83\xE3\x82\xAF",
                                        "Segoe UI Symbol"};
    static const char* const colours[] = {"1F497D", "FF0000", "auto", "00B050", "7F7F7F"};
    static const char* const sizes[] = {"18", "21", "24", "28", "32", "44"};
    static const char* const highlights[] = {"yellow", "green", "none", "cyan"};
    static const char* const underlines[] = {"single", "double", "none", "wave"};
    static const char* const languages[] = {"en-GB", "de-DE", "ar-SA", "ja-JP"};
    const auto text = [&] {
        std::string t;
        const int n = 1 + static_cast<int>(random() % 9);
        for (int i = 0; i < n; ++i) {
            if (i)
                t += ' ';
            t += pick(words);
        }
        return t;
    };
    const auto properties = [&] {
        std::string p = "<w:rPr>";
        if (random() % 2)
            p += R"(<w:rFonts w:ascii=")" + pick(fonts) + R"(" w:hAnsi="Arial"/>)";
        if (random() % 3 == 0)
            p += "<w:b/>";
        if (random() % 4 == 0)
            p += "<w:i/>";
        if (random() % 2)
            p += R"(<w:color w:val=")" + pick(colours) + R"(" w:themeColor="text2" w:themeShade="BF"/>)";
        if (random() % 2)
            p += R"(<w:sz w:val=")" + pick(sizes) + R"("/>)";
        if (random() % 5 == 0)
            p += R"(<w:highlight w:val=")" + pick(highlights) + R"("/>)";
        if (random() % 5 == 0)
            p += R"(<w:u w:val=")" + pick(underlines) + R"("/>)";
        if (random() % 3 == 0)
            p += R"( <w:lang w:val=")" + pick(languages) + R"("/>)";
        if (random() % 40 == 0)
            p += R"(<w:rPrChange w:id="1" w:author="A"><w:rPr><w:i/><w:sz w:val="40"/></w:rPr></w:rPrChange>)";
        return p + "</w:rPr>";
    };
    const auto run = [&] {
        std::string r = "<w:r>";
        if (random() % 3)
            r += properties();
        if (random() % 15 == 0)
            r += "<w:tab/>";
        r += random() % 2 ? "<w:t>" : R"(<w:t xml:space="preserve">)";
        r += text() + "</w:t>";
        if (random() % 20 == 0)
            r += "<w:br/><w:t>" + text() + "</w:t>";
        return r + "</w:r>";
    };
    int ids = 0;
    const auto paragraph = [&](const std::string& extra = {}) {
        std::string p = "<w:p w14:paraId=\"" + std::to_string(100000 + ids++) +
                        R"(" w14:textId="77777777" w:rsidR="00A1B2C3" w:rsidRDefault="00A1B2C3">)";
        const unsigned kind = random() % 12;
        if (kind < 4) {
            p += "<w:pPr>";
            if (kind == 0)
                p += R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
            if (kind == 1)
                p += R"(<w:jc w:val="center"/>)";
            if (kind == 2)
                p += R"(<w:jc w:val="center"/><w:pPrChange w:id="2"><w:pPr><w:jc w:val="right"/></w:pPr></w:pPrChange>)";
            if (kind == 3)
                p += "<w:rPr><w:b/></w:rPr>";
            p += "</w:pPr>";
        }
        const int runs = static_cast<int>(random() % 5);
        for (int r = 0; r < runs; ++r)
            p += run();
        return p + extra + "</w:p>";
    };
    const auto table = [&](bool nested) {
        std::string t = R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr>)";
        for (int row = 0; row < 3; ++row) {
            t += R"(<w:tr w:rsidR="00A1B2C3">)";
            for (int cell = 0; cell < 3; ++cell) {
                t += "<w:tc>";
                if (row == 1 && cell == 1)
                    t += R"(<w:p w14:paraId="1"/>)";
                else
                    t += paragraph();
                t += "</w:tc>";
            }
            t += "</w:tr>";
        }
        if (nested) {
            std::string inner = "<w:tbl><w:tr><w:tc>" + paragraph() + "</w:tc></w:tr></w:tbl>";
            inner += paragraph();
            t.insert(t.rfind("</w:tc>"), inner);
        }
        return t + "</w:tbl>";
    };
    const auto textBox = [&] {
        std::string content = paragraph();
        content += paragraph();
        return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:txbx><w:txbxContent>" + content +
               "</w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox><w:txbxContent>" +
               content + "</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
    };

    std::string doc = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                      "\r\n"
                      R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
                      R"(xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml"><w:body>)";
    // Each step is a statement of its own: the generator draws its numbers
    // in the same order whatever the compiler.
    for (int n = 1; doc.size() < target; ++n) {
        if (n % 31 == 0) {
            doc += table(n % 93 == 0);
        } else if (n % 47 == 0) {
            std::string content = run();
            content += textBox();
            content += run();
            doc += paragraph(content);
        } else if (n % 997 == 0) {
            doc += paragraph().substr(0, 60); // a start whose end tag and runs are lost
            doc += paragraph();
        } else if (n % 1499 == 0) {
            doc += "<w:p><w:r><w:t>" + text();
            doc += std::string(3000 + random() % 3000, '?') + "</w:t></w:r></w:p>";
        } else {
            doc += paragraph();
        }
    }
    return doc + R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr></w:body></w:document>)";
}

TEST(OutputPinTest, ALargeReportGivesItsPinnedPageAndRebuiltDocument)
{
    const Outputs outputs = OutputsOf(LargeReport(6'000'000));
    EXPECT_EQ(outputs.page, (Digest{0xEE624B31, 2305603}));
    EXPECT_EQ(outputs.rebuilt, (Digest{0xFFE4C522, 5828627}));
}

// A body of one-letter paragraphs, as Word writes them and bare, larger than
// every read window and write buffer of the road: its page is one paragraph
// element per paragraph holding its letter, nothing else.
TEST(OutputPinTest, OneLetterParagraphsGiveOneParagraphElementEach)
{
    std::string body;
    std::string expected = kPageStart;
    for (unsigned n = 0; body.size() < 5'000'000; ++n) {
        const char letter = static_cast<char>('a' + n % 26);
        body += n % 3 ? "<w:p w14:paraId=\"" + std::to_string(n) + R"(" w:rsidR="00A1B2C3" w:rsidRDefault="00A1B2C3">)"
                      : std::string("<w:p>");
        body += std::string("<w:r><w:t>") + letter + "</w:t></w:r></w:p>";
        expected += std::string("<p>") + letter + "</p>";
    }
    testing_support::RunningApplication app;
    EngineOnFile file(Document(body));
    const std::string page = file.Page();
    ASSERT_EQ(page.size(), expected.size() + 15);
    EXPECT_TRUE(page == expected + "</body> </html>");
}

} // namespace
