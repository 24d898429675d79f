// Rebuilt packages of realistic damaged packages, checked by an independent
// reader (Python's zipfile and XML parser, tests/docxml/package_tool.py):
// nothing named that is absent, nothing present without a content type, the
// parts that the relationships reach carried over, the macro project as it
// was.

#include "FixtureKinds.h"
#include "PackageRoad.h"

#include "tests/support/DocmFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {

namespace fs = std::filesystem;
using namespace docxml_testing;

// One damage scenario. The name labels output and test instances, and the options go to MakeDocm
// for the damaged package. Because reached defaults to empty, cases giving only four fields skip
// the relationship check.
struct DamageCase {
    const char* name;
    // A "--seed" entry with its value also seeds the intact copy that the macro project is
    // compared against.
    std::vector<std::string> options;
    // Parts the rebuilt package must hold, and parts it must not.
    std::vector<std::string> carried;
    // The absent parts must be missing from the rebuilt archive's entries.
    std::vector<std::string> absent;
    // Parts that must be reached from their source with their standard
    // relationship and content types (kStandardTypes), whatever relationships
    // the damage took.
    std::vector<std::string> reached = {};
};

// The relationship a part must be reached by, from its source part, together with its content
// type. The test matches these three strings against one tab-separated line of the package tool's
// "reached" output.
struct StandardType {
    const char* source;
    const char* relationshipType;
    const char* contentType;
};

// Keyed by part name. The test looks up every name in a case's reached list with at(), so each
// such name must be a key here or the lookup throws. The strings are the standard Office Open XML
// and Office relationship and content type names.
const std::map<std::string, StandardType> kStandardTypes = {
    {"word/vbaProject.bin",
     {"word/document.xml", "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
      "application/vnd.ms-office.vbaProject"}},
    {"word/vbaData.xml",
     {"word/vbaProject.bin", "http://schemas.microsoft.com/office/2006/relationships/wordVbaData",
      "application/vnd.ms-word.vbaData+xml"}},
    {"word/styles.xml",
     {"word/document.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"}},
    {"word/numbering.xml",
     {"word/document.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"}},
    {"word/settings.xml",
     {"word/document.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"}},
    {"word/fontTable.xml",
     {"word/document.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml"}},
    {"word/theme/theme1.xml",
     {"word/document.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme",
      "application/vnd.openxmlformats-officedocument.theme+xml"}},
    {"word/webSettings.xml",
     {"word/document.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/webSettings",
      "application/vnd.openxmlformats-officedocument.wordprocessingml.webSettings+xml"}},
};

// What the macro project brings, and the parts that only their relationship
// types tie to the document.
const std::vector<std::string> kMacroProject = {"word/vbaProject.bin", "word/_rels/vbaProject.bin.rels",
                                                "word/vbaData.xml"};
// The same eight names as kStandardTypes' keys, so cases can pass it both as parts to carry and as
// parts to reach.
const std::vector<std::string> kByType = {"word/vbaProject.bin", "word/vbaData.xml",  "word/styles.xml",
                                          "word/numbering.xml",  "word/settings.xml", "word/fontTable.xml",
                                          "word/theme/theme1.xml", "word/webSettings.xml"};

// Fourteen parts that an intact generated package is expected to hold and the rebuild to carry
// over. Cases that lose some of them take those out with Without.
const std::vector<std::string> kReferenced = {
    "word/vbaProject.bin", "word/_rels/vbaProject.bin.rels", "word/vbaData.xml", "word/header1.xml",
    "word/footer1.xml",    "word/footnotes.xml",             "word/endnotes.xml", "word/comments.xml",
    "customXml/item1.xml", "customXml/itemProps1.xml",       "customXml/_rels/item1.xml.rels",
    "word/media/image1.png", "word/numbering.xml",           "word/styles.xml",
};

// Takes parts by value and erases every entry listed in gone, keeping the order of the rest. Names
// in gone that parts lacks change nothing.
std::vector<std::string> Without(std::vector<std::string> parts, std::initializer_list<const char*> gone)
{
    std::erase_if(parts, [&](const std::string& part) {
        return std::find(gone.begin(), gone.end(), part) != gone.end();
    });
    return parts;
}

// Where the document's relationships are lost, the parts reached only by relationship id are
// expected absent. Meanwhile, kByType is expected both carried and reached with standard types.
const DamageCase kCases[] = {
    {"intact", {}, kReferenced, {}},
    {"streamed, directory lost", {"--streamed", "--damage", "cut-directory", "--seed", "2"}, kReferenced, {}},
    {"last part cut short", {"--damage", "cut-and-truncate", "--seed", "3"}, kReferenced, {}},
    {"header, comments and a picture lost",
     {"--drop", "word/header1.xml", "--drop", "word/comments.xml", "--drop", "word/media/image1.png", "--seed", "4"},
     Without(kReferenced, {"word/header1.xml", "word/comments.xml", "word/media/image1.png"}),
     {"word/header1.xml", "word/comments.xml", "word/media/image1.png"}},
    {"macro project lost, its data kept", {"--drop", "word/vbaProject.bin", "--seed", "5"},
     Without(kReferenced, {"word/vbaProject.bin", "word/_rels/vbaProject.bin.rels", "word/vbaData.xml"}),
     {"word/vbaProject.bin", "word/_rels/vbaProject.bin.rels", "word/vbaData.xml"}},
    // The parts the body refers to by relationship id go with the
    // relationships; those a word processor finds by type come back.
    {"document relationships lost",
     {"--drop", "word/_rels/document.xml.rels", "--seed", "12"},
     kByType,
     {"word/header1.xml", "word/footnotes.xml", "customXml/item1.xml"},
     kByType},
    {"document relationships and content types lost",
     {"--drop", "word/_rels/document.xml.rels", "--drop", "[Content_Types].xml", "--seed", "6"},
     kByType,
     {"word/header1.xml", "customXml/item1.xml"},
     kByType},
    {"document and macro project relationships lost",
     {"--drop", "word/_rels/document.xml.rels", "--drop", "word/_rels/vbaProject.bin.rels", "--seed", "13"},
     kByType,
     {"word/header1.xml", "word/footer1.xml"},
     kByType},
    {"document relationships lost, the macro project cut short",
     {"--drop", "word/_rels/document.xml.rels", "--cut-in", "word/vbaProject.bin", "--seed", "14"},
     {"word/styles.xml"},
     kMacroProject},
    // Garbage over the end of a local header's name: the document's
    // relationships salvaged under a name no part may have.
    {"garbage over the document relationships' name",
     {"--garble-name", "word/_rels/document.xml.rels:01ff9c07fe", "--damage", "cut-directory", "--seed", "15"},
     kByType,
     {"word/header1.xml"},
     kByType},
    // Compressed data damaged inside the body: the salvaged body holds '?'
    // where text was lost, and may hold markup cut at any byte.
    {"garbage inside the body's data", {"--paragraphs", "1500", "--damage", "garble-body", "--seed", "10"}, kReferenced, {}},
    {"bits flipped in the body's data", {"--paragraphs", "1500", "--damage", "flip-body", "--seed", "11"}, kReferenced, {}},
    {"package relationships lost", {"--drop", "_rels/.rels", "--seed", "7"}, kReferenced, {}},
    {"cut inside the footnotes: they and every later part lost", {"--cut-in", "word/footnotes.xml", "--seed", "8"},
     {"word/vbaProject.bin", "word/styles.xml"},
     {"word/footnotes.xml", "word/endnotes.xml", "word/comments.xml", "word/header1.xml",
      "customXml/item1.xml", "word/_rels/vbaProject.bin.rels", "word/vbaData.xml"}},
    {"cut inside the styles", {"--cut-in", "word/styles.xml", "--seed", "9"},
     Without(kReferenced, {"word/numbering.xml", "customXml/item1.xml", "customXml/itemProps1.xml",
                           "customXml/_rels/item1.xml.rels"}),
     {"word/numbering.xml", "customXml/item1.xml"}},
};

// GoogleTest calls this to print a parameter, so failure output shows the case's name rather than
// the struct's bytes.
void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

class RebuiltPackageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(RebuiltPackageTest, NamesOnlyWhatItHoldsAndHoldsWhatItsRelationshipsReach)
{
    const DamageCase& c = GetParam();
    testing_support::RunningApplication app;
    testing_support::TempDir dir;
    std::vector<std::string> options = c.options;
    // Generates the damaged package from the case's options.
    testing_support::MakeDocm(dir / "Report.docm", options);
    // The same document undamaged, for its macro project's bytes.
    const auto seed = std::find(options.begin(), options.end(), "--seed");
    testing_support::MakeDocm(dir / "Intact.docm", {"--seed", seed == options.end() ? "1" : *(seed + 1)});
    // Unpacks the intact package so its parts' bytes can be compared with the rebuilt package's.
    ReadArchive(dir / "Intact.docm", dir / "intact");

    // RepairPackage returns 1 when it produced a package. The rebuilt package is then expected at
    // work/Rec_Docm/RepFile.docm.
    ASSERT_EQ(RepairPackage(dir / "Report.docm", dir / "work"), 1);
    const fs::path rebuilt = dir / "work" / "Rec_Docm" / "RepFile.docm";
    // The package tool gets the rebuilt package and the intact macro project, and must exit with
    // 0; its output goes into the failure message.
    const CommandResult checked = RunCommand(PackageTool() + " check " + Quoted(rebuilt) + " " +
                                             Quoted(dir / "intact" / "word" / "vbaProject.bin"));
    EXPECT_EQ(checked.exitCode, 0) << checked.output;

    // Unpacks the rebuilt package into read/ and gathers the entry names into a set for the
    // membership checks.
    const std::vector<std::string> names = ReadArchive(rebuilt, dir / "read");
    const std::set<std::string> held(names.begin(), names.end());
    for (const std::string& part : c.carried)
        EXPECT_TRUE(held.count(part)) << part << " was not carried over";
    for (const std::string& part : c.absent)
        EXPECT_FALSE(held.count(part)) << part << " is in the package";
    // For each part in reached, the tool lists what the source part reaches. The expected line is
    // the part, its relationship type and its content type, separated by tabs and ending with a
    // newline, and it must appear somewhere in that output.
    for (const std::string& part : c.reached) {
        const StandardType& expected = kStandardTypes.at(part);
        const CommandResult reached =
            RunCommand(PackageTool() + " reached " + Quoted(rebuilt) + " " + Quoted(expected.source));
        EXPECT_NE(reached.output.find(part + "\t" + expected.relationshipType + "\t" + expected.contentType + "\n"),
                  std::string::npos)
            << part << " is not reached from " << expected.source << " as it should be:\n" << reached.output;
        // Salvaged whole, it is the damaged package's own.
        EXPECT_EQ(testing_support::ReadFileBytes(dir / "read" / part), testing_support::ReadFileBytes(dir / "intact" / part))
            << part;
    }
}

// Each instance is named by passing its case name through TestName.
INSTANTIATE_TEST_SUITE_P(Damage, RebuiltPackageTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return TestName(info.param.name); });

} // namespace
