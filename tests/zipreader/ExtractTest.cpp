// The extraction half of Zip::ExtractAll, on packages written by an
// independent zip writer and on crafted bytes.
#include "tests/support/ProgressRecorder.h"
#include "tests/support/TempDir.h"
#include "tests/zipreader/PackageBuilder.h"
#include "zip/Zip.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <set>
#include <sys/resource.h>

using testing_support::ProgressRecorder;
using testing_support::ReadFileBytes;
using testing_support::RecordedMessage;
using testing_support::RunningApplication;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using namespace zipreader_test;
namespace fs = std::filesystem;

namespace {

// Sets the 1 MiB seam and the sizes of junk and noise used below.
constexpr std::size_t MiB = 1048576;

// Lists files and folders alike, relative to folder. The iterator does not descend into directory
// symlinks by default, so a link shows up only as its own name.
std::set<std::string> Listing(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// Where an entry's data lies in a package whose local headers carry the sizes.
struct DataRange {
    std::size_t start, compressedSize;
};

// Locates the local header by the first occurrence of name and steps back over the 30 fixed header
// bytes, so name must not appear earlier in the package. The compressed size is at offset 18 (4
// bytes), the name length at 26 and the extra length at 28. Example: a 17-byte name with no extra
// and a header at 100 gives data at 100 + 30 + 17 = 147.
DataRange FindEntryData(const std::string& package, const std::string& name)
{
    const std::size_t header = package.find(name) - 30;
    // Reads little-endian by folding from the highest byte down. Bytes 0x10 0x27 give 0x27 * 256 +
    // 0x10 = 10000.
    const auto field = [&](std::size_t at, int bytes) {
        std::size_t value = 0;
        for (int k = bytes - 1; k >= 0; --k)
            value = value * 256 + static_cast<unsigned char>(package[header + at + k]);
        return value;
    };
    return {header + 30 + field(26, 2) + field(28, 2), field(18, 4)};
}

// Counts the matching leading bytes. Salvage checks use it to prove output is a correct prefix of
// the expected file.
std::size_t CommonPrefix(const std::string& a, const std::string& b)
{
    std::size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

class ZipExtract : public ::testing::Test {
protected:
    // The reference packages and their expected trees are written once per suite by an external
    // script and shared by every test.
    static void SetUpTestSuite()
    {
        s_python = std::make_unique<TempDir>();
        WritePythonPackages(s_python->Path());
    }
    static void TearDownTestSuite() { s_python.reset(); }

    static std::string Python(const std::string& name) { return ReadFileBytes(s_python->Path() / name); }
    static std::string Expected(const std::string& name) { return Python("expected/" + name); }
    static std::string ExpectedTree() { return DescribeTree(s_python->Path() / "expected"); }

    // Progress goes to the recorder. Tests that loop over inputs remove and recreate out, so one
    // case's files cannot satisfy the next case's checks.
    void SetUp() override
    {
        zip.m_hNotifyWnd = &progress;
        fs::create_directory(out);
    }

    // Every input, crafted or generated, goes through a file on disk, because ExtractAll takes a
    // path.
    bool Extract(const std::string& bytes)
    {
        WriteFileBytes(package, bytes);
        return zip.ExtractAll(package, out);
    }

    std::string Output(const std::string& name) const { return ReadFileBytes(out / name); }

    static std::unique_ptr<TempDir> s_python;
    RunningApplication app;
    TempDir dir;
    fs::path package = dir / "package.docm";
    fs::path out = dir / "out";
    ProgressRecorder progress;
    Zip zip;
};

std::unique_ptr<TempDir> ZipExtract::s_python;

TEST_F(ZipExtract, PackagesOfAnIndependentWriterComeOutWhole)
{
    // Ordinary headers; sizes only in data descriptors; Zip64 extra blocks
    // with 0xFFFFFFFF in the header's size fields (stored and deflated).
    for (const char* name : {"intact.zip", "descriptors.zip", "zip64.zip"}) {
        fs::remove_all(out);
        fs::create_directory(out);
        ASSERT_TRUE(Extract(Python(name))) << name;
        EXPECT_EQ(DescribeTree(out), ExpectedTree()) << name;
        // The cut-off test below expects this flag to be false once the central directory is gone.
        EXPECT_TRUE(zip.m_bCentralDirFound) << name;
    }
}

TEST_F(ZipExtract, CentralDirectoryCutOff)
{
    for (const char* name : {"intact.zip", "descriptors.zip"}) {
        fs::remove_all(out);
        fs::create_directory(out);
        const std::string bytes = Python(name);
        // Cuts at the first central-directory signature, leaving only local headers and data. The
        // full expected tree must still come out.
        ASSERT_TRUE(Extract(bytes.substr(0, bytes.find("PK\x01\x02"))));
        EXPECT_EQ(DescribeTree(out), ExpectedTree()) << name;
        EXPECT_FALSE(zip.m_bCentralDirFound);
    }
}

TEST_F(ZipExtract, JunkBeforeTheFirstEntry)
{
    // Small junk leaves the package to the tail scan; 1.5 MiB of it puts the
    // package's headers under the chunk scan's tests.
    for (const std::size_t junk : {std::size_t{5000}, 3 * MiB / 2}) {
        fs::remove_all(out);
        fs::create_directory(out);
        std::string bytes(junk, '\0');
        // Pseudo-random junk from a fixed seed, so a failure repeats; each byte is the top byte of
        // the state.
        unsigned state = 7;
        for (char& c : bytes) {
            state = state * 1103515245u + 12345u;
            c = static_cast<char>(state >> 24);
        }
        ASSERT_TRUE(Extract(bytes + Python("intact.zip")));
        EXPECT_EQ(DescribeTree(out), ExpectedTree()) << junk;
    }
}

TEST_F(ZipExtract, LocalHeaderAcrossTheMiBSeam)
{
    ASSERT_TRUE(Extract(Python("seam.zip")));
    EXPECT_EQ(Output("word/document.xml"), Expected("word/document.xml"));
    EXPECT_EQ(Output("_rels/.rels"), Expected("_rels/.rels"));
    // This size, plus pad.bin's 30-byte header and 7-byte name, totals 1 MiB less 16 bytes.
    // Checking it confirms the seam layout the test depends on.
    EXPECT_EQ(Output("pad.bin").size(), MiB - 16 - 30 - 7);
}

TEST_F(ZipExtract, CorruptDeflateBlockKeepsWhatWasDecodedBeforeIt)
{
    std::string bytes = Python("intact.zip");
    const DataRange data = FindEntryData(bytes, "word/document.xml");
    // Overwrites 64 bytes in the middle of the deflated data. At least 30% of the document must
    // survive as a correct prefix.
    bytes.replace(data.start + data.compressedSize / 2, 64, std::string(64, '\xA5'));
    ASSERT_TRUE(Extract(bytes));
    const std::string expected = Expected("word/document.xml");
    const std::string salvaged = Output("word/document.xml");
    EXPECT_GE(CommonPrefix(salvaged, expected), expected.size() * 3 / 10);
    // The damage stays within its entry.
    EXPECT_EQ(Output("word/media/image1.png"), Expected("word/media/image1.png"));
    EXPECT_EQ(Output("word/vbaProject.bin"), Expected("word/vbaProject.bin"));
}

TEST_F(ZipExtract, DecodingResumesWhereAWholeStreamStartsAfterAReservedBlockType)
{
    // A reserved block type in the first byte fails at once; the search for
    // the next block finds the whole stream one byte further on, whether the
    // entry is read in 16 KiB pieces or in one piece of its own size.
    const std::string text = SampleText(60000);
    const std::string stream = RawDeflate(text);
    ASSERT_LT(stream.size(), 16000u);
    // The padding brings entryData to 16400 bytes, just past one 16384-byte piece, so the stream's
    // end is read in a second piece; padding 0 fits the entry in one piece. Example: a 9000-byte
    // stream gets 16400 − 1 − 9000 = 7399 zeros.
    for (const std::size_t padding : {16400 - 1 - stream.size(), std::size_t{0}}) {
        // In 0x07, the low bit marks the last block and the next two bits, 11, are the reserved
        // block type.
        const std::string entryData = "\x07" + stream + std::string(padding, '\0');
        LocalHeader h;
        h.method = 8;
        h.crc = Crc32(text);
        h.compressedSize = static_cast<std::uint32_t>(entryData.size());
        h.uncompressedSize = static_cast<std::uint32_t>(text.size());
        h.name = "word/document.xml";
        // The stub ends the entry list with a central-directory signature.
        ASSERT_TRUE(Extract(Header(h) + entryData + CentralDirectoryStub()));
        EXPECT_EQ(Output("word/document.xml"), text) << entryData.size();
    }
}

TEST_F(ZipExtract, TruncatedPackageKeepsWhatIsLeftOfItsEntries)
{
    const std::string intact = Python("intact.zip");
    const std::string document = Expected("word/document.xml");
    const std::string image = Expected("word/media/image1.png");
    {
        const DataRange data = FindEntryData(intact, "word/document.xml");
        // Cut halfway through the document's compressed data. The output may hold only correct
        // bytes and must reach 40% of the document, while entries before it stay whole.
        ASSERT_TRUE(Extract(intact.substr(0, data.start + data.compressedSize / 2)));
        const std::string salvaged = Output("word/document.xml");
        EXPECT_EQ(CommonPrefix(salvaged, document), salvaged.size()) << "only good bytes";
        EXPECT_GE(salvaged.size(), document.size() * 4 / 10);
        EXPECT_EQ(Output("_rels/.rels"), Expected("_rels/.rels"));
    }
    {
        const DataRange data = FindEntryData(intact, "word/media/image1.png");
        // Cut 40000 bytes into the image's data. The image must come out as exactly its first
        // 40000 bytes, and the earlier document must stay whole.
        ASSERT_TRUE(Extract(intact.substr(0, data.start + 40000)));
        EXPECT_EQ(Output("word/media/image1.png"), image.substr(0, 40000));
        EXPECT_EQ(Output("word/document.xml"), document);
    }
    {
        // Entries whose data ends exactly at the last byte are complete.
        const std::string text = SampleText(20000, 3);
        // There is no central directory in either order, so the last entry's data ends at the
        // file's final byte.
        ASSERT_TRUE(Extract(StoredEntry("a.bin", image) + DeflatedEntry("b.xml", text)));
        EXPECT_EQ(Output("b.xml"), text);
        ASSERT_TRUE(Extract(DeflatedEntry("b.xml", text) + StoredEntry("a.bin", image)));
        EXPECT_EQ(Output("a.bin"), image);
    }
}

TEST_F(ZipExtract, DataDescriptorLookups)
{
    const std::string text = SampleText(50000, 5);
    const std::string stream = RawDeflate(text);
    LocalHeader streamed;
    // Flag value 8 says the sizes follow the data in a descriptor. The crc and sizes stay at
    // LocalHeader's defaults.
    streamed.flags = 8;
    streamed.method = 8;
    streamed.name = "word/document.xml";
    const std::string next = StoredEntry("next.txt", "after");
    // The descriptor body holds the crc, the compressed size and the uncompressed size, each four
    // bytes little-endian.
    const std::string sizes = Le32(Crc32(text)) + Le32(static_cast<std::uint32_t>(stream.size())) +
                              Le32(static_cast<std::uint32_t>(text.size()));
    struct Case {
        const char* what;
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"with signature", Header(streamed) + stream + "PK\x07\x08" + sizes + next, text},
        {"without signature", Header(streamed) + stream + sizes + next, text},
        // No descriptor to be found: decoded until the stream ends.
        {"file ends after the data", Header(streamed) + stream, text},
        {"next header straight after the data", Header(streamed) + stream + next, text},
        {"compressed size above uncompressed", Header(streamed) + stream + Le32(1) + Le32(9000) + Le32(10) + next, text},
    };
    // next.txt exists in every case except the one that ends right after the stream, so the check
    // after extraction is guarded.
    for (const Case& c : cases) {
        fs::remove_all(out);
        fs::create_directory(out);
        ASSERT_TRUE(Extract(c.bytes)) << c.what;
        EXPECT_EQ(Output("word/document.xml"), c.expected) << c.what;
        if (c.bytes.find("next.txt") != std::string::npos) {
            EXPECT_EQ(Output("next.txt"), "after") << c.what;
        }
    }
}

TEST_F(ZipExtract, StoredAndDeflatedEntriesOfManySizes)
{
    std::string noise(100000, '\0');
    unsigned state = 11;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    const std::string small = SampleText(2000, 9);   // about a hundred compressed bytes
    const std::string pieces = noise.substr(0, 40000); // incompressible: three 16 KiB pieces
    ASSERT_LT(RawDeflate(small).size(), 16384u);
    // A deflated entry whose sizes happen to be equal is copied undecoded.
    LocalHeader equal;
    equal.method = 8;
    equal.crc = 1;
    // The data's first byte, 0x07, would start a reserved block if decoded. Getting the raw bytes
    // back therefore shows the entry was copied.
    equal.compressedSize = equal.uncompressedSize = 6;
    equal.name = "equal.bin";
    const std::string bytes = StoredEntry("big.bin", noise) + DeflatedEntry("small.xml", small) +
                              DeflatedEntry("pieces.bin", pieces) + Header(equal) + "\x07raw!!" +
                              StoredEntry("again.bin", "first") + StoredEntry("again.bin", "second") +
                              CentralDirectoryStub();
    ASSERT_TRUE(Extract(bytes));
    EXPECT_EQ(Output("big.bin"), noise);
    EXPECT_EQ(Output("small.xml"), small);
    EXPECT_EQ(Output("pieces.bin"), pieces);
    EXPECT_EQ(Output("equal.bin"), "\x07raw!!");
    EXPECT_EQ(Output("again.bin"), "second") << "the later entry replaces the earlier";
}

TEST_F(ZipExtract, NamesBecomePathsBelowTheOutputFolder)
{
    // The expected listing shows the following outcomes. a//b.txt lands at a/b.txt and
    // word\\styles.xml at word/styles.xml. x\\y.txt, the empty name and names ending in '/' write
    // no file, dir/sub/ leaves only a dir folder, and a name with an embedded NUL is cut at the
    // NUL.
    const std::string bytes = StoredEntry("word/document.xml", "doc") + StoredEntry("word/media/image1.png", "png") +
                              StoredEntry("a//b.txt", "ab") + StoredEntry("x\\y.txt", "no x folder") +
                              StoredEntry("word\\styles.xml", "styles") + StoredEntry("dir/sub/", "folder?") +
                              StoredEntry(std::string("name\0junk", 9), "cut") + StoredEntry("", "no name") +
                              StoredEntry("folder/", "") + CentralDirectoryStub();
    ASSERT_TRUE(Extract(bytes));
    EXPECT_EQ(Listing(out), (std::set<std::string>{"word", "word/document.xml", "word/media",
                                                   "word/media/image1.png", "word/styles.xml", "a", "a/b.txt",
                                                   "dir", "name"}));
    EXPECT_EQ(Output("word/styles.xml"), "styles");
    EXPECT_EQ(Output("name"), "cut");
    EXPECT_EQ(zip.m_pathParts, (std::vector<std::string>{})) << "the last entry with a name has no '/'";
}

TEST_F(ZipExtract, EntryNamesNeverWriteOutsideTheOutputFolder)
{
    // victim sits beside out, so any escape shows up in the listing of dir.
    fs::create_directory(dir / "victim");
    const std::string absolute = (dir / "victim" / "abs.txt").string();
    const std::string bytes = StoredEntry("../evil.txt", "x") + StoredEntry("a/../../evil2.txt", "x") +
                              StoredEntry("..\\evil3.txt", "x") + StoredEntry(absolute, "x") +
                              StoredEntry("\\evil4.txt", "x") + StoredEntry("C:/evil5.txt", "x") +
                              StoredEntry("ok/..hidden", "kept") + StoredEntry("good.txt", "kept") +
                              CentralDirectoryStub();
    ASSERT_TRUE(Extract(bytes));
    EXPECT_EQ(Listing(out), (std::set<std::string>{"good.txt", "ok", "ok/..hidden"}));
    // Nothing appears outside out. ok/..hidden is kept, so only whole '..' parts are refused.
    EXPECT_EQ(Listing(dir.Path()), (std::set<std::string>{"package.docm", "out", "victim", "out/good.txt", "out/ok",
                                                          "out/ok/..hidden"}));
}

TEST_F(ZipExtract, LinksOnTheWayAreNotFollowed)
{
    fs::create_directory(dir / "victim");
    WriteFileBytes(dir / "victim" / "target.txt", "keep");
    // Pre-placed links: a directory link named word, a file link named link.txt, and a directory
    // link one level inside a real folder. Writing through any of them would change victim.
    fs::create_directory_symlink(dir / "victim", out / "word");
    fs::create_symlink(dir / "victim" / "target.txt", out / "link.txt");
    fs::create_directory(out / "real");
    fs::create_directory_symlink(dir / "victim", out / "real" / "inner");
    const std::string bytes = StoredEntry("word/document.xml", "x") + StoredEntry("word/sub/deep.xml", "x") +
                              StoredEntry("link.txt", "x") + StoredEntry("real/inner\\b.txt", "x") +
                              StoredEntry("good.txt", "kept") + CentralDirectoryStub();
    ASSERT_TRUE(Extract(bytes));
    // victim keeps its single file with its original content.
    EXPECT_EQ(Listing(dir / "victim"), (std::set<std::string>{"target.txt"}));
    EXPECT_EQ(ReadFileBytes(dir / "victim" / "target.txt"), "keep");
    EXPECT_EQ(Output("good.txt"), "kept");
}

TEST_F(ZipExtract, RunningFlagDroppingDuringExtractionFinishesTheEntryUnderWay)
{
    const std::string bytes = StoredEntry("one.txt", "1") + StoredEntry("two.txt", "2") +
                              StoredEntry("three.txt", "3") + CentralDirectoryStub();
    // Scan messages: range, three local headers; then extraction 0 and the
    // position of entry 1 of 4, then of entry 2, when the flag drops.
    progress.onMessage = [&](const RecordedMessage& m, std::size_t index) {
        // index counts from zero, so index 6 is the seventh message, the position sent for entry
        // 2.
        if (m.message == WM_PROGRESS_SETPOS && index == 6)
            app.m_bRunning = 0;
    };
    ASSERT_TRUE(Extract(bytes));
    EXPECT_EQ(Listing(out), (std::set<std::string>{"one.txt", "two.txt"}));
    const auto positions = progress.Positions();
    // The last four positions are 0 at the start, 0 for entry 1, 250 for entry 2, and then 1000,
    // which still closes the run after the early stop.
    EXPECT_EQ(std::vector<platform::WParam>(positions.end() - 4, positions.end()),
              (std::vector<platform::WParam>{0, 0, 250, 1000}));
}

TEST_F(ZipExtract, WriteFailureEndsOnlyThatEntry)
{
    // A file-size limit stands in for a full disk: writes past it fail.
    const std::string bytes = Python("intact.zip");
    // SIGXFSZ would end the process when a write passes the limit. With the signal ignored, the
    // write fails instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // The limit is 65536 bytes per file. The package is written before the limit is applied, since
    // it may be larger.
    limited.rlim_cur = 65536;
    WriteFileBytes(package, bytes);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool result = zip.ExtractAll(package, out);
    // The limit and signal are restored before any check that could return early.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_TRUE(result);
    const std::string document = Output("word/document.xml");
    EXPECT_LE(document.size(), 65536u);
    // Whatever was written before the failure must be a correct prefix, and later entries must
    // come out whole.
    EXPECT_EQ(document, Expected("word/document.xml").substr(0, document.size()));
    EXPECT_EQ(Output("word/vbaProject.bin"), Expected("word/vbaProject.bin"));
    EXPECT_EQ(Output("docProps/app.xml"), Expected("docProps/app.xml"));
    EXPECT_EQ(progress.Positions().back(), 1000u);
}

TEST_F(ZipExtract, BadInputGetsAnOrdinaryOutcome)
{
    // More than two MiB of pseudo-random bytes from a fixed seed.
    std::string noise(2 * MiB + 77, '\0');
    unsigned state = 3;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    LocalHeader absurd;
    absurd.method = 8;
    absurd.crc = 1;
    // A compressed size that runs far past the end of the file.
    absurd.compressedSize = 0xFFFFFFF0;
    absurd.uncompressedSize = 1;
    absurd.name = "past-the-end.bin";
    LocalHeader longName = absurd;
    // The name length field says 0xFFFF, but no name bytes follow the header.
    longName.nameLengthField = 0xFFFF;
    LocalHeader shortZip64 = absurd;
    shortZip64.version = 45;
    shortZip64.name = "zip64.bin";
    // An extra block with id 1 that declares 16 bytes but carries only 3.
    shortZip64.extra = Le16(1) + Le16(16) + "\x01\x02\x03";
    LocalHeader negativeExtra = absurd;
    negativeExtra.extra = std::string(3, 'e');
    std::string negativeExtraBytes = Header(negativeExtra);
    // Bytes 28–29 hold the extra length. 0x8000 is negative if read as a signed 16-bit number.
    negativeExtraBytes[28] = '\x00';
    negativeExtraBytes[29] = '\x80';
    LocalHeader early;
    early.flags = 8;
    early.method = 8;
    std::string signatures;
    // 5000 back-to-back local-header signatures, each too short to be a header.
    for (int k = 0; k < 5000; ++k)
        signatures += "PK\x03\x04";
    const std::string cases[] = {
        noise.substr(0, 200000),
        noise,
        Header(absurd) + "abc",
        Header(longName),
        Header(shortZip64) + RawDeflate("zip64"),
        negativeExtraBytes + RawDeflate("negative extra"),
        "PK\x03\x04" + Header(early), // a descriptor lookup would start before the file
        signatures,
        signatures + std::string(MiB, '\0') + signatures,
    };
    for (const std::string& bytes : cases) {
        // Every case must still report success and end at position 1000.
        EXPECT_TRUE(Extract(bytes)) << bytes.size();
        EXPECT_EQ(progress.Positions().back(), 1000u);
    }
    // Nothing may be written anywhere in the test folder outside out.
    for (const std::string& name : Listing(dir.Path()))
        EXPECT_TRUE(name == "package.docm" || name == "out" || name.rfind("out/", 0) == 0) << name;
}

} // namespace
