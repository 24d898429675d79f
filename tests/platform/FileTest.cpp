/*
 * Tests platform::File on real files in a temporary folder: writing, reading and seeking,
 * truncation on create, failures reported by return values (false or -1) instead of exceptions,
 * refusal of links under modeNoFollow, and refusal of pipes, sockets and devices without blocking.
 */
#include "platform/File.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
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
    // Seek takes an absolute offset, so six of the ten bytes remain to be read into the 16-byte
    // buffer.
    ASSERT_TRUE(out.Seek(4));
    char buf[16] = {};
    EXPECT_EQ(out.Read(buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "456789");
    // At the end of the file Read returns 0, which is distinct from the -1 it returns on failure.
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
    // On POSIX a folder can be opened read-only at the system level, so this checks that File
    // refuses it on its own.
    EXPECT_FALSE(f.Open(dir.Path(), File::modeRead)) << "a folder is not a file";
    // After the failed opens the object is closed, so each query reports failure instead of a
    // stale value.
    EXPECT_EQ(f.GetLength(), -1);
    EXPECT_EQ(f.GetPosition(), -1);
    EXPECT_FALSE(f.Seek(0));
    char c;
    EXPECT_EQ(f.Read(&c, 1), -1);
    EXPECT_FALSE(f.Write("x", 1));

    WriteFileBytes(dir / "r", "abc");
    ASSERT_TRUE(f.Open(dir / "r", File::modeRead));
    // A negative offset is refused.
    EXPECT_FALSE(f.Seek(-1));
    EXPECT_FALSE(f.Write("x", 1)) << "read-only file";
}

TEST(File, NoFollowRefusesLinks)
{
    TempDir dir;
    WriteFileBytes(dir / "target", "secret");
    ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link").c_str()), 0);
    File f;
    // Creating through a link with modeNoFollow fails and leaves the target unchanged; without the
    // flag, the same link opens.
    EXPECT_FALSE(f.Open(dir / "link", File::modeCreate | File::modeReadWrite | File::modeNoFollow));
    EXPECT_EQ(ReadFileBytes(dir / "target"), "secret");
    EXPECT_TRUE(f.Open(dir / "link", File::modeRead));
}

// A named pipe, a socket or a device in a file's place is refused at once:
// opening a pipe for reading would otherwise wait for a writer for ever.
TEST(File, SpecialFilesAreRefusedWithoutWaiting)
{
    TempDir dir;
    const std::string pipe = (dir / "pipe.docm").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(pipe.c_str(), (dir / "to-pipe.docm").c_str()), 0);
    const std::string socketPath = (dir / "socket.docm").string();
    testing_support::UnixSocket socket(socketPath);
    ASSERT_TRUE(socket.Bound());

    struct Case {
        std::string path;
        unsigned flags;
    };
    // The link to the pipe shows that the refusal still applies when the pipe is reached by
    // following a link.
    const Case cases[] = {
        {pipe, File::modeRead},
        {(dir / "to-pipe.docm").string(), File::modeRead},
        {pipe, File::modeWrite},
        {pipe, File::modeReadWrite},
        {pipe, File::modeCreate | File::modeReadWrite | File::modeNoFollow},
        {socketPath, File::modeRead},
        {"/dev/null", File::modeRead},
        {"/dev/zero", File::modeRead},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " flags " + std::to_string(c.flags));
        if (::access(c.path.c_str(), F_OK) != 0)
            continue; // a device this system does not have
        // The open runs on another thread, so an open that blocks shows up as a timeout instead of
        // hanging the test.
        auto opened = std::async(std::launch::async, [&] {
            File f;
            return f.Open(c.path, c.flags);
        });
        if (opened.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the open waits";
            // Lets the waiting open go: a writer comes and goes.
            int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        // Every case must be refused, whether or not it waited.
        EXPECT_FALSE(opened.get());
    }
}
