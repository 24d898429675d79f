// What the programs that users open rebuilt packages with make of them: an
// XML parser must accept every rebuilt main document, however damaged its
// source, and LibreOffice must open every rebuilt package and show the text
// of every paragraph that was copied into it.

#include "FixtureKinds.h"
#include "OutputText.h"
#include "PackageRoad.h"

#include "tests/support/DocmFixture.h"
#include "tests/support/OrderedRecall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <regex>

namespace {

namespace fs = std::filesystem;
using namespace docxml_testing;

const char* const kSoundDocuments[] = {"producer_rsid.xml", "producer_paraid.xml", "producer_bare.xml",
                                       "edge_structures.xml"};

// Damaged versions of a sound document, the same for the same seed: cut
// short, bytes overwritten with markup characters and bytes that are not
// UTF-8, stretches lost, and stretches copied elsewhere (which leaves tags
// paired with the wrong partners).
std::vector<std::string> Damaged(const std::string& document, unsigned seed, int perKind)
{
    std::mt19937 rng(seed);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    const std::string alphabet("<>/&\"'=: wptblrsdiR\0\xff\xc3\x01", 24);
    std::vector<std::string> damaged;
    for (int i = 0; i < perKind; ++i)
        damaged.push_back(document.substr(0, pick(document.size())));
    for (int i = 0; i < perKind; ++i) {
        std::string d = document;
        for (std::size_t edits = 1 + pick(8); edits > 0; --edits)
            d[pick(d.size())] = alphabet[pick(alphabet.size())];
        damaged.push_back(d);
    }
    for (int i = 0; i < perKind; ++i) {
        std::string d = document;
        d.erase(pick(d.size()), pick(300));
        damaged.push_back(d);
    }
    for (int i = 0; i < perKind; ++i) {
        std::string d = document;
        const std::string stretch = d.substr(pick(d.size()), pick(600));
        d.insert(pick(d.size()), stretch);
        damaged.push_back(d);
    }
    return damaged;
}

TEST(ClientCheck, AnXmlParserAcceptsEveryRebuiltDocument)
{
    testing_support::RunningApplication app;
    testing_support::TempDir corpus;
    std::vector<fs::path> rebuilt;
    unsigned seed = 1;
    for (const char* name : kSoundDocuments) {
        const std::string sound = testing_support::ReadFileBytes(Fixture(name));
        ASSERT_FALSE(sound.empty()) << name;
        std::vector<std::string> documents = Damaged(sound, seed++, 100);
        documents.insert(documents.begin(), sound);
        for (const std::string& document : documents) {
            RebuildFolders folders;
            folders.WriteDamagedDocument(document);
            folders.ScanDamaged();
            ASSERT_EQ(folders.Rebuild(), 1);
            rebuilt.push_back(corpus / (std::to_string(rebuilt.size()) + ".xml"));
            fs::copy_file(folders.templateFolder / "word" / "document.xml", rebuilt.back());
            testing_support::WriteFileBytes(corpus / (std::to_string(rebuilt.size() - 1) + ".source"), document);
        }
    }

    // In batches, as one shell command line has a length limit.
    for (std::size_t first = 0; first < rebuilt.size(); first += 500) {
        std::string command = "cd " + Quoted(corpus.Path()) + " && xmllint --noout";
        for (std::size_t k = first; k < std::min(rebuilt.size(), first + 500); ++k)
            command += " " + rebuilt[k].filename().string();
        const CommandResult parsed = RunCommand(command);
        // xmllint reports namespace errors without failing, so any output is a fault.
        EXPECT_EQ(parsed.exitCode, 0);
        EXPECT_EQ(parsed.output.substr(0, 4000), "") << "the sources are the .source files beside them";
    }
}

std::string Unescaped(std::string text)
{
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : kEntities) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::strlen(entity), character);
    }
    return text;
}

// The text of every paragraph of a rebuilt document that holds no other
// paragraph, its runs joined, and the text of every run.
std::vector<std::string> ParagraphTexts(const std::string& document)
{
    static const std::regex kParagraphStart("<w:p[ >]");
    static const std::regex kRunText("<w:t(?: [^>]*)?>([^<]*)</w:t>");
    std::vector<std::string> texts;
    for (auto start = std::sregex_iterator(document.begin(), document.end(), kParagraphStart);
         start != std::sregex_iterator(); ++start) {
        const std::size_t from = static_cast<std::size_t>(start->position());
        const std::size_t end = document.find("</w:p>", from);
        std::smatch inner;
        const std::string paragraph = document.substr(from + 1, end - from - 1);
        if (end == std::string::npos || std::regex_search(paragraph, inner, kParagraphStart))
            continue;
        std::string joined;
        for (auto run = std::sregex_iterator(paragraph.begin(), paragraph.end(), kRunText);
             run != std::sregex_iterator(); ++run) {
            joined += Unescaped((*run)[1]);
            texts.push_back(Unescaped((*run)[1]));
        }
        texts.push_back(joined);
    }
    return texts;
}

// Has LibreOffice open every package and save it as an OpenDocument text
// below dir/odt; returns what it reported.
std::string ConvertToOpenDocument(const std::vector<fs::path>& packages, const fs::path& dir)
{
    // A profile of its own, so that runs in parallel do not share one.
    std::string command = "soffice -env:UserInstallation=file://";
    command += (dir / "profile").string();
    command += " --headless --convert-to odt --outdir " + Quoted(dir / "odt");
    for (const fs::path& package : packages)
        command += " " + Quoted(package);
    const CommandResult converted = RunCommand(command);
    EXPECT_EQ(converted.exitCode, 0) << converted.output;
    return converted.output;
}

// The words LibreOffice shows of a package it converted, text boxes and
// tables included; none when it could not open the package.
std::vector<std::string> ShownWords(const fs::path& package, const fs::path& dir, const std::string& converted)
{
    const fs::path odt = dir / "odt" / (package.stem().string() + ".odt");
    EXPECT_TRUE(fs::exists(odt)) << "LibreOffice could not open " << package << ":\n" << converted;
    const CommandResult shown = RunCommand(PackageTool() + " text " + Quoted(odt));
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    return Words(shown.output);
}

TEST(ClientCheck, LibreOfficeOpensEveryRebuiltPackageAndShowsEveryCopiedParagraph)
{
    testing_support::RunningApplication app;
    testing_support::TempDir dir;
    std::vector<fs::path> packages;
    for (const char* name : kSoundDocuments) {
        const std::string stem = fs::path(name).stem().string();
        const fs::path work = dir / ("work-" + stem);
        fs::create_directories(work);
        MakeDamagedPackage(dir / (stem + ".docm"), Fixture(name));
        ASSERT_EQ(RepairPackage(dir / (stem + ".docm"), work), 1) << name;
        packages.push_back(dir / "rebuilt" / (stem + ".docm"));
        fs::create_directories(packages.back().parent_path());
        fs::copy_file(work / "Rec_Docm" / "RepFile.docm", packages.back());
    }

    const std::string converted = ConvertToOpenDocument(packages, dir.Path());

    for (const fs::path& package : packages) {
        SCOPED_TRACE(package.filename().string());
        const fs::path read = dir / "read" / package.stem();
        ReadArchive(package, read);
        const std::string document = testing_support::ReadFileBytes(read / "word" / "document.xml");
        const std::vector<std::string> shown = ShownWords(package, dir.Path(), converted);
        ASSERT_FALSE(shown.empty()) << converted;
        const std::vector<std::string> texts = ParagraphTexts(document);
        EXPECT_GE(texts.size(), 5u);
        for (const std::string& text : texts)
            EXPECT_EQ(testing_support::OrderedRecall(Words(text), shown), 1.0) << "\"" << text << "\" is not shown";
    }
}

// The packages users have, intact and damaged (parts lost, packages cut
// inside an early part): LibreOffice opens the rebuilt package of each and
// shows every word of the document that the rebuilt package holds, in order,
// text boxes and tables included.
TEST(ClientCheck, LibreOfficeOpensTheRebuiltPackageOfEveryFixtureAndShowsItsText)
{
    testing_support::RunningApplication app;
    testing_support::TempDir dir;
    struct Rebuilt {
        const FixtureKind* kind;
        fs::path package;
        std::vector<std::string> truth;
        double recall = 0;
    };
    std::vector<Rebuilt> rebuilt;
    for (const FixtureKind& kind : kFixtureKinds) {
        const fs::path folder = dir / TestName(kind.name);
        fs::create_directories(folder);
        testing_support::MakeDocm(folder / "Report.docm", kind.options, folder / "truth.txt");
        ASSERT_EQ(RepairPackage(folder / "Report.docm", folder / "work"), 1) << kind.name;
        Rebuilt entry{&kind, dir / "rebuilt" / (TestName(kind.name) + ".docm"), {}};
        fs::create_directories(entry.package.parent_path());
        fs::copy_file(folder / "work" / "Rec_Docm" / "RepFile.docm", entry.package);
        std::string truth;
        for (const std::string& line : testing_support::ReadTextLines(folder / "truth.txt"))
            truth += line + "\n";
        entry.truth = Words(truth);
        ReadArchive(entry.package, folder / "read");
        entry.recall = testing_support::OrderedRecall(
            entry.truth, Words(DocumentText(testing_support::ReadFileBytes(folder / "read" / "word" / "document.xml"))));
        rebuilt.push_back(std::move(entry));
    }

    std::vector<fs::path> packages;
    for (const Rebuilt& entry : rebuilt)
        packages.push_back(entry.package);
    const std::string converted = ConvertToOpenDocument(packages, dir.Path());

    for (const Rebuilt& entry : rebuilt) {
        SCOPED_TRACE(entry.kind->name);
        const double recall =
            testing_support::OrderedRecall(entry.truth, ShownWords(entry.package, dir.Path(), converted));
        std::printf("%s: LibreOffice shows %.2f%% of the words in order, the rebuilt document holds %.2f%%\n",
                    entry.kind->name, 100 * recall, 100 * entry.recall);
        EXPECT_EQ(recall, entry.recall);
        if (entry.kind->documentIntact) {
            EXPECT_EQ(recall, 1.0);
        }
    }
}

} // namespace
