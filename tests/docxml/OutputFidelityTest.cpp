// How faithful the two outputs are to the document a package held, measured
// on realistic packages made at test time: the words of the preview page and
// of the rebuilt main document against the text the fixture generator wrote
// into the body, in document order.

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

struct Figures {
    double previewRecall = 0;
    double rebuiltRecall = 0;
    bool zeroSize = false;
};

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

Figures Measure(const FixtureKind& fixture, const fs::path& dir)
{
    const fs::path package = dir / "Report.docm";
    testing_support::MakeDocm(package, fixture.options, dir / "truth.txt");
    std::string truth;
    for (const std::string& line : testing_support::ReadTextLines(dir / "truth.txt"))
        truth += line + "\n";

    const std::string page = PreviewPackage(package, dir / "standard");
    EXPECT_EQ(RepairPackage(package, dir / "advanced"), 1);
    ReadArchive(dir / "advanced" / "Rec_Docm" / "RepFile.docm", dir / "read");
    const std::string rebuilt = testing_support::ReadFileBytes(dir / "read" / "word" / "document.xml");

    Figures figures;
    const std::vector<std::string> truthWords = Words(truth);
    figures.previewRecall = testing_support::OrderedRecall(truthWords, Words(PageText(page)));
    figures.rebuiltRecall = testing_support::OrderedRecall(truthWords, Words(DocumentText(rebuilt)));
    figures.zeroSize = HasZeroSize(page);
    return figures;
}

class OutputFidelityTest : public ::testing::TestWithParam<FixtureKind> {};

// On every package whose main document survived, the preview and the rebuilt
// package both keep every word in order; on one whose document was cut, the
// preview keeps at least what the rebuilt package does. No preview draws a
// word at zero size.
TEST_P(OutputFidelityTest, ThePreviewShowsEveryWordTheRebuiltPackageKeepsAndNoneAtZeroSize)
{
    const FixtureKind& fixture = GetParam();
    testing_support::RunningApplication app;
    testing_support::TempDir dir;
    const Figures figures = Measure(fixture, dir.Path());
    std::printf("ordered word recall on %s: preview %.2f%%, rebuilt package %.2f%%%s\n", fixture.name,
                100 * figures.previewRecall, 100 * figures.rebuiltRecall,
                figures.zeroSize ? ", words at zero size" : "");
    EXPECT_FALSE(figures.zeroSize);
    if (fixture.documentIntact) {
        EXPECT_EQ(figures.previewRecall, 1.0);
        EXPECT_EQ(figures.rebuiltRecall, 1.0);
    } else {
        EXPECT_GE(figures.previewRecall, figures.rebuiltRecall);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, OutputFidelityTest, ::testing::ValuesIn(kFixtureKinds),
                         [](const auto& info) { return TestName(info.param.name); });

} // namespace
