// The scan half of Zip::ExtractAll: which signature offsets it collects, the
// progress it reports and how the running flag stops it.
#include "tests/support/ProgressRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/zipreader/PackageBuilder.h"
#include "zip/Zip.h"

#include <gtest/gtest.h>

#include <fstream>

using testing_support::ProgressRecorder;
using testing_support::RecordedMessage;
using testing_support::RunningApplication;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using namespace zipreader_test;

namespace {

constexpr std::size_t MiB = 1048576;

RecordedMessage Range()
{
    return {WM_PROGRESS_SETRANGE, 0, 1000};
}

RecordedMessage Pos(platform::WParam value)
{
    return {WM_PROGRESS_SETPOS, value, 0};
}

std::string Patched(std::string bytes, std::size_t at, std::string_view patch)
{
    bytes.replace(at, patch.size(), patch);
    return bytes;
}

// A local header that passes every acceptance test, with no name and no data.
std::string EmptyHeader(std::uint32_t compressedSize = 0)
{
    LocalHeader h;
    h.version = 0;
    h.compressedSize = compressedSize;
    return Header(h);
}

class ZipScan : public ::testing::Test {
protected:
    // Runs the call on bytes and returns the collected offsets.
    std::vector<std::uint64_t> Scan(const std::string& bytes)
    {
        WriteFileBytes(package, bytes);
        EXPECT_TRUE(zip.ExtractAll(package, out.Path()));
        return zip.m_offsets;
    }

    RunningApplication app;
    TempDir dir;
    TempDir out;
    std::filesystem::path package = dir / "package.zip";
    ProgressRecorder progress;
    Zip zip;

    void SetUp() override { zip.m_hNotifyWnd = &progress; }
};

TEST_F(ZipScan, FilesTooShortForASignatureOnlyReportStartAndEnd)
{
    for (const std::string& bytes : {std::string(), std::string("P"), std::string("PK\x03", 3)}) {
        ProgressRecorder recorder;
        zip.m_hNotifyWnd = &recorder;
        EXPECT_TRUE(Scan(bytes).empty()) << bytes.size();
        EXPECT_EQ(recorder.Messages(), (std::vector{Range(), Pos(0), Pos(1000)})) << bytes.size();
    }
}

TEST_F(ZipScan, MissingPackageFailsWithoutAnyMessage)
{
    EXPECT_FALSE(zip.ExtractAll(dir / "missing.docm", out.Path()));
    EXPECT_FALSE(zip.ExtractAll(dir.Path(), out.Path())) << "a folder is no package";
    EXPECT_EQ(progress.Count(), 0u);
}

TEST_F(ZipScan, BelowOneMiBEverySignatureCountsUpToTheCentralDirectory)
{
    // Signatures inside data are collected too (the tail scan tests no
    // header), the scan moves on by 4 after each, and nothing after the first
    // central-directory signature is looked at.
    const std::string bytes = std::string("xx") + "PK\x03\x04" + "PK\x03\x04" + "abPK\x03\x04" + "zzz" +
                              "PK\x01\x02" + "PK\x03\x04" + "PK\x01\x02";
    EXPECT_EQ(Scan(bytes), (std::vector<std::uint64_t>{2, 6, 12, 19}));
    EXPECT_TRUE(zip.m_bCentralDirFound);
}

TEST_F(ZipScan, ChunkScanKeepsOnlyPlausibleHeaders)
{
    // Fields read as signed 16-bit numbers: negative version, flags or extra
    // length reject a candidate, and so does a name longer than 1024 bytes,
    // unless it is so long that it reads as negative.
    struct Case {
        const char* what;
        std::uint16_t version, flags, nameLength, extraLength;
        bool accepted;
    };
    const Case cases[] = {
        {"ordinary", 20, 0, 17, 0, true},
        {"name of 1024", 20, 0, 1024, 0, true},
        {"name of 1025", 20, 0, 1025, 0, false},
        {"name of 2000", 20, 0, 2000, 0, false},
        {"name of 0x9000", 20, 0, 0x9000, 0, true},
        {"negative version", 0x8014, 0, 17, 0, false},
        {"negative flags", 20, 0xFFFF, 17, 0, false},
        {"negative extra", 20, 0, 17, 0x8000, false},
    };
    const std::string zeros(MiB + 5000, '\0');
    for (const Case& c : cases) {
        std::string header = std::string("PK\x03\x04", 4) + Le16(c.version) + Le16(c.flags) + std::string(18, '\0') +
                             Le16(c.nameLength) + Le16(c.extraLength);
        const std::string bytes = Patched(Patched(zeros, 5000, header), 6000, "PK\x01\x02");
        const auto expected = c.accepted ? std::vector<std::uint64_t>{5000, 6000} : std::vector<std::uint64_t>{6000};
        EXPECT_EQ(Scan(bytes), expected) << c.what;
    }
}

TEST_F(ZipScan, AcceptedHeaderMovesPastItsCompressedSize)
{
    // The step is 30 + compressed size: a signature in the entry's data is
    // passed over, one in its last name-length + extra-length bytes is not.
    LocalHeader h;
    h.compressedSize = 1000;
    h.name = std::string(20, 'n');
    std::string bytes(MiB + 4000, '\0');
    bytes = Patched(bytes, 100, Header(h));
    bytes = Patched(bytes, 100 + 30 + 500, "PK\x03\x04");       // inside the data: skipped
    bytes = Patched(bytes, 100 + 30 + 1000 + 5, EmptyHeader()); // inside its last 20 bytes: found
    bytes = Patched(bytes, 3000, "PK\x01\x02");
    EXPECT_EQ(Scan(bytes), (std::vector<std::uint64_t>{100, 1135, 3000}));
}

TEST_F(ZipScan, DataOfAMiBOrMoreJumpsWholeChunks)
{
    // A header at 200 with 1.5 MiB of data: the scan jumps by 1 MiB to
    // 200 + 1 MiB, and the next chunk starts 30 bytes before that.
    std::string bytes(3 * MiB, '\0');
    bytes = Patched(bytes, 200, EmptyHeader(3 * MiB / 2));
    bytes = Patched(bytes, MiB + 140, EmptyHeader()); // jumped over
    bytes = Patched(bytes, MiB + 180, EmptyHeader()); // within the 30 bytes before the landing point
    bytes = Patched(bytes, 2 * MiB, "PK\x01\x02");
    EXPECT_EQ(Scan(bytes), (std::vector<std::uint64_t>{200, MiB + 180, 2 * MiB}));
    // Progress after the jump measures the landing point against the length.
    const auto positions = progress.Positions();
    EXPECT_NE(std::find(positions.begin(), positions.end(),
                        static_cast<platform::WParam>((MiB + 200.0) / (3.0 * MiB) * 1000.0)),
              positions.end());
}

TEST_F(ZipScan, JumpNeverLandsPastTheEndOfTheEntrysData)
{
    // A header at 800,000 with 300,000 bytes of data spans into the next
    // chunk; the header right after its data is still found.
    std::string bytes(3 * MiB, '\0');
    bytes = Patched(bytes, 800000, EmptyHeader(300000));
    bytes = Patched(bytes, 800000 + 30 + 300000, EmptyHeader());
    bytes = Patched(bytes, 1200000, "PK\x01\x02");
    EXPECT_EQ(Scan(bytes), (std::vector<std::uint64_t>{800000, 1100030, 1200000}));
}

TEST_F(ZipScan, EveryPositionAtTheEndOfChunkedFilesIsTested)
{
    // Chunks overlap by 30 bytes, so a header accepted in the last 30 tested
    // positions of a chunk is seen again by the next read and collected
    // twice; every other position, up to the last one that holds a whole
    // signature, yields its header exactly once.
    struct Layout {
        std::size_t length;
        std::size_t duplicatesFrom; // first tested position of the last chunk's last 30
    };
    for (const Layout layout : {Layout{MiB, 1048516}, Layout{3 * MiB + 10, 2 * 1048516 + 1048516}}) {
        {
            std::ofstream(package, std::ios::binary | std::ios::trunc) << std::string(layout.length, '\0');
        }
        std::fstream file(package, std::ios::binary | std::ios::in | std::ios::out);
        const std::string header = EmptyHeader();
        for (std::size_t at = layout.length - 300; at + 4 <= layout.length; ++at) {
            const std::size_t size = std::min(header.size(), layout.length - at);
            file.seekp(static_cast<std::streamoff>(at));
            file.write(header.data(), static_cast<std::streamsize>(size));
            file.flush();
            ASSERT_TRUE(zip.ExtractAll(package, out.Path()));
            const bool twice = at >= layout.duplicatesFrom && at < layout.duplicatesFrom + 30;
            EXPECT_EQ(zip.m_offsets, std::vector<std::uint64_t>(twice ? 2 : 1, at))
                << "length " << layout.length << ", header at " << at;
            file.seekp(static_cast<std::streamoff>(at));
            file.write(std::string(size, '\0').data(), static_cast<std::streamsize>(size));
        }
    }
}

TEST_F(ZipScan, ProgressOfASmallPackage)
{
    // 20,000 bytes of stored data put two multiples of 10,000 under the scan.
    const std::string bytes = StoredEntry("a.txt", std::string(20000, 'x')) + StoredEntry("b/c.txt", "hello") +
                              CentralDirectoryStub();
    ASSERT_EQ(bytes.size(), 20123u);
    Scan(bytes);
    EXPECT_EQ(zip.m_offsets, (std::vector<std::uint64_t>{0, 20035, 20077}));
    EXPECT_EQ(progress.Messages(), (std::vector{
                                       Range(),
                                       Pos(0),   // local header at 0: position 4 div length, times 1000
                                       Pos(496), // position 10,000 of 20,123
                                       Pos(993), // position 20,000
                                       Pos(0),   // local header at 20,035
                                       Pos(0),   // extraction starts
                                       Pos(0),   // entry 1 of 3
                                       Pos(333), // entry 2
                                       Pos(666), // entry 3, the central directory
                                       Pos(1000),
                                   }));
}

TEST_F(ZipScan, ProgressOfAChunkedFile)
{
    // One chunk tested byte by byte, then the rest of the file: progress at
    // every multiple of 10,000 and nothing else.
    const std::size_t length = MiB + 100;
    Scan(std::string(length, '\0'));
    std::vector expected{Range()};
    for (std::size_t s = 10000; s <= length; s += 10000)
        expected.push_back(Pos(static_cast<platform::WParam>(static_cast<double>(s) / length * 1000.0)));
    expected.push_back(Pos(0));
    expected.push_back(Pos(1000));
    EXPECT_EQ(progress.Messages(), expected);
    EXPECT_EQ(expected.size(), 3u + 104u);
}

TEST_F(ZipScan, RunningFlagAtZeroStopsTheChunkScanAtOnce)
{
    std::string bytes(2 * MiB, '\0');
    bytes = Patched(bytes, 5000, StoredEntry("early.txt", "x"));
    bytes = Patched(bytes, 50000, StoredEntry("late.txt", "y"));
    // Messages: the range, the header at 5000, then the mark at 10,000,
    // where the flag drops.
    progress.onMessage = [&](const RecordedMessage&, std::size_t index) {
        if (index == 2)
            app.m_bRunning = 0;
    };
    EXPECT_EQ(Scan(bytes), (std::vector<std::uint64_t>{5000}));
    // Nothing is tested after the flag dropped, and nothing is extracted.
    const auto messages = progress.Messages();
    EXPECT_EQ(messages, (std::vector{Range(), Pos(2), Pos(4), Pos(0), Pos(1000)}));
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
}

TEST_F(ZipScan, RunningFlagAtZeroStopsTheTailScan)
{
    const std::string bytes = StoredEntry("a.txt", "first") + StoredEntry("b.txt", "second") + CentralDirectoryStub();
    progress.onMessage = [&](const RecordedMessage& m, std::size_t index) {
        if (m.message == WM_PROGRESS_SETPOS && index == 1)
            app.m_bRunning = 0; // after the first signature
    };
    EXPECT_EQ(Scan(bytes), (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(progress.Messages(), (std::vector{Range(), Pos(0), Pos(0), Pos(1000)}));
    EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
}

TEST_F(ZipScan, RunningFlagAlreadyZeroCollectsNothing)
{
    app.m_bRunning = 0;
    for (const std::size_t size : {std::size_t{1000}, 2 * MiB}) {
        EXPECT_TRUE(Scan(Patched(std::string(size, '\0'), 10, StoredEntry("a.txt", "x"))).empty());
        EXPECT_TRUE(std::filesystem::is_empty(out.Path()));
    }
}

TEST_F(ZipScan, EachCallStartsAfreshAndANullWindowIsAllowed)
{
    zip.m_hNotifyWnd = nullptr;
    Scan(std::string(100, 'a') + "PK\x03\x04" + "PK\x01\x02");
    EXPECT_EQ(zip.m_offsets, (std::vector<std::uint64_t>{100, 104}));
    EXPECT_TRUE(zip.m_bCentralDirFound);
    Scan(std::string(7, 'a') + "PK\x03\x04");
    EXPECT_EQ(zip.m_offsets, (std::vector<std::uint64_t>{7}));
    EXPECT_FALSE(zip.m_bCentralDirFound);
}

} // namespace
