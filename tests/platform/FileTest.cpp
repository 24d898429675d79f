#include "platform/File.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

using platform::File;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

TEST(File, WritesReadsAndSeeks)
{
    TempDir dir;
    File out;
    ASSERT_TRUE(out.Open(dir / "a.bin", File::modeCreate | File::modeReadWrite));
    ASSERT_TRUE(out.Write("0123456789", 10));
    EXPECT_EQ(out.GetLength(), 10);
    EXPECT_EQ(out.GetPosition(), 10);
    ASSERT_TRUE(out.Seek(4));
    char buf[16] = {};
    EXPECT_EQ(out.Read(buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "456789");
    EXPECT_EQ(out.Read(buf, sizeof buf), 0);
    out.Close();
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(ReadFileBytes(dir / "a.bin"), "0123456789");
}

TEST(File, CreateTruncatesExistingFile)
{
    TempDir dir;
    WriteFileBytes(dir / "a.bin", "old content");
    File f;
    ASSERT_TRUE(f.Open(dir / "a.bin", File::modeCreate | File::modeReadWrite));
    ASSERT_TRUE(f.Write("new", 3));
    f.Close();
    EXPECT_EQ(ReadFileBytes(dir / "a.bin"), "new");
}

TEST(File, FailuresAreReportedNotThrown)
{
    TempDir dir;
    File f;
    EXPECT_FALSE(f.Open(dir / "missing", File::modeRead));
    EXPECT_FALSE(f.Open(dir.Path(), File::modeRead)) << "a folder is not a file";
    EXPECT_EQ(f.GetLength(), -1);
    EXPECT_EQ(f.GetPosition(), -1);
    EXPECT_FALSE(f.Seek(0));
    char c;
    EXPECT_EQ(f.Read(&c, 1), -1);
    EXPECT_FALSE(f.Write("x", 1));

    WriteFileBytes(dir / "r", "abc");
    ASSERT_TRUE(f.Open(dir / "r", File::modeRead));
    EXPECT_FALSE(f.Seek(-1));
    EXPECT_FALSE(f.Write("x", 1)) << "read-only file";
}

TEST(File, NoFollowRefusesLinks)
{
    TempDir dir;
    WriteFileBytes(dir / "target", "secret");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    File f;
    EXPECT_FALSE(f.Open(dir / "link", File::modeCreate | File::modeReadWrite | File::modeNoFollow));
    EXPECT_EQ(ReadFileBytes(dir / "target"), "secret");
    EXPECT_TRUE(f.Open(dir / "link", File::modeRead));
}
