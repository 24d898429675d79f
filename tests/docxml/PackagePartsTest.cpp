/*
 * Tests, with GoogleTest, the folder and part helpers of DocumentXml, the compound-file check, and
 * the rebuilding of a damaged word-processing package into a template folder. The filesystem tests
 * build trees with links inside a TempDir, then look at what DeleteFolder and MovePart leave
 * behind. The package tests write a damaged package through RebuildFolders and call ScanDamaged
 * and then Rebuild. They read back the template folder, its relationship files and the rebuilt
 * document, then zip the folder and have the package tool check it or list what a source reaches.
 * Local helpers build relationship files, XML parts and a small compound file byte by byte.
 */
#include "PackageRoad.h"

#include "docxml/CompoundFile.h"
#include "docxml/FolderListing.h"
#include "docxml/PackageXml.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using docxml_testing::WriteFile;

// True for anything at the path, a link included. symlink_status looks at a link itself, so a
// dangling link counts as present. The error_code overload turns a missing path into not_found
// instead of throwing.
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
    // Three links inside the tree: one to a folder outside it, one to a file outside it, and one
    // to a path that does not exist. Present sees even the dangling one, so the check after the
    // delete covers all three.
    fs::create_directory_symlink(dir / "outside", folder / "word" / "linked-folder");
    fs::create_symlink(dir / "outside" / "keep.txt", folder / "linked-file");
    fs::create_symlink(dir / "nowhere", folder / "dangling");

    // 1 reports success. The tree being gone while keep.txt keeps its bytes shows that each link
    // was removed as a link and its target was left alone.
    EXPECT_EQ(DocumentXml::DeleteFolder(folder), 1);
    EXPECT_FALSE(Present(folder));
    EXPECT_EQ(testing_support::ReadFileBytes(dir / "outside" / "keep.txt"), "keep");
}

TEST(DeleteFolderTest, ALinkGivenAsTheFolderIsRemovedItselfWithOrWithoutATrailingSlash)
{
    // Each suffix gets a fresh TempDir. With the trailing slash, the path would resolve through
    // the link to the target folder. Even so, only the link may go, and the target's file must
    // stay.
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
    // 0 reports that nothing was deleted, both for a missing folder and for an empty path.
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
    // The chain is built with mkdirat and openat relative to the parent's descriptor, so no call
    // needs the full path. At 2500 levels of "d/", that path would run to about 5000 characters.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // The loop stops early if an openat fails. fd then holds -1, and the ASSERT_GE after the loop
    // reports it.
    for (int i = 0; i < 2500 && fd >= 0; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        // Only one folder descriptor is held at a time: the parent is closed as soon as the child
        // is open.
        const int child = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = child;
    }
    ASSERT_GE(fd, 0);
    // A file at the bottom gives the delete a non-folder to remove at the greatest depth.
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
    // MovePart takes the source and then the destination. Afterwards the source is gone and the
    // destination holds only what the source held, so extra.rels, which only the template had, is
    // dropped.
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
    // from has no numbering.xml, so the move has no source and must change nothing.
    DocumentXml::MovePart(dir / "from" / "numbering.xml", dir / "to" / "numbering.xml");
    EXPECT_EQ(testing_support::ReadFileBytes(dir / "to" / "numbering.xml"), "template numbering");

    // A link is not a part.
    WriteFile(dir / "secret.txt", "secret");
    // fontTable.xml in from is a link to a file outside. MovePart must neither move the link nor
    // copy what it leads to, so the template's file keeps its bytes and stays a regular file.
    fs::create_symlink(dir / "secret.txt", dir / "from" / "fontTable.xml");
    WriteFile(dir / "to" / "fontTable.xml", "template fonts");
    DocumentXml::MovePart(dir / "from" / "fontTable.xml", dir / "to" / "fontTable.xml");
    EXPECT_EQ(testing_support::ReadFileBytes(dir / "to" / "fontTable.xml"), "template fonts");
    EXPECT_FALSE(fs::is_symlink(dir / "to" / "fontTable.xml"));
}

// Prefix that RelationshipFile puts before any type without a ':'. The expected types below are
// built from it in the same way, e.g. kTypes + "styles".
const std::string kTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const std::string kWordNs = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";

std::string XmlPart(const std::string& element)
{
    // The XML declaration is 55 characters, and CRLF brings it to 57. The cuts used below
    // therefore land at known places: 60 ends just after "<w:", 70 keeps only the "x" of xmlns
    // after "<w:settings ", and 80 stops inside the namespace value of "<w:hdr ".
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)" "\r\n<w:" + element + " " + kWordNs + "/>";
}

// A relationship file: {id, type (after the usual prefix), target}, an
// "http" target being external.
std::string RelationshipFile(std::initializer_list<std::array<std::string, 3>> relationships)
{
    std::string file = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& [id, type, target] : relationships) {
        // A type containing ':' is taken as a full URI and kept as is; any other type gets kTypes
        // in front. A target starting with "http" is marked External, and that covers https
        // targets too.
        file += "<Relationship Id=\"" + id + "\" Type=\"" + (type.find(':') == std::string::npos ? kTypes : "") +
                type + "\" Target=\"" + target + "\"" +
                (target.starts_with("http") ? " TargetMode=\"External\"" : "") + "/>";
    }
    return file + "</Relationships>";
}

std::set<std::string> IdsOf(const fs::path& file)
{
    // Collects the Id of each relationship that ReadRelationships finds. Since this is a set, a
    // repeated id such as the second rIdStyles appears only once.
    std::set<std::string> ids;
    for (const docxml::Relationship& relationship :
         docxml::ReadRelationships(testing_support::ReadFileBytes(file)).items)
        ids.insert(relationship.id);
    return ids;
}

// The relationship types of a relationship file, by their last segment.
std::set<std::string> TypesOf(const fs::path& file)
{
    std::set<std::string> types;
    for (const docxml::Relationship& relationship :
         docxml::ReadRelationships(testing_support::ReadFileBytes(file)).items)
        types.insert(relationship.type.substr(relationship.type.rfind('/') + 1));
    return types;
}

std::set<std::string> FilesBelow(const fs::path& folder)
{
    // The expected sets spell these names as paths relative to the folder with '/' between
    // segments. Putting them in a set makes the comparison ignore order.
    const std::vector<std::string> files = docxml::ListFiles(folder);
    return std::set<std::string>(files.begin(), files.end());
}

void PutLe(std::string& bytes, std::size_t at, std::uint64_t value, int width)
{
    // Writes the low width bytes of value at position at, least significant first. The char cast
    // keeps the low 8 bits of each shift, so PutLe(b, 0x1A, 3, 2) writes 03 then 00. There is no
    // bounds check, so at + width must lie inside bytes.
    for (int k = 0; k < width; ++k)
        bytes[at + k] = static_cast<char>(value >> (8 * k));
}

// A macro project as word processors store it: a compound file (version 3,
// 512-byte sectors) of the header, the allocation table in sector 0, the
// directory in sector 1 (the root, a storage "VBA", its stream "dir"), and
// the stream's data from sector 2 on.
std::string CompoundFile(std::string_view data)
{
    // Allocation-table markers: a free sector, the end of a chain, and a sector that holds the
    // table itself.
    constexpr std::uint32_t kFree = 0xFFFFFFFF, kEnd = 0xFFFFFFFE, kTableSector = 0xFFFFFFFD;
    // The data is rounded up to whole sectors. 6000 bytes give (6000 + 511) / 512 = 12 sectors.
    // The header, table and directory add three more, making 512 * 15 = 7680 bytes, as the macro
    // test asserts.
    const std::size_t dataSectors = (data.size() + 511) / 512;
    std::string file(512 * (3 + dataSectors), '\0');
    // The eight-byte signature a compound file opens with. The rest of the header stays zero
    // unless set below.
    file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    PutLe(file, 0x18, 0x3E, 2);
    PutLe(file, 0x1A, 3, 2);
    PutLe(file, 0x1C, 0xFFFE, 2);
    // 0x1E holds the sector shift: 2^9 gives 512-byte sectors. The test that writes 10 here
    // expects the file to be refused.
    PutLe(file, 0x1E, 9, 2);
    PutLe(file, 0x20, 6, 2);
    PutLe(file, 0x2C, 1, 4);    // one allocation-table sector
    PutLe(file, 0x30, 1, 4);    // the directory in sector 1
    PutLe(file, 0x38, 4096, 4);
    PutLe(file, 0x3C, kEnd, 4); // no mini stream
    PutLe(file, 0x44, kEnd, 4); // no further table list
    PutLe(file, 0x4C, 0, 4);    // the table in sector 0
    // The header's list of table sectors has 109 slots, from 0x4C up to 0x4C + 4 * 109 = 512, the
    // header's end. Only the first slot is used.
    for (std::size_t k = 1; k < 109; ++k)
        PutLe(file, 0x4C + 4 * k, kFree, 4);
    // Sector 0 is the table, holding 512 / 4 = 128 entries. Each entry names the next sector of
    // its chain: the table marks itself, the one-sector directory ends at once, and the data runs
    // from sector 2 to 1 + dataSectors. With 12 data sectors, sectors 2 through 12 point on and 13
    // ends the chain. Entries past the file are free.
    for (std::size_t sector = 0; sector < 128; ++sector) {
        const std::uint32_t next = sector == 0                   ? kTableSector
                                   : sector == 1                 ? kEnd
                                   : sector < 1 + dataSectors    ? static_cast<std::uint32_t>(sector + 1)
                                   : sector == 1 + dataSectors   ? kEnd
                                                                 : kFree;
        PutLe(file, 512 + 4 * sector, next, 4);
    }
    // Writes directory entry index at 1024 + 128 * index, so four entries fill sector 1. The name
    // is stored as two-byte little-endian units, and its byte length counts a two-byte terminator,
    // so "Root Entry" gives 2 * 11 = 22. Both sibling fields are free, the caller gives kind and
    // child, and start and size locate the entry's stream.
    const auto entry = [&](std::size_t index, std::u16string_view name, int kind, std::uint32_t child,
                           std::uint32_t start, std::uint64_t size) {
        const std::size_t at = 1024 + 128 * index;
        for (std::size_t k = 0; k < name.size(); ++k)
            PutLe(file, at + 2 * k, name[k], 2);
        PutLe(file, at + 64, 2 * (name.size() + 1), 2);
        file[at + 66] = static_cast<char>(kind);
        file[at + 67] = 1; // black
        PutLe(file, at + 68, kFree, 4);
        PutLe(file, at + 72, kFree, 4);
        PutLe(file, at + 76, child, 4);
        PutLe(file, at + 116, start, 4);
        PutLe(file, at + 120, size, 8);
    };
    // The root's child is entry 1, "VBA", whose child is entry 2, the stream "dir". That stream
    // starts at sector 2 and is data.size() bytes long. The root and the storage have no stream,
    // so their start is kEnd and their size 0.
    entry(0, u"Root Entry", 5, 1, kEnd, 0);
    entry(1, u"VBA", 1, 2, kEnd, 0);
    entry(2, u"dir", 2, kFree, 2, data.size());
    // Entry 3, the last slot of the directory sector, is unused, but its sibling and child fields
    // are still marked free.
    PutLe(file, 1024 + 3 * 128 + 68, kFree, 4);
    PutLe(file, 1024 + 3 * 128 + 72, kFree, 4);
    PutLe(file, 1024 + 3 * 128 + 76, kFree, 4);
    // The stream goes in at sector 2. Sector n starts after the 512-byte header, so sector 2 is at
    // 512 * (1 + 2) = 1536.
    file.replace(1536, data.size(), data);
    return file;
}

std::string MacroProject(int seed)
{
    std::string data;
    // 6000 bytes of (i * 7919 + seed) % 251. Different seeds give different projects of the same
    // size and layout, and one seed always gives the same bytes.
    for (int i = 0; i < 6000; ++i)
        data += static_cast<char>((i * 7919 + seed) % 251);
    return CompoundFile(data);
}

TEST(MacroProjectTest, OnlyAWholeCompoundFileCountsAsSalvaged)
{
    testing_support::TempDir dir;
    const std::string whole = MacroProject(1);
    ASSERT_EQ(whole.size(), 512u * 15);
    // Applies one damage to a copy of the whole file, writes it over the same path, and asks
    // IsWholeCompoundFile about it.
    const auto whole_after = [&](const std::function<void(std::string&)>& damage) {
        std::string bytes = whole;
        damage(bytes);
        testing_support::WriteFileBytes(dir / "vbaProject.bin", bytes);
        return docxml::IsWholeCompoundFile(dir / "vbaProject.bin");
    };
    // The undamaged file counts as whole. In the cuts below, 8 keeps only the signature, 511 is
    // one byte short of the header, 1000 lands in the table, 1536 keeps no data, 7168 = 512 * 14
    // drops the last sector, and 7679 drops its last byte.
    EXPECT_TRUE(whole_after([](std::string&) {}));
    // Cut anywhere: in the header, the table, the directory, at a sector's
    // end and inside the last one.
    for (const std::size_t length : {0, 8, 511, 512, 1000, 1536, 4096, 7168, 7679})
        EXPECT_FALSE(whole_after([&](std::string& b) { b.resize(length); })) << length;
    // Each overwrite breaks one field the check must rely on. The file holds sectors 0 through 13,
    // so 40, 77 and 90 point past its end. Entry 100 marks as used a sector the file lacks, and
    // 200 table sectors could never fit in 7680 bytes.
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
    } overwritten[] = {
        {"signature", [](std::string& b) { b[3] = 'X'; }},
        {"byte order", [](std::string& b) { PutLe(b, 0x1C, 0xFEFF, 2); }},
        {"sector size", [](std::string& b) { PutLe(b, 0x1E, 10, 2); }},
        {"no table", [](std::string& b) { PutLe(b, 0x2C, 0, 4); }},
        {"more table sectors than the file holds", [](std::string& b) { PutLe(b, 0x2C, 200, 4); }},
        {"the table beyond the end", [](std::string& b) { PutLe(b, 0x4C, 40, 4); }},
        {"a chain leading beyond the end", [](std::string& b) { PutLe(b, 512 + 4 * 5, 90, 4); }},
        {"a sector in use beyond the end", [](std::string& b) { PutLe(b, 512 + 4 * 100, 0xFFFFFFFE, 4); }},
        {"the directory beyond the end", [](std::string& b) { PutLe(b, 0x30, 77, 4); }},
    };
    // Byte 3000, flipped after this loop, lies in the dir stream, which starts at 1536. Flipping
    // it changes data but no structure, so the file still counts as whole.
    for (const auto& c : overwritten)
        EXPECT_FALSE(whole_after(c.damage)) << c.what;
    // Damage inside a stream's data leaves the structure whole.
    EXPECT_TRUE(whole_after([](std::string& b) { b[3000] ^= 0x55; }));
    // Never through a link.
    testing_support::WriteFileBytes(dir / "real.bin", whole);
    // link.bin leads to a whole file, yet the check must refuse it because the path is a link.
    fs::create_symlink(dir / "real.bin", dir / "link.bin");
    EXPECT_FALSE(docxml::IsWholeCompoundFile(dir / "link.bin"));
}

// The template folder zipped, as the job does, and checked by the
// independent reader.
void ExpectWholePackage(docxml_testing::RebuildFolders& folders, const fs::path& macroProject = {})
{
    // ZipFolder returns 1 on success. The package tool's check then runs on the zip, with the
    // macro project's path as a second argument when one is given, and its output is shown if it
    // exits nonzero.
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
    // The document refers by r:id to a header, a footer, a hyperlink that is kept and one that is
    // lost. It also holds a footnote reference and a comment reference, and the package has no
    // part for either.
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
    // The targets from rIdEscape through rIdBackslash lie outside the package, rIdLinked points at
    // a link, rIdRels at a relationship file, and rIdNotes at a part never written. The second
    // rIdStyles repeats an id. None of these appear in the expected result.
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
    // Relationship files for the macro project, which exists, and for orphan.xml, which does not.
    // Only the first is among the expected files.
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
    // header2.xml is cut to 80 characters, inside its element's namespace value, so it is not
    // whole and rIdCut must go.
    docxml_testing::WriteFile(damaged / "word" / "header2.xml", XmlPart("hdr").substr(0, 80));
    docxml_testing::WriteFile(damaged / "word" / "vbaData.xml", XmlPart("vbaSuppData"));
    docxml_testing::WriteFile(damaged / "customXml" / "item1.xml", "<b:Sources xmlns:b=\"urn:b\"/>");
    docxml_testing::WriteFile(damaged / "customXml" / "itemProps1.xml", "<ds:item xmlns:ds=\"urn:ds\"/>");
    // No relationship names item9.xml. It is expected missing from the template yet still present
    // in the damaged folder.
    docxml_testing::WriteFile(damaged / "customXml" / "item9.xml", "<unreferenced/>");
    docxml_testing::WriteFile(damaged / "word" / "media" / "image1.png", "\x89PNG picture");
    const std::string macroProject = MacroProject(1);
    docxml_testing::WriteFile(damaged / "word" / "vbaProject.bin", macroProject);
    // A copy of the macro project outside the package, handed to the package tool's check.
    testing_support::WriteFileBytes(folders.dir / "macro.bin", macroProject);
    // Outside the package, and a link that leads there.
    testing_support::WriteFileBytes(folders.dir / "outside.png", "outside");
    // A link inside word/media that leads out to outside.png; rIdLinked names it.
    fs::create_symlink(folders.dir / "outside.png", damaged / "word" / "media" / "linked.png");

    folders.ScanDamaged();
    // ScanDamaged must run before Rebuild, and Rebuild returns 1 on success.
    ASSERT_EQ(folders.Rebuild(), 1);

    // Nothing is kept for the footer, the cut header, footnotes, orphan.xml.rels or item9.xml.
    // docProps/core.xml is absent too, which is why rId3, the root relationship to it, is expected
    // to go.
    EXPECT_EQ(FilesBelow(folders.templateFolder),
              (std::set<std::string>{"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "word/document.xml",
                                     "word/_rels/document.xml.rels", "word/_rels/vbaProject.bin.rels",
                                     "word/header1.xml", "word/media/image1.png", "word/vbaProject.bin",
                                     "word/vbaData.xml", "customXml/item1.xml", "customXml/itemProps1.xml",
                                     "customXml/_rels/item1.xml.rels", "word/styles.xml", "word/settings.xml",
                                     "word/fontTable.xml", "word/webSettings.xml", "word/theme/theme1.xml"}));
    EXPECT_EQ(IdsOf(folders.templateFolder / "_rels" / ".rels"), (std::set<std::string>{"rId1", "rId2"}));
    // The template's settings, web settings, font table and theme, which the
    // damaged relationships leave out, are tied to the document by type.
    EXPECT_EQ(IdsOf(folders.templateFolder / "word" / "_rels" / "document.xml.rels"),
              (std::set<std::string>{"rIdStyles", "rIdHeader", "rIdPic", "rIdVba", "rIdCustom", "rIdLink", "rId1",
                                     "rId2", "rId3", "rId4"}));
    // Ten types: the six kept damaged relationships give styles, header, image, vbaProject,
    // customXml and hyperlink, and rId1 to rId4 give the four template parts.
    EXPECT_EQ(TypesOf(folders.templateFolder / "word" / "_rels" / "document.xml.rels"),
              (std::set<std::string>{"styles", "header", "image", "vbaProject", "customXml", "hyperlink", "settings",
                                     "webSettings", "fontTable", "theme"}));
    // The carried macro project must match the salvaged bytes exactly.
    EXPECT_EQ(testing_support::ReadFileBytes(folders.templateFolder / "word" / "vbaProject.bin"), macroProject);
    EXPECT_EQ(testing_support::ReadFileBytes(folders.dir / "outside.png"), "outside");
    EXPECT_TRUE(fs::exists(damaged / "customXml" / "item9.xml"));

    // The document refers to nothing the package lacks.
    const std::string rebuilt = folders.Rebuilt();
    // The hyperlink whose relationship was dropped loses its r:id but keeps its text "lost link".
    // The footer, footnote and comment references, whose parts are missing, are removed entirely.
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
    // 70 characters end one character into xmlns after "<w:settings ", so the damaged settings are
    // not whole and the template's stay. The theme is cut as well.
    const std::string cut = XmlPart("settings").substr(0, 70);
    docxml_testing::WriteFile(folders.damaged / "word" / "settings.xml", cut);
    docxml_testing::WriteFile(folders.damaged / "word" / "theme" / "theme1.xml", "<a:theme");

    folders.ScanDamaged();
    ASSERT_EQ(folders.Rebuild(), 1);
    EXPECT_EQ(testing_support::ReadFileBytes(folders.templateFolder / "word" / "settings.xml"), templateSettings);
    // The damaged copy stays as it was: the rebuild reads it but does not change it.
    EXPECT_EQ(testing_support::ReadFileBytes(folders.damaged / "word" / "settings.xml"), cut);
    // A broken part inside a moved folder is left out, and so is its relationship.
    EXPECT_FALSE(fs::exists(folders.templateFolder / "word" / "theme" / "theme1.xml"));
    // Four ids, all new, because the damaged package has no document relationships. With
    // theme1.xml gone, its relationship is not among them.
    EXPECT_EQ(IdsOf(folders.templateFolder / "word" / "_rels" / "document.xml.rels"),
              (std::set<std::string>{"rId1", "rId2", "rId3", "rId4"}));
    ExpectWholePackage(folders);
}

TEST(PackageCompletionTest, RelationshipFilesTheMovedFoldersLackComeFromTheTemplateOrAreMadeAnew)
{
    testing_support::RunningApplication app;
    // Runs once with the template's own relationship files and once with them removed. The outcome
    // must be the same both times.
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
        // Made anew, they tie the parts the package holds by their types.
        EXPECT_EQ(TypesOf(folders.templateFolder / "_rels" / ".rels"),
                  (std::set<std::string>{"officeDocument", "core-properties", "extended-properties"}));
        EXPECT_EQ(TypesOf(folders.templateFolder / "word" / "_rels" / "document.xml.rels"),
                  (std::set<std::string>{"styles", "settings", "webSettings", "fontTable", "theme"}));
        // Relationship files of absent parts are not carried into the template.
        EXPECT_FALSE(fs::exists(folders.templateFolder / "_rels" / "other.xml.rels"));
        EXPECT_FALSE(fs::exists(folders.templateFolder / "word" / "_rels" / "vbaProject.bin.rels"));
        ExpectWholePackage(folders);
    }
}

// The parts a source reaches in the zipped package, as the independent
// reader sees them: part -> "relationship type\tcontent type".
std::map<std::string, std::string> ReachedFrom(docxml_testing::RebuildFolders& folders, const std::string& source)
{
    // Runs the package tool's reached command on RepFile.docm, so ExpectWholePackage must have
    // zipped it first.
    const docxml_testing::CommandResult reached =
        docxml_testing::RunCommand(docxml_testing::PackageTool() + " reached " +
                                   docxml_testing::Quoted(folders.dir / "RepFile.docm") + " " +
                                   docxml_testing::Quoted(source));
    EXPECT_EQ(reached.exitCode, 0) << reached.output;
    std::map<std::string, std::string> parts;
    std::size_t start = 0;
    // Splits the output into lines. find gives npos for a last line without '\n', and min turns
    // that into the end. Each line is "part\ttypes"; lines without a tab are skipped, and a
    // repeated part keeps its last value. After the last line, start = end + 1 passes the end and
    // stops the loop.
    while (start < reached.output.size()) {
        const std::size_t end = std::min(reached.output.find('\n', start), reached.output.size());
        const std::string line = reached.output.substr(start, end - start);
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            parts[line.substr(0, tab)] = line.substr(tab + 1);
        start = end + 1;
    }
    return parts;
}

// Full type URIs, which RelationshipFile keeps as they are because they contain ':', and content
// types as the package tool reports them. kWordprocessing is completed by the part's kind, e.g.
// "styles+xml".
const std::string kVbaType = "http://schemas.microsoft.com/office/2006/relationships/vbaProject";
const std::string kVbaDataType = "http://schemas.microsoft.com/office/2006/relationships/wordVbaData";
const std::string kVbaContent = "application/vnd.ms-office.vbaProject";
const std::string kWordprocessing = "application/vnd.openxmlformats-officedocument.wordprocessingml.";

// The damaged package of a macro-enabled document: its macro project with
// the macro project's relationships and data, styles and numbering; the
// document's relationships as each case leaves them.
void WriteSalvagedParts(const fs::path& damaged, const std::string& macroProject)
{
    // No document relationships are written here, so unless a case writes some, the document's
    // relationships are lost.
    docxml_testing::WriteFile(damaged / "word" / "vbaProject.bin", macroProject);
    docxml_testing::WriteFile(damaged / "word" / "_rels" / "vbaProject.bin.rels",
                              RelationshipFile({{"rId1", kVbaDataType, "vbaData.xml"}}));
    docxml_testing::WriteFile(damaged / "word" / "vbaData.xml", XmlPart("vbaSuppData"));
    docxml_testing::WriteFile(damaged / "word" / "styles.xml", XmlPart("styles"));
    docxml_testing::WriteFile(damaged / "word" / "numbering.xml", XmlPart("numbering"));
}

TEST(PackageCompletionTest, WhereRelationshipsWereLostTheSalvagedMacroProjectAndStylesAreTiedByType)
{
    testing_support::RunningApplication app;
    const std::string macroProject = MacroProject(7);
    // Each case damages, further, the package WriteSalvagedParts wrote. fromDocument lists parts
    // that must be reached with exactly these types; other reached parts are allowed.
    const struct {
        const char* name;
        std::function<void(const fs::path& damaged)> damage;
        // Parts the document reaches, with their relationship and content types.
        std::map<std::string, std::string> fromDocument;
        bool macroData;      // the macro project reaches its data
        bool salvagedStyles; // the salvaged styles replaced the template's
    } cases[] = {
        {"document relationships lost",
         [](const fs::path&) {},
         {{"word/vbaProject.bin", kVbaType + "\t" + kVbaContent},
          {"word/styles.xml", kTypes + "styles\t" + kWordprocessing + "styles+xml"},
          {"word/numbering.xml", kTypes + "numbering\t" + kWordprocessing + "numbering+xml"},
          {"word/settings.xml", kTypes + "settings\t" + kWordprocessing + "settings+xml"},
          {"word/fontTable.xml", kTypes + "fontTable\t" + kWordprocessing + "fontTable+xml"},
          {"word/webSettings.xml", kTypes + "webSettings\t" + kWordprocessing + "webSettings+xml"},
          {"word/theme/theme1.xml", kTypes + "theme\tapplication/vnd.openxmlformats-officedocument.theme+xml"}},
         true, true},
        {"the macro project's relationships lost too",
         [](const fs::path& damaged) { fs::remove(damaged / "word" / "_rels" / "vbaProject.bin.rels"); },
         {{"word/vbaProject.bin", kVbaType + "\t" + kVbaContent}},
         true, true},
        {"document relationships cut short before the macro project",
         [](const fs::path& damaged) {
             // The file is cut right after "rId9", inside that Id's quotes. The styles and
             // hyperlink relationships stay whole, the macro project's is lost, and the macro
             // project must still be reached, tied by its type.
             const std::string whole = RelationshipFile({{"rIdStyles", "styles", "styles.xml"},
                                                         {"rIdLink", "hyperlink", "https://example.org/"},
                                                         {"rId9", kVbaType, "vbaProject.bin"}});
             docxml_testing::WriteFile(damaged / "word" / "_rels" / "document.xml.rels",
                                       whole.substr(0, whole.find("rId9") + 4));
         },
         {{"word/vbaProject.bin", kVbaType + "\t" + kVbaContent},
          {"word/styles.xml", kTypes + "styles\t" + kWordprocessing + "styles+xml"}},
         true, true},
        // A cut macro project would make the document unreadable: it and what
        // it brings stay out.
        {"document relationships lost, the macro project cut short",
         [&](const fs::path& damaged) {
             // 7680 - 700 = 6980 bytes, which ends inside sector 13, so the project is no whole
             // compound file.
             docxml_testing::WriteFile(damaged / "word" / "vbaProject.bin",
                                       macroProject.substr(0, macroProject.size() - 700));
         },
         {{"word/styles.xml", kTypes + "styles\t" + kWordprocessing + "styles+xml"}},
         false, true},
        // Broken styles: the template's stand in, tied by type.
        {"document relationships lost, the styles cut short",
         [](const fs::path& damaged) {
             // 60 characters keep the declaration, CRLF and "<w:", but no element name.
             docxml_testing::WriteFile(damaged / "word" / "styles.xml", XmlPart("styles").substr(0, 60));
         },
         {{"word/styles.xml", kTypes + "styles\t" + kWordprocessing + "styles+xml"},
          {"word/vbaProject.bin", kVbaType + "\t" + kVbaContent}},
         true, false},
    };
    // Each case gets fresh folders, so no case sees what an earlier one rebuilt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        docxml_testing::RebuildFolders folders;
        // A picture and a hyperlink whose relationships were lost: the ids they
        // name must not come to name an attached part.
        folders.WriteDamagedDocument(docxml_testing::Document(
            R"(<w:p w:rsidR="1"><w:hyperlink r:id="rId1"><w:r><w:t>link</w:t></w:r></w:hyperlink>)"
            R"(<w:hyperlink r:id="rIdLink"><w:r><w:t>kept</w:t></w:r></w:hyperlink>)"
            R"(<w:r><w:t xml:space="preserve"> and </w:t></w:r><w:hyperlink r:id="rId2"><w:r><w:t>more)"
            R"(</w:t></w:r></w:hyperlink></w:p>)"));
        WriteSalvagedParts(folders.damaged, macroProject);
        // The damage comes after WriteSalvagedParts so that it can remove or overwrite what that
        // function wrote.
        c.damage(folders.damaged);
        // Read before Rebuild, which may replace the template's styles with the salvaged ones.
        const std::string templateStyles =
            testing_support::ReadFileBytes(folders.templateFolder / "word" / "styles.xml");
        testing_support::WriteFileBytes(folders.dir / "macro.bin", macroProject);
        folders.ScanDamaged();
        ASSERT_EQ(folders.Rebuild(), 1);
        ExpectWholePackage(folders, folders.dir / "macro.bin");

        const std::map<std::string, std::string> reached = ReachedFrom(folders, "word/document.xml");
        for (const auto& [part, types] : c.fromDocument) {
            const auto found = reached.find(part);
            ASSERT_NE(found, reached.end()) << part;
            EXPECT_EQ(found->second, types) << part;
        }
        const fs::path macro = folders.templateFolder / "word" / "vbaProject.bin";
        // When carried, the macro project keeps its bytes and reaches only vbaData.xml, even in
        // the case that removed its relationship file. When it was cut, it is absent, and so are
        // its data and its relationship file.
        if (c.macroData) {
            EXPECT_EQ(testing_support::ReadFileBytes(macro), macroProject);
            EXPECT_EQ(ReachedFrom(folders, "word/vbaProject.bin"),
                      (std::map<std::string, std::string>{
                          {"word/vbaData.xml", kVbaDataType + "\tapplication/vnd.ms-word.vbaData+xml"}}));
        } else {
            EXPECT_FALSE(fs::exists(macro));
            EXPECT_EQ(reached.count("word/vbaProject.bin"), 0u);
            EXPECT_FALSE(fs::exists(folders.templateFolder / "word" / "vbaData.xml"));
            EXPECT_FALSE(fs::exists(folders.templateFolder / "word" / "_rels" / "vbaProject.bin.rels"));
        }
        EXPECT_EQ(testing_support::ReadFileBytes(folders.templateFolder / "word" / "styles.xml"),
                  c.salvagedStyles ? XmlPart("styles") : templateStyles);
        // Each type once.
        std::set<std::string> types;
        // No relationship type may reach two parts. The type is the text before the tab, and
        // insert returns false on a repeat.
        for (const auto& [part, type] : reached)
            EXPECT_TRUE(types.insert(type.substr(0, type.find('\t'))).second) << type;
        // References to lost relationships are gone, not turned to others.
        const std::string rebuilt = folders.Rebuilt();
        // rId1 and rId2 named relationships the damaged package lost, and new relationships may
        // carry those ids. The references must therefore go while their text stays.
        EXPECT_EQ(rebuilt.find(R"(r:id="rId1")"), std::string::npos) << rebuilt;
        EXPECT_EQ(rebuilt.find(R"(r:id="rId2")"), std::string::npos) << rebuilt;
        for (const char* text : {">link<", ">kept<", ">more<"})
            EXPECT_NE(rebuilt.find(text), std::string::npos) << text;
    }
}

TEST(PackageCompletionTest, ARelationshipOfTheSameTypeKeepsItsPart)
{
    testing_support::RunningApplication app;
    docxml_testing::RebuildFolders folders;
    folders.WriteDamagedDocument(docxml_testing::Document(R"(<w:p w:rsidR="1"><w:r><w:t>x</w:t></w:r></w:p>)"));
    WriteSalvagedParts(folders.damaged, MacroProject(3));
    docxml_testing::WriteFile(folders.damaged / "word" / "styles2.xml", XmlPart("styles"));
    // The damaged relationships tie styles to styles2.xml and not to styles.xml. That tie must
    // hold, and styles.xml must not be reached.
    docxml_testing::WriteFile(folders.damaged / "word" / "_rels" / "document.xml.rels",
                              RelationshipFile({{"rId1", "styles", "styles2.xml"},
                                                {"rId2", kVbaType, "vbaProject.bin"}}));
    folders.ScanDamaged();
    ASSERT_EQ(folders.Rebuild(), 1);
    ExpectWholePackage(folders);
    const std::map<std::string, std::string> reached = ReachedFrom(folders, "word/document.xml");
    EXPECT_EQ(reached.count("word/styles2.xml"), 1u);
    EXPECT_EQ(reached.count("word/styles.xml"), 0u);
    // The macro project keeps the id rId2 that the damaged relationships gave it.
    EXPECT_EQ(IdsOf(folders.templateFolder / "word" / "_rels" / "document.xml.rels").count("rId2"), 1u);
    EXPECT_EQ(reached.size(), 7u); // styles, macro project, numbering, settings, fonts, web settings, theme
}

// Garbage over a local header leaves names no part may have; the salvaged
// files keep them on disk, the rebuilt package never holds them, nor names
// them in its relationships or content types.
TEST(PackageCompletionTest, NamesNoPartMayHaveStayOutOfThePackage)
{
    testing_support::RunningApplication app;
    docxml_testing::RebuildFolders folders;
    const fs::path& damaged = folders.damaged;
    folders.WriteDamagedDocument(docxml_testing::Document(
        R"(<w:p w:rsidR="1"><w:r><w:t>x</w:t></w:r></w:p>)"));
    // Each name is written below word/. target is how a relationship names it, and is empty where
    // no relationship does; an Override is still added for every entry, empty target included.
    const struct {
        std::string name;  // below word/
        std::string target; // how the document's relationships name it
    } bad[] = {
        {"_rels/document.xml\x01\xFF\x9C\x07\xFE", ""},
        {"media/image\x01.png", "media/image%01.png"},
        {"media/\xFF\xFE.png", "media/%FF%FE.png"},
        {"media/\xC2\x85.png", "media/%C2%85.png"},
        {"media/trailing.", "media/trailing."},
        {"media/a\\b.png", "media/a%5Cb.png"},
        {"media/image%zz.png", "media/image%zz.png"},
        {"media/image%2F1.png", "media/image%2F1.png"},
        {"media/image%41.png", "media/image%41.png"},
        {"media/[trash].png", ""},
    };
    // Two good relationships: image%201.png, which through its escaped space names the file "image
    // 1.png", and the plain image1.png.
    std::vector<std::array<std::string, 3>> relationships = {{"rIdGood", "image", "media/image%201.png"},
                                                             {"rIdPlain", "image", "media/image1.png"}};
    std::string overrides;
    // Ids are numbered by the vector's size at the push, so the first bad relationship is rIdBad2.
    for (const auto& b : bad) {
        docxml_testing::WriteFile(damaged / "word" / b.name, "\x89PNG salvaged");
        if (!b.target.empty())
            relationships.push_back({"rIdBad" + std::to_string(relationships.size()), "image", b.target});
        overrides += "<Override PartName=\"/word/" + b.target + "\" ContentType=\"image/png\"/>";
    }
    docxml_testing::WriteFile(damaged / "word" / "media" / "image 1.png", "\x89PNG good");
    docxml_testing::WriteFile(damaged / "word" / "media" / "image1.png", "\x89PNG plain");
    // Built by hand because RelationshipFile takes only a brace list, while this vector grows at
    // run time. Every type gets kTypes, and no target is marked External.
    std::string rels = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& [id, type, target] : relationships)
        rels += "<Relationship Id=\"" + id + "\" Type=\"" + kTypes + type + "\" Target=\"" + target + "\"/>";
    docxml_testing::WriteFile(damaged / "word" / "_rels" / "document.xml.rels", rels + "</Relationships>");
    // Declares the main document as macro-enabled and adds an override for each name in bad.
    docxml_testing::WriteFile(
        damaged / "[Content_Types].xml",
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/word/document.xml" ContentType="application/vnd.ms-word.document.macroEnabled.main+xml"/>)" +
            overrides + "</Types>");

    folders.ScanDamaged();
    ASSERT_EQ(folders.Rebuild(), 1);
    ExpectWholePackage(folders); // the reader also refuses every name that is no part name

    // The same set must come from the template folder and from the zipped package read back on its
    // own.
    std::set<std::string> expected = {"[Content_Types].xml", "_rels/.rels", "docProps/app.xml", "docProps/core.xml",
                                      "word/document.xml", "word/_rels/document.xml.rels", "word/media/image 1.png",
                                      "word/media/image1.png", "word/styles.xml", "word/settings.xml",
                                      "word/fontTable.xml", "word/webSettings.xml", "word/theme/theme1.xml"};
    EXPECT_EQ(FilesBelow(folders.templateFolder), expected);
    const std::vector<std::string> names = docxml_testing::ReadArchive(folders.dir / "RepFile.docm", folders.dir / "read");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), expected);
    // The package tool names the part in its escaped form, image%201.png, while the file on disk
    // is "image 1.png".
    EXPECT_EQ(ReachedFrom(folders, "word/document.xml").count("word/media/image%201.png"), 1u);
    std::set<std::string> ids = IdsOf(folders.templateFolder / "word" / "_rels" / "document.xml.rels");
    EXPECT_TRUE(ids.count("rIdGood") && ids.count("rIdPlain"));
    // No relationship with a bad target stays.
    for (const std::string& id : ids)
        EXPECT_FALSE(id.starts_with("rIdBad")) << id;
    // The content types must not name the bad parts either.
    const std::string types = testing_support::ReadFileBytes(folders.templateFolder / "[Content_Types].xml");
    EXPECT_EQ(types.find("trash"), std::string::npos);
    EXPECT_EQ(types.find("trailing"), std::string::npos);
    EXPECT_EQ(types.find("document.xml%"), std::string::npos);
}

// Names that differ only in case or in escaping name one part, which a
// package may hold once: strict readers refuse a package with two. The
// rebuilt package keeps one name of each such part, the one a relationship
// reaches first (else the first in byte order), and every relationship to
// the others leads there, so that every reference stays whole.
TEST(PackageCompletionTest, NamesThatDifferOnlyInCaseOrEscapingLeaveOnePartEveryReferenceLeadsTo)
{
    testing_support::RunningApplication app;
    docxml_testing::RebuildFolders folders;
    const fs::path& damaged = folders.damaged;
    // Ids in the order the relationships below list them; each picture names one of them by
    // r:embed.
    const char* const ids[] = {"rIdLower", "rIdUpper", "rIdEscaped", "rIdSpace", "rIdAccented", "rIdCapitals"};
    std::string pictures;
    for (const char* id : ids)
        pictures += std::string(R"(<w:r><w:drawing><a:blip xmlns:a="urn:a" r:embed=")") + id + R"("/></w:drawing></w:r>)";
    folders.WriteDamagedDocument(docxml_testing::Document(R"(<w:p w:rsidR="1"><w:r><w:t>x</w:t></w:r>)" + pictures +
                                                          "</w:p>"));
    // Pairs of names differing only in case or in escaping, each with contents that tell it apart.
    // No relationship reaches Chart.png or chart.PNG, and docProps has both app.xml and App.xml.
    const std::pair<const char*, std::string> files[] = {
        {"word/media/image1.png", "lower"},       {"word/media/Image1.png", "upper"},
        {"word/media/a%20b.png", "escaped"},      {"word/media/a b.png", "space"},
        {"word/media/\xC3\xA9t\xC3\xA9.png", "accented"}, {"word/media/\xC3\x89T\xC3\x89.png", "capitals"},
        {"word/media/Chart.png", "unreached"},    {"word/media/chart.PNG", "unreached too"},
        {"word/Styles.xml", XmlPart("styles")},
        {"docProps/app.xml", "<Properties xmlns=\"urn:app\"/>"}, {"docProps/App.xml", "<Properties xmlns=\"urn:App\"/>"},
    };
    for (const auto& [name, bytes] : files)
        docxml_testing::WriteFile(damaged / name, bytes);
    docxml_testing::WriteFile(damaged / "_rels" / ".rels",
                              RelationshipFile({{"rId1", "officeDocument", "word/document.xml"},
                                                {"rId2", "extended-properties", "docProps/app.xml"}}));
    // rIdLower comes before rIdUpper, rIdEscaped before rIdSpace, and rIdAccented before
    // rIdCapitals, so the first of each pair is the name reached first. rIdStyles reaches
    // Styles.xml, which must then stand in for the template's styles.xml.
    docxml_testing::WriteFile(damaged / "word" / "_rels" / "document.xml.rels",
                              RelationshipFile({{"rIdLower", "image", "media/image1.png"},
                                                {"rIdUpper", "image", "media/Image1.png"},
                                                {"rIdEscaped", "image", "media/a%20b.png"},
                                                {"rIdSpace", "image", "media/a b.png"},
                                                {"rIdAccented", "image", "media/\xC3\xA9t\xC3\xA9.png"},
                                                {"rIdCapitals", "image", "media/%C3%89T%C3%89.png"},
                                                {"rIdStyles", "styles", "Styles.xml"}}));

    folders.ScanDamaged();
    ASSERT_EQ(folders.Rebuild(), 1);
    ExpectWholePackage(folders); // the reader refuses two names of one part and targets that lead nowhere

    // Kept: the first-reached name of each reached pair. For the unreached pair, Chart.png is
    // kept, since 'C' (0x43) comes before 'c' (0x63) in byte order.
    const std::set<std::string> held = FilesBelow(folders.templateFolder);
    for (const char* kept : {"word/media/image1.png", "word/media/a%20b.png", "word/media/\xC3\xA9t\xC3\xA9.png",
                             "word/media/Chart.png", "word/Styles.xml", "docProps/app.xml"})
        EXPECT_EQ(held.count(kept), 1u) << kept;
    for (const char* gone : {"word/media/Image1.png", "word/media/a b.png", "word/media/\xC3\x89T\xC3\x89.png",
                             "word/media/chart.PNG", "word/styles.xml", "docProps/App.xml"})
        EXPECT_EQ(held.count(gone), 0u) << gone;
    // The kept name holds its own bytes, "lower", not those of Image1.png.
    EXPECT_EQ(testing_support::ReadFileBytes(folders.templateFolder / "word" / "media" / "image1.png"), "lower");
    EXPECT_EQ(testing_support::ReadFileBytes(folders.templateFolder / "word" / "Styles.xml"), XmlPart("styles"));

    // Every picture reference stays, each relationship leading to a part the
    // package holds under the name it is named by.
    const std::string rebuilt = folders.Rebuilt();
    for (const char* id : ids)
        EXPECT_NE(rebuilt.find(std::string("r:embed=\"") + id + "\""), std::string::npos) << id;
    std::map<std::string, std::string> targets;
    for (const docxml::Relationship& relationship : docxml::ReadRelationships(testing_support::ReadFileBytes(
             folders.templateFolder / "word" / "_rels" / "document.xml.rels")).items)
        targets[relationship.id] = relationship.target;
    // Targets that named a dropped name now lead to the kept one. rIdUpper goes to image1.png,
    // rIdSpace to a%20b.png, and rIdCapitals to the escaped form of the name rIdAccented reaches.
    const std::map<std::string, std::string> expected = {
        {"rIdLower", "media/image1.png"},      {"rIdUpper", "media/image1.png"},
        {"rIdEscaped", "media/a%20b.png"},     {"rIdSpace", "media/a%20b.png"},
        {"rIdAccented", "media/\xC3\xA9t\xC3\xA9.png"}, {"rIdCapitals", "media/%C3%A9t%C3%A9.png"},
        {"rIdStyles", "Styles.xml"}};
    for (const auto& [id, target] : expected)
        EXPECT_EQ(targets[id], target) << id;
    // Styles.xml is reached and styles.xml is not, so the salvaged styles took the place of the
    // template's.
    const std::map<std::string, std::string> reached = ReachedFrom(folders, "word/document.xml");
    EXPECT_EQ(reached.count("word/Styles.xml"), 1u);
    EXPECT_EQ(reached.count("word/styles.xml"), 0u);
}

} // namespace
