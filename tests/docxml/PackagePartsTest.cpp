#include "RebuildTesting.h"

#include <gtest/gtest.h>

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

} // namespace
