// How faithful the two outputs are to the document a package held, measured
// on realistic packages made at test time, intact and damaged: the words of
// the preview page and of the rebuilt main document, in document order,
// against an independent plain reading of what the package held.

#include "FixtureKinds.h"
#include "OutputText.h"
#include "PackageRoad.h"

#include "tests/support/DocmFixture.h"
#include "tests/support/OrderedRecall.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

namespace fs = std::filesystem;
using namespace docxml_testing;

// Whether some text of the page is drawn at a size of zero or less.
bool HasZeroSize(std::string_view page)
{
    for (std::size_t at = page.find("font-size:"); at != std::string_view::npos; at = page.find("font-size:", at + 1)) {
        const std::size_t value = at + 10;
        if (value < page.size() && (page[value] == '-' || std::atoi(std::string(page.substr(value, 12)).c_str()) <= 0))
            return true;
    }
    return false;
}

// The words as an XML document can hold them: a rebuilt document cannot
// keep the bytes of a damaged word that are not characters.
std::vector<std::string> Comparable(std::vector<std::string> words)
{
    for (std::string& word : words)
        word = XmlCharactersOf(word);
    std::erase(words, std::string());
    return words;
}

class OutputFidelityTest : public ::testing::TestWithParam<FixtureKind> {};

// The words each output must hold are those of every text element of the
// main document as the package salvage gave it (TextElementWords: a plain
// tag scan that needs no root, body, paragraph or table to be whole, and
// reads text elements whose prefix damage garbled where the same prefix
// stands on paragraph, run and text tags). Both outputs hold at least 98% of
// them in order, whatever the damage, the rebuilt package in proper w:t
// elements of a package the independent reader finds whole; on a package
// whose main document survived, they hold every word the generator wrote,
// in order and each whole. The plain reading must itself find a good share
// of the words written, so that a salvage that recovers nothing cannot
// pass. No preview draws a word at zero size.
TEST_P(OutputFidelityTest, BothOutputsHoldEveryWordOfTheSalvagedTextInOrder)
{
    const FixtureKind& fixture = GetParam();
    testing_support::RunningApplication app;
    testing_support::TempDir dir;
    const fs::path package = dir / "Report.docm";
    testing_support::MakeDocm(package, fixture.options, dir / "truth.txt");
    std::string truth;
    for (const std::string& line : testing_support::ReadTextLines(dir / "truth.txt"))
        truth += line + "\n";
    const std::vector<std::string> truthWords = Words(truth);

    const std::string page = PreviewPackage(package, dir / "standard");
    const std::string salvagedDocument =
        testing_support::ReadFileBytes(dir / "standard" / package.filename() / "word" / "document.xml");
    const std::vector<std::string> salvaged = TextElementWords(salvagedDocument, GarbledPrefixes(salvagedDocument));
    ASSERT_EQ(RepairPackage(package, dir / "advanced"), 1);
    const fs::path rebuilt = dir / "advanced" / "Rec_Docm" / "RepFile.docm";
    ReadArchive(rebuilt, dir / "read");
    const CommandResult checked = RunCommand(PackageTool() + " check " + Quoted(rebuilt));
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
    const std::vector<std::string> previewWords = Words(PageText(page));
    const std::vector<std::string> rebuiltWords =
        TextElementWords(testing_support::ReadFileBytes(dir / "read" / "word" / "document.xml"));

    const double salvagedShare = testing_support::OrderedRecall(truthWords, salvaged);
    const double previewRecall = testing_support::OrderedRecall(Comparable(salvaged), Comparable(previewWords));
    const double rebuiltRecall = testing_support::OrderedRecall(Comparable(salvaged), Comparable(rebuiltWords));
    std::printf("%s: the salvaged text holds %.2f%% of the words written (%zu words); of those, the preview shows "
                "%.2f%%, the rebuilt package holds %.2f%%\n",
                fixture.name, 100 * salvagedShare, salvaged.size(), 100 * previewRecall, 100 * rebuiltRecall);

    ASSERT_GE(salvagedShare, 0.25) << "the salvage recovered too little to judge the outputs by";
    EXPECT_GE(previewRecall, 0.98);
    EXPECT_GE(rebuiltRecall, 0.98);
    if (fixture.documentIntact) {
        EXPECT_EQ(salvagedShare, 1.0);
        EXPECT_EQ(testing_support::OrderedRecall(truthWords, previewWords), 1.0);
        EXPECT_EQ(testing_support::OrderedRecall(truthWords, rebuiltWords), 1.0);
    }
    EXPECT_FALSE(HasZeroSize(page));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OutputFidelityTest, ::testing::ValuesIn(kFixtureKinds),
                         [](const auto& info) { return TestName(info.param.name); });

} // namespace
