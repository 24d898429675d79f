#include "PackageRoad.h"

#include <gtest/gtest.h>

#include <set>

namespace {

namespace fs = std::filesystem;
using namespace docxml_testing;

// A damaged package from each producer style goes the whole Advanced road:
// salvage, rebuild inside the template, zipping. The package that comes out
// holds the template's parts with the damaged package's own carried over,
// and every paragraph and table of the document in order.
class RoundTripTest : public ::testing::TestWithParam<const char*> {};

TEST_P(RoundTripTest, SalvagedRebuiltAndZippedIntoAPackageWithEveryParagraph)
{
    testing_support::RunningApplication app;
    testing_support::TempDir dir;
    const fs::path work = dir / "sRecDocmTmp";
    MakeDamagedPackage(dir / "Report.docm", Fixture(GetParam()));
    ASSERT_EQ(RepairPackage(dir / "Report.docm", work), 1);

    const std::vector<std::string> names = ReadArchive(work / "Rec_Docm" / "RepFile.docm", dir / "read");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                     "word/document.xml", "word/theme/theme1.xml", "word/settings.xml",
                                     "word/fontTable.xml", "word/webSettings.xml", "docProps/app.xml",
                                     "docProps/core.xml", "word/styles.xml"}));
    // Carried over from the damaged package; its macro project is not.
    EXPECT_NE(testing_support::ReadFileBytes(dir / "read" / "docProps" / "core.xml").find("Round Trip"),
              std::string::npos);

    const std::string document = testing_support::ReadFileBytes(dir / "read" / "word" / "document.xml");
    EXPECT_EQ(document, testing_support::ReadFileBytes(work / "Sample docm" / "word" / "document.xml"));
    std::size_t at = 0;
    for (const char* text : {"Quarterly report", "Sales rose ", "sharply", "North", "120", "South", "95",
                             "End of report"}) {
        const std::size_t found = document.find(std::string(">") + text + "</w:t>", at);
        ASSERT_NE(found, std::string::npos) << text;
        at = found;
    }
    EXPECT_EQ(document.find("<w:sectPr"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Producers, RoundTripTest, ::testing::ValuesIn(kProducerFixtures));

} // namespace
