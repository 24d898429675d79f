/*
 * Checks DocumentXml::ZipFolder, which packs a folder's files into an archive at a given path. It
 * returns 1 when the archive was written and 0 when it could not be written completely. Each test
 * builds files under a TempDir and zips them. It then reads the archive back with ReadArchive,
 * which unpacks it into a folder and returns the entry names in archive order. The cases cover a
 * missing and an empty source folder, what is packed and what is left out, the order of entries,
 * and the two failure reports.
 */
#include "PackageRoad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

namespace fs = std::filesystem;
using docxml_testing::ReadArchive;
using docxml_testing::WriteFile;

TEST(ZipFolderTest, AFolderThatDoesNotExistGivesNoArchiveAndSuccess)
{
    testing_support::TempDir dir;
    // A missing source folder still counts as success, and no archive file is created at all.
    EXPECT_EQ(DocumentXml::ZipFolder(dir / "out.docm", dir / "missing"), 1);
    EXPECT_FALSE(fs::exists(dir / "out.docm"));
}

TEST(ZipFolderTest, AnEmptyFolderGivesAnArchiveOfItsEndRecordAlone)
{
    testing_support::TempDir dir;
    fs::create_directory(dir / "empty");
    WriteFile(dir / "out.docm", std::string(1000, 'x')); // replaced, not appended to
    EXPECT_EQ(DocumentXml::ZipFolder(dir / "out.docm", dir / "empty"), 1);
    // 22 bytes is the end record by itself, so the 1000-byte file that stood at that path was cut
    // down, not added to.
    EXPECT_EQ(fs::file_size(dir / "out.docm"), 22u);
    EXPECT_TRUE(ReadArchive(dir / "out.docm", dir / "read").empty());
}

TEST(ZipFolderTest, PacksEveryFileDepthFirstWithSlashesAndLeavesOutFoldersAndLinks)
{
    testing_support::TempDir dir;
    const fs::path folder = dir / "Sample docm";
    const std::vector<std::string> files = {
        "[Content_Types].xml",      "_rels/.rels",           "docProps/app.xml",
        "docProps/core.xml",        "word/document.xml",     "word/_rels/document.xml.rels",
        "word/theme/theme1.xml",    "word/styles.xml",       "word/media/sub/image1.png",
    };
    for (const std::string& file : files)
        WriteFile(folder / file, "content of " + file);
    fs::create_directories(folder / "word" / "empty");
    WriteFile(dir / "outside.txt", "outside");
    // This file link, and the folder link back to the temp dir on the next line, are both left
    // out. Following the folder link would loop into the folder that holds the source.
    fs::create_symlink(dir / "outside.txt", folder / "word" / "linked.xml");
    fs::create_directory_symlink(dir.Path(), folder / "loop");

    ASSERT_EQ(DocumentXml::ZipFolder(dir / "out.docm", folder), 1);
    const std::vector<std::string> names = ReadArchive(dir / "out.docm", dir / "read");

    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), std::set<std::string>(files.begin(), files.end()));
    // The set comparison alone would hide duplicates; equal sizes show that each file went in
    // exactly once.
    EXPECT_EQ(names.size(), files.size());
    for (const std::string& file : files)
        EXPECT_EQ(testing_support::ReadFileBytes(dir / "read" / file), "content of " + file) << file;
    // Depth first: the entries of every folder lie together.
    for (const std::string prefix : {"_rels/", "docProps/", "word/", "word/_rels/", "word/theme/", "word/media/"}) {
        const auto inFolder = [&](const std::string& name) { return name.rfind(prefix, 0) == 0; };
        const auto first = std::find_if(names.begin(), names.end(), inFolder);
        // base() of the reverse iterator points one past the last match, so [first, last) runs
        // from the first entry under prefix to the last.
        const auto last = std::find_if(names.rbegin(), names.rend(), inFolder).base();
        // Any entry from elsewhere between those two would mean the folder's files were split up.
        EXPECT_TRUE(std::all_of(first, last, inFolder)) << prefix;
    }
}

TEST(ZipFolderTest, NamesNoPartMayHaveStayOutOfTheArchive)
{
    testing_support::TempDir dir;
    const fs::path folder = dir / "Sample docm";
    WriteFile(folder / "[Content_Types].xml", "types");
    WriteFile(folder / "word" / "document.xml", "document");
    WriteFile(folder / "word" / "media" / "image 1.png", "picture");
    // Each of these names stays out: names with control or stray high bytes, one with a trailing
    // dot, and one under a bracketed first folder. A name that only has a space in it is kept.
    for (const char* bad : {"word/_rels/document.xml\x01\xFF\x9C\x07\xFE", "word/media/\xFF.png",
                            "word/media/trailing.", "word/me\x02" "dia/image1.png", "[trash]/0001.dat"})
        WriteFile(folder / bad, "garbage");

    ASSERT_EQ(DocumentXml::ZipFolder(dir / "out.docm", folder), 1);
    const std::vector<std::string> names = ReadArchive(dir / "out.docm", dir / "read");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              (std::set<std::string>{"[Content_Types].xml", "word/document.xml", "word/media/image 1.png"}));
}

TEST(ZipFolderTest, ReportsAnArchiveThatCouldNotBeWrittenCompletely)
{
    testing_support::TempDir dir;
    WriteFile(dir / "folder" / "short.xml", "short");
    // The archive cannot be created where its folder is missing.
    EXPECT_EQ(DocumentXml::ZipFolder(dir / "no-such-folder" / "out.docm", dir / "folder"), 0);

    // A name too long for the writer: the other files are still packed.
    WriteFile(dir / "folder" / std::string(200, 'a') / std::string(100, 'b'), "long");
    // The relative name is 301 characters long. ZipFolder reports 0 for it yet still packs
    // short.xml, as the next check shows.
    EXPECT_EQ(DocumentXml::ZipFolder(dir / "out.docm", dir / "folder"), 0);
    EXPECT_EQ(ReadArchive(dir / "out.docm", dir / "read"), std::vector<std::string>{"short.xml"});
}

} // namespace
