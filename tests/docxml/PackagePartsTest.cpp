#include "PackageRoad.h"

#include "docxml/FolderListing.h"
#include "docxml/PackageXml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using docxml_testing::WriteFile;

bool Present(const fs::path& path)
{
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

TEST(DeleteFolderTest, DeletesTheWholeTreeButNeverFollowsALinkOutOfIt)
{
    testing_support::TempDir dir;
    const fs::path folder = dir / "work";
    WriteFile(folder / "a.xml", "a");
    WriteFile(folder / "word" / "media" / "image1.png", "png");
    WriteFile(folder / "word" / "theme" / "theme1.xml", "theme");
    fs::create_directories(folder / "empty" / "deeper");
    WriteFile(dir / "outside" / "keep.txt", "keep");
    fs::create_directory_symlink(dir / "outside", folder / "word" / "linked-folder");
    fs::create_symlink(dir / "outside" / "keep.txt", folder / "linked-file");
    fs::create_symlink(dir / "nowhere", folder / "dangling");

    EXPECT_EQ(DocumentXml::DeleteFolder(folder), 1);
    EXPECT_FALSE(Present(folder));
    EXPECT_EQ(testing_support::ReadFileBytes(dir / "outside" / "keep.txt"), "keep");
}

TEST(DeleteFolderTest, ALinkGivenAsTheFolderIsRemovedItselfWithOrWithoutATrailingSlash)
{
    for (const char* suffix : {"", "/"}) {
        testing_support::TempDir dir;
        WriteFile(dir / "target" / "keep.txt", "keep");
        fs::create_directory_symlink(dir / "target", dir / "link");
        EXPECT_EQ(DocumentXml::DeleteFolder((dir / "link").string() + suffix), 1) << suffix;
        EXPECT_FALSE(Present(dir / "link"));
        EXPECT_EQ(testing_support::ReadFileBytes(dir / "target" / "keep.txt"), "keep");
    }
}

TEST(DeleteFolderTest, ReportsFailureForNothingToDelete)
{
    testing_support::TempDir dir;
    EXPECT_EQ(DocumentXml::DeleteFolder(dir / "missing"), 0);
    EXPECT_EQ(DocumentXml::DeleteFolder(""), 0);
}

TEST(DeleteFolderTest, DeletesATreeDeeperThanAPathCanName)
{
    // Deeper than a process may hold folders open at once, and than a full
    // path may be long.
    testing_support::TempDir dir;
    const fs::path folder = dir / "deep";
    fs::create_directory(folder);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < 2500 && fd >= 0; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
    }
    ASSERT_GE(fd, 0);
    const int leaf = ::openat(fd, "leaf.txt", O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(leaf, 0);
    ::close(leaf);
    ::close(fd);

    EXPECT_EQ(DocumentXml::DeleteFolder(folder), 1);
    EXPECT_FALSE(Present(folder));
}

TEST(MovePartTest, ReplacesTheDestinationWholeOrLeavesItWhenThereIsNoSource)
{
    testing_support::TempDir dir;
    // A folder replaces a folder, not merged with it.
    WriteFile(dir / "from" / "_rels" / ".rels", "damaged rels");
    WriteFile(dir / "to" / "_rels" / ".rels", "template rels");
    WriteFile(dir / "to" / "_rels" / "extra.rels", "template only");
    DocumentXml::MovePart(dir / "from" / "_rels", dir / "to" / "_rels");
    EXPECT_FALSE(Present(dir / "from" / "_rels"));
    EXPECT_EQ(testing_support::ReadFileBytes(dir / "to" / "_rels" / ".rels"), "damaged rels");
    EXPECT_FALSE(Present(dir / "to" / "_rels" / "extra.rels"));

    // A file replaces a file.
    WriteFile(dir / "from" / "styles.xml", "damaged styles");
    WriteFile(dir / "to" / "styles.xml", "template styles");
    DocumentXml::MovePart(dir / "from" / "styles.xml", dir / "to" / "styles.xml");
    EXPECT_EQ(testing_support::ReadFileBytes(dir / "to" / "styles.xml"), "damaged styles");

    // No source: the destination stays.
    WriteFile(dir / "to" / "numbering.xml", "template numbering");
    DocumentXml::MovePart(dir / "from" / "numbering.xml", dir / "to" / "numbering.xml");
    EXPECT_EQ(testing_support::ReadFileBytes(dir / "to" / "numbering.xml"), "template numbering");

    // A link is not a part.
    WriteFile(dir / "secret.txt", "secret");
    fs::create_symlink(dir / "secret.txt", dir / "from" / "fontTable.xml");
    WriteFile(dir / "to" / "fontTable.xml", "template fonts");
    DocumentXml::MovePart(dir / "from" / "fontTable.xml", dir / "to" / "fontTable.xml");
    EXPECT_EQ(testing_support::ReadFileBytes(dir / "to" / "fontTable.xml"), "template fonts");
    EXPECT_FALSE(fs::is_symlink(dir / "to" / "fontTable.xml"));
}

const std::string kTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string kWordNs = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

std::string XmlPart(const std::string& element)
{
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\r\n<w:" + element + " " + kWordNs + "/>";
}

// A relationship file: {id, type (after the usual prefix), target}, an
// "http" target being external.
std::string RelationshipFile(std::initializer_list<std::array<std::string, 3>> relationships)
{
    std::string file = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& [id, type, target] : relationships) {
        file += "<Relationship Id=\"" + id + "\" Type=\"" + (type.find(':') == std::string::npos ? kTypes : "") +
                type + "\" Target=\"" + target + "\"" +
                (target.starts_with("http") ? " TargetMode=\"External\"" : "") + "/>";
    }
    return file + "</Relationships>";
}

std::set<std::string> IdsOf(const fs::path& file)
{
    std::set<std::string> ids;
    for (const docxml::Relationship& relationship :
         docxml::ReadRelationships(testing_support::ReadFileBytes(file)).items)
        ids.insert(relationship.id);
    return ids;
}

std::set<std::string> FilesBelow(const fs::path& folder)
{
    const std::vector<std::string> files = docxml::ListFiles(folder);
    return std::set<std::string>(files.begin(), files.end());
}

// The template folder zipped, as the job does, and checked by the
// independent reader.
void ExpectWholePackage(docxml_testing::RebuildFolders& folders, const fs::path& macroProject = {})
{
    ASSERT_EQ(DocumentXml::ZipFolder(folders.dir / "RepFile.docm", folders.templateFolder), 1);
    std::string command = docxml_testing::PackageTool() + " check " + docxml_testing::Quoted(folders.dir / "RepFile.docm");
    if (!macroProject.empty()) {
        command += ' ';
        command += docxml_testing::Quoted(macroProject);
    }
    const docxml_testing::CommandResult checked = docxml_testing::RunCommand(command);
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
}

TEST(PackageCompletionTest, CarriesWhatTheRelationshipsReachAndDropsEveryRelationshipThatCannotStay)
{
    testing_support::RunningApplication app;
    docxml_testing::RebuildFolders folders;
    const fs::path& damaged = folders.damaged;
    folders.WriteDamagedDocument(docxml_testing::Document(
        R"(<w:p w:rsidR="1"><w:pPr><w:sectPr><w:headerReference w:type="default" r:id="rIdHeader"/>)"
        R"(<w:footerReference w:type="default" r:id="rIdFooter"/></w:sectPr></w:pPr>)"
        R"(<w:hyperlink r:id="rIdLink"><w:r><w:t>kept link</w:t></w:r></w:hyperlink>)"
        R"(<w:hyperlink r:id="rIdEscape"><w:r><w:t>lost link</w:t></w:r></w:hyperlink>)"
        R"(<w:r><w:footnoteReference w:id="1"/><w:commentReference w:id="0"/></w:r></w:p>)"));
    // The relationships as the damaged package holds them, good and bad.
    docxml_testing::WriteFile(damaged / "_rels" / ".rels",
                              RelationshipFile({{"rId1", "officeDocument", "word/document.xml"},
                                                {"rId2", "extended-properties", "docProps/app.xml"},
                                                {"rId3", "metadata/core-properties", "docProps/core.xml"}}));
    docxml_testing::WriteFile(
        damaged / "word" / "_rels" / "document.xml.rels",
        RelationshipFile({{"rIdStyles", "styles", "styles.xml"},               // the template's
                          {"rIdHeader", "header", "header1.xml"},              // salvaged
                          {"rIdFooter", "footer", "footer1.xml"},              // lost
                          {"rIdCut", "header", "header2.xml"},                 // salvaged cut short
                          {"rIdPic", "image", "media/image1.png"},             // moved with word/media
                          {"rIdVba", "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
                           "vbaProject.bin"},
                          {"rIdCustom", "customXml", "../customXml/item1.xml"}, // carried with its own
                          {"rIdLink", "hyperlink", "https://example.org/"},
                          {"rIdEscape", "image", "../../outside.png"},
                          {"rIdRoot", "image", "/../outside.png"},
                          {"rIdScheme", "image", "file:///etc/passwd"},
                          {"rIdBackslash", "image", "..\\..\\outside.png"},
                          {"rIdLinked", "image", "media/linked.png"},
                          {"rIdRels", "image", "_rels/document.xml.rels"},
                          {"rIdNotes", "footnotes", "footnotes.xml"},
                          {"rIdStyles", "settings", "settings.xml"}})); // a repeated id
    docxml_testing::WriteFile(damaged / "word" / "_rels" / "vbaProject.bin.rels",
                              RelationshipFile({{"rId1", "http://schemas.microsoft.com/office/2006/relationships/"
                                                         "wordVbaData",
                                                 "vbaData.xml"}}));
    docxml_testing::WriteFile(damaged / "word" / "_rels" / "orphan.xml.rels",
                              RelationshipFile({{"rId1", "image", "media/image1.png"}}));
    docxml_testing::WriteFile(damaged / "customXml" / "_rels" / "item1.xml.rels",
                              RelationshipFile({{"rId1", "customXmlProps", "itemProps1.xml"}}));
    docxml_testing::WriteFile(damaged / "docProps" / "app.xml",
                              R"(<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/)"
                              R"(extended-properties"/>)");
    docxml_testing::WriteFile(damaged / "word" / "header1.xml", XmlPart("hdr"));
    docxml_testing::WriteFile(damaged / "word" / "header2.xml", XmlPart("hdr").substr(0, 80));
    docxml_testing::WriteFile(damaged / "word" / "vbaData.xml", XmlPart("vbaSuppData"));
    docxml_testing::WriteFile(damaged / "customXml" / "item1.xml", "<b:Sources xmlns:b=\"urn:b\"/>");
    docxml_testing::WriteFile(damaged / "customXml" / "itemProps1.xml", "<ds:item xmlns:ds=\"urn:ds\"/>");
    docxml_testing::WriteFile(damaged / "customXml" / "item9.xml", "<unreferenced/>");
    docxml_testing::WriteFile(damaged / "word" / "media" / "image1.png", "\x89PNG picture");
    std::string macroProject("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    for (int i = 0; i < 4096; ++i)
        macroProject += static_cast<char>(i * 7919 % 251);
    docxml_testing::WriteFile(damaged / "word" / "vbaProject.bin", macroProject);
    testing_support::WriteFileBytes(folders.dir / "macro.bin", macroProject);
    // Outside the package, and a link that leads there.
    testing_support::WriteFileBytes(folders.dir / "outside.png", "outside");
    fs::create_symlink(folders.dir / "outside.png", damaged / "word" / "media" / "linked.png");

    folders.ScanDamaged();
    ASSERT_EQ(folders.Rebuild(), 1);

    EXPECT_EQ(FilesBelow(folders.templateFolder),
              (std::set<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "word/document.xml",
                                     "word/_rels/document.xml.rels", "word/_rels/vbaProject.bin.rels",
                                     "word/header1.xml", "word/media/image1.png", "word/vbaProject.bin",
                                     "word/vbaData.xml", "customXml/item1.xml", "customXml/itemProps1.xml",
                                     "customXml/_rels/item1.xml.rels", "word/styles.xml", "word/settings.xml",
                                     "word/fontTable.xml", "word/webSettings.xml", "word/theme/theme1.xml"}));
    EXPECT_EQ(IdsOf(folders.templateFolder / "_rels" / ".rels"), (std::set<std::string>{"rId1", "rId2"}));
    EXPECT_EQ(IdsOf(folders.templateFolder / "word" / "_rels" / "document.xml.rels"),
              (std::set<std::string>{"rIdStyles", "rIdHeader", "rIdPic", "rIdVba", "rIdCustom", "rIdLink"}));
    EXPECT_EQ(testing_support::ReadFileBytes(folders.templateFolder / "word" / "vbaProject.bin"), macroProject);
    EXPECT_EQ(testing_support::ReadFileBytes(folders.dir / "outside.png"), "outside");
    EXPECT_TRUE(fs::exists(damaged / "customXml" / "item9.xml"));

    // The document refers to nothing the package lacks.
    const std::string rebuilt = folders.Rebuilt();
    for (const char* kept : {R"(<w:headerReference w:type="default" r:id="rIdHeader"/>)", R"(r:id="rIdLink")",
                             "lost link"})
        EXPECT_NE(rebuilt.find(kept), std::string::npos) << kept;
    for (const char* gone : {"footerReference", "rIdEscape", "footnoteReference", "commentReference"})
        EXPECT_EQ(rebuilt.find(gone), std::string::npos) << gone;
    ExpectWholePackage(folders, folders.dir / "macro.bin");
}

TEST(PackageCompletionTest, ABrokenPartOfTheFixedSetLeavesTheTemplatesInPlace)
{
    testing_support::RunningApplication app;
    docxml_testing::RebuildFolders folders;
    folders.WriteDamagedDocument(docxml_testing::Document(R"(<w:p w:rsidR="1"><w:r><w:t>x</w:t></w:r></w:p>)"));
    const std::string templateSettings =
        testing_support::ReadFileBytes(folders.templateFolder / "word" / "settings.xml");
    const std::string cut = XmlPart("settings").substr(0, 70);
    docxml_testing::WriteFile(folders.damaged / "word" / "settings.xml", cut);
    docxml_testing::WriteFile(folders.damaged / "word" / "theme" / "theme1.xml", "<a:theme");

    folders.ScanDamaged();
    ASSERT_EQ(folders.Rebuild(), 1);
    EXPECT_EQ(testing_support::ReadFileBytes(folders.templateFolder / "word" / "settings.xml"), templateSettings);
    EXPECT_EQ(testing_support::ReadFileBytes(folders.damaged / "word" / "settings.xml"), cut);
    // A broken part inside a moved folder is left out, and so is its relationship.
    EXPECT_FALSE(fs::exists(folders.templateFolder / "word" / "theme" / "theme1.xml"));
    EXPECT_EQ(IdsOf(folders.templateFolder / "word" / "_rels" / "document.xml.rels"),
              (std::set<std::string>{"rId1", "rId2", "rId3", "rId4"}));
    ExpectWholePackage(folders);
}

TEST(PackageCompletionTest, RelationshipFilesTheMovedFoldersLackComeFromTheTemplateOrAreMadeAnew)
{
    testing_support::RunningApplication app;
    for (const bool templateHasThem : {true, false}) {
        SCOPED_TRACE(templateHasThem);
        docxml_testing::RebuildFolders folders;
        folders.WriteDamagedDocument(docxml_testing::Document(R"(<w:p w:rsidR="1"><w:r><w:t>x</w:t></w:r></w:p>)"));
        // Both relationship folders salvaged without the files that matter.
        docxml_testing::WriteFile(folders.damaged / "_rels" / "other.xml.rels", RelationshipFile({}));
        docxml_testing::WriteFile(folders.damaged / "word" / "_rels" / "vbaProject.bin.rels", RelationshipFile({}));
        if (!templateHasThem) {
            fs::remove(folders.templateFolder / "_rels" / ".rels");
            fs::remove(folders.templateFolder / "word" / "_rels" / "document.xml.rels");
        }

        folders.ScanDamaged();
        ASSERT_EQ(folders.Rebuild(), 1);
        const std::set<std::string> packageIds =
            templateHasThem ? std::set<std::string>{"rId1", "rId2", "rId3"} : std::set<std::string>{"rId1"};
        EXPECT_EQ(IdsOf(folders.templateFolder / "_rels" / ".rels"), packageIds);
        EXPECT_EQ(IdsOf(folders.templateFolder / "word" / "_rels" / "document.xml.rels").size(),
                  templateHasThem ? 5u : 0u);
        EXPECT_FALSE(fs::exists(folders.templateFolder / "_rels" / "other.xml.rels"));
        EXPECT_FALSE(fs::exists(folders.templateFolder / "word" / "_rels" / "vbaProject.bin.rels"));
        ExpectWholePackage(folders);
    }
}

} // namespace
