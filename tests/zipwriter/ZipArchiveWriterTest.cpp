// Archives written through the zip writer, read back by independent readers
// (Python's zipfile, unzip, bsdtar) and byte by byte.
#include "tests/support/TempDir.h"
#include "tests/zipwriter/SampleData.h"

#include "zip/ZipArchive.h"
#include "zip/ZipArchiveWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
namespace fs = std::filesystem;

namespace {

// Outcome of one shell command: status stays -1 when the pipe cannot be opened or the command does
// not end with an exit code, and output holds stdout and stderr together.
struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs command through the shell with stderr redirected into the pipe, so any warning a reader
// prints lands in output. It reads 4096-byte chunks until fread returns 0.
CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.output.append(chunk, n);
    const int status = ::pclose(pipe);
    // pclose gives a wait status, not an exit code; a command killed by a signal maps to -1, so a
    // check against 0 still fails.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single quotes keep a path with spaces as one shell argument.
std::string Quote(const fs::path& path)
{
    return "'" + path.string() + "'";
}

// One entry as Python's zipfile reads it.
struct Listed {
    std::string name;
    // 8 is deflate, 0 is stored.
    int method = -1;
    // General-purpose bit flags of the entry, such as 2 or 0x802 in the tests below.
    int flags = -1;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::string dateTime;
    // Parsed from hex: Unix mode in the high 16 bits, DOS attributes in the low byte.
    std::uint32_t external = 0;
    std::uint64_t offset = 0;
    // Hex of the central header's extra field, lowercase, two digits per byte.
    std::string extraHex;
    // Made-by field as the script prints it, compared as text such as "11.23".
    std::string madeBy;
    // CRC-32 of the bytes the reader decompresses, as 8 lowercase hex digits. Comparing it with
    // Hex32(Crc(content)) checks that the data round-trips, not just the stored CRC.
    std::string dataCrc;
};

// Runs the reader script on archive and parses one line per entry, in directory order, as 12
// '|'-separated fields. crc and external are hex, the other numbers are decimal.
std::vector<Listed> ListWithPython(const fs::path& archive)
{
    const CommandResult r = RunCommand(std::string(PYTHON3_EXECUTABLE) + " " + READ_ZIP_SCRIPT + " " + Quote(archive));
    // EXPECT rather than ASSERT, so parsing still runs and the output is printed with the failure.
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<Listed> entries;
    std::istringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '|'))
            f.push_back(field);
        // A line of another shape is a test failure but is skipped, so the remaining entries are
        // still checked.
        if (f.size() != 12) {
            ADD_FAILURE() << "unexpected line: " << line;
            continue;
        }
        Listed e;
        e.name = f[0];
        e.method = std::stoi(f[1]);
        e.flags = std::stoi(f[2]);
        e.crc = static_cast<std::uint32_t>(std::stoul(f[3], nullptr, 16));
        e.compressedSize = std::stoull(f[4]);
        e.size = std::stoull(f[5]);
        e.dateTime = f[6];
        e.external = static_cast<std::uint32_t>(std::stoul(f[7], nullptr, 16));
        e.offset = std::stoull(f[8]);
        e.extraHex = f[9];
        e.madeBy = f[10];
        e.dataCrc = f[11];
        entries.push_back(e);
    }
    return entries;
}

std::uint32_t Crc(const std::string& bytes)
{
    // zlib's crc32 seeded with 0 gives the standard CRC-32 that zip headers store.
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string Hex32(std::uint32_t v)
{
    // Eight hex digits plus the terminator; %08x zero-pads, so 0x1a2b becomes "00001a2b", the same
    // form as dataCrc.
    char s[9];
    std::snprintf(s, sizeof s, "%08x", v);
    return s;
}

std::uint32_t Le16(const std::string& b, std::size_t at)
{
    // Little-endian: bytes 0x34 0x12 give 0x1234. The unsigned char casts keep bytes of 0x80 and
    // up from sign-extending.
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t Le32(const std::string& b, std::size_t at)
{
    // Two 16-bit halves, low half first.
    return Le16(b, at) | (Le16(b, at + 2) << 16);
}

// Lowest byte first, keeping only count bytes: LeBytes(0x0B17, 2) is "\x17\x0B".
std::string LeBytes(std::uint32_t v, int count)
{
    std::string s;
    for (int i = 0; i < count; i++)
        s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}

std::string HexBytes(const std::string& bytes)
{
    std::string s;
    for (unsigned char c : bytes) {
        char h[3];
        std::snprintf(h, sizeof h, "%02x", c);
        s += h;
    }
    return s;
}

// utimensat takes the access time first and the modification time second. Nanoseconds stay zero,
// so the stamps are whole seconds. A failing ASSERT here ends only this helper, not the calling
// test.
void SetTimes(const fs::path& path, std::int64_t modified, std::int64_t accessed)
{
    timespec times[2] = {};
    times[0].tv_sec = static_cast<time_t>(accessed);
    times[1].tv_sec = static_cast<time_t>(modified);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// UTC seconds of a calendar date.
std::int64_t Utc(int year, int month, int day, int hour, int minute, int second)
{
    // timegm reads the fields as UTC and ignores TZ, so the result does not depend on
    // ScopedTimeZone. Utc(2021, 5, 3, 14, 30, 45) is the same value in every zone.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<std::int64_t>(::timegm(&t));
}

// A local-clock time as Python shows a DOS date-time: 2-second steps.
std::string DosText(std::int64_t localClock)
{
    const std::time_t t = static_cast<std::time_t>(localClock);
    std::tm f{};
    ::gmtime_r(&t, &f);
    char s[64];
    std::snprintf(s, sizeof s, "%04d-%02d-%02d %02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                  f.tm_min, f.tm_sec & ~1);
    return s;
}

// Sets TZ for the test's duration; ZipArchiveCreate re-reads it.
class ScopedTimeZone {
public:
    // Saves the previous TZ first, then sets the new one. tzset makes the C library's local-time
    // functions take the new zone at once.
    explicit ScopedTimeZone(const std::string& tz)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_hadOld = true;
        ::setenv("TZ", tz.c_str(), 1);
        ::tzset();
    }
    // Restores the previous TZ, or removes it if there was none, and calls tzset again so later
    // tests see the original zone.
    ~ScopedTimeZone()
    {
        if (m_hadOld)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_old;
    // Tells an unset TZ apart from one that was set, so the destructor can unset it again.
    bool m_hadOld = false;
};

// Writes one archive from (entry name, source path) pairs; every add must succeed.
void WriteArchive(const fs::path& archive, const std::vector<std::pair<std::string, fs::path>>& entries)
{
    // If creation fails, the ASSERT returns from this helper only. The calling test goes on and
    // fails when it reads the archive.
    ZipArchiveHandle* handle = ZipArchiveCreate(archive);
    ASSERT_NE(handle, nullptr);
    for (const auto& [name, source] : entries)
        EXPECT_EQ(ZipArchiveAddFile(handle, name, source), ZIPWRITE_OK) << name;
    EXPECT_EQ(ZipArchiveClose(handle), ZIPWRITE_OK);
}

// The data bytes of an entry, from its local header on.
std::string EntryData(const std::string& archive, const Listed& entry)
{
    const std::size_t at = static_cast<std::size_t>(entry.offset);
    // The local header has 30 fixed bytes, then the name (length at +26) and the extra field
    // (length at +28). For "b.zip" with a 17-byte extra field, data starts 52 bytes after the
    // header.
    const std::size_t dataStart = at + 30 + Le16(archive, at + 26) + Le16(archive, at + 28);
    // The compressed size comes from the central directory as the reader parsed it.
    return archive.substr(dataStart, static_cast<std::size_t>(entry.compressedSize));
}

} // namespace

TEST(ZipWriter, EmptyArchiveIsJustTheEndRecord)
{
    TempDir dir;
    const fs::path archive = dir / "empty.zip";
    // The 5000 bytes of filler check that Create truncates an existing file.
    WriteFileBytes(archive, std::string(5000, 'x')); // replaced, not appended to
    ZipArchiveHandle* handle = ZipArchiveCreate(archive);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(ZipArchiveClose(handle), ZIPWRITE_OK);
    // 22 bytes: the end-record signature, then zero disk numbers, zero entry counts, zero
    // directory size and offset, and no comment.
    EXPECT_EQ(ReadFileBytes(archive), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(ZipWriter, PackageReadsBackWithIndependentReaders)
{
    // In UTC the local clock equals UTC, so the DOS time and the extended timestamp give the same
    // wall time.
    ScopedTimeZone tz("UTC0");
    TempDir dir;
    const fs::path folder = dir / "package";
    std::vector<std::string> names = sample_data::WritePackageFolder(folder);
    // Adds a zero-length file so the deflate path also handles empty input.
    WriteFileBytes(folder / "empty.txt", "");
    names.push_back("empty.txt");
    const std::int64_t modified = Utc(2021, 5, 3, 14, 30, 45);
    std::vector<std::pair<std::string, fs::path>> entries;
    for (const std::string& name : names) {
        // The access time is set an hour earlier than the modification time, so a stamp that took
        // the wrong one would show up.
        SetTimes(folder / name, modified, modified - 3600);
        std::string backslashed = name;
        // Names go in with '\', and the check against names below expects '/', so the writer must
        // convert the separators.
        std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
        entries.emplace_back(backslashed, folder / name);
    }
    const fs::path archive = dir / "package.docm";
    WriteArchive(archive, entries);
    const std::string bytes = ReadFileBytes(archive);

    const std::vector<Listed> listed = ListWithPython(archive);
    ASSERT_EQ(listed.size(), names.size());
    for (std::size_t i = 0; i < names.size(); i++) {
        const Listed& e = listed[i];
        SCOPED_TRACE(e.name);
        const std::string content = ReadFileBytes(folder / names[i]);
        EXPECT_EQ(e.name, names[i]);
        // Every part is deflated: none of the package's suffixes are on the stored list.
        EXPECT_EQ(e.method, 8);
        // Flag value 2 is general-purpose bit 1, which for deflate marks the maximum-compression
        // option.
        EXPECT_EQ(e.flags, 2);
        EXPECT_EQ(e.size, content.size());
        EXPECT_EQ(e.crc, Crc(content));
        EXPECT_EQ(e.dataCrc, Hex32(Crc(content)));
        EXPECT_EQ(e.dateTime, "2021-05-03 14:30:44"); // DOS time counts 2-second steps
        // 0x8180 in the high half is a regular file with mode 0600. 0x20 in the low byte is the
        // DOS archive bit.
        EXPECT_EQ(e.external, 0x81800020u);
        EXPECT_EQ(e.madeBy, "11.23");
        // "5554" is "UT", "0500" is a length of 5, and 07 sets the flags byte. Then comes only the
        // modification time: the central copy leaves out the access and creation times.
        EXPECT_EQ(e.extraHex, "5554050007" + HexBytes(LeBytes(static_cast<std::uint32_t>(modified), 4)));
        EXPECT_EQ(bytes.substr(static_cast<std::size_t>(e.offset), 4), "PK\x03\x04");
    }
    // back() is empty.txt, because it was pushed last.
    EXPECT_EQ(listed.back().compressedSize, 2u); // the empty file: 03 00

    // unzip -t decompresses every entry and checks each CRC.
    const CommandResult test = RunCommand(std::string(UNZIP_EXECUTABLE) + " -t " + Quote(archive));
    EXPECT_EQ(test.status, 0) << test.output;
    const CommandResult document =
        RunCommand(std::string(BSDTAR_EXECUTABLE) + " -xOf " + Quote(archive) + " word/document.xml");
    EXPECT_EQ(document.status, 0);
    // EXPECT_TRUE on == keeps a mismatch from dumping both multi-megabyte strings.
    EXPECT_TRUE(document.output == ReadFileBytes(folder / "word/document.xml"));
}

TEST(ZipWriter, HeadersAreWrittenByteForByte)
{
    ScopedTimeZone tz("UTC0");
    TempDir dir;
    const fs::path source = dir / "a.xml";
    WriteFileBytes(source, "abc");
    // Last written at 14:30:45 local time on 3 May 2021: DOS time 0x73D6, date 0x52A3.
    const std::int64_t modified = Utc(2021, 5, 3, 14, 30, 45);
    const std::int64_t accessed = Utc(2022, 1, 2, 3, 4, 5);
    SetTimes(source, modified, accessed);
    const std::int64_t before = std::time(nullptr);
    WriteFileBytes(dir / "b.zip", "inner");
    SetTimes(dir / "b.zip", modified, accessed);
    const fs::path archive = dir / "out.zip";
    WriteArchive(archive, {{"word\\a.xml", source}, {"b.zip", dir / "b.zip"}});
    const std::string bytes = ReadFileBytes(archive);

    // The creation times are the files' birth (or change) times: now.
    const std::uint32_t created1 = Le32(bytes, 30 + 10 + 13);
    // The creation time can only be compared with the clock, so it gets 5 seconds of slack on each
    // side.
    EXPECT_GE(created1, before - 5);
    EXPECT_LE(created1, std::time(nullptr) + 5);
    // The first entry takes 62 bytes: a 30-byte header, the 10-byte name, 17 bytes of extra field
    // and 5 bytes of deflated data.
    const std::size_t second = 30 + 10 + 17 + 5;
    const std::uint32_t created2 = Le32(bytes, second + 30 + 5 + 13);

    auto localHeader = [&](std::uint16_t flags, std::uint16_t method, std::uint32_t crc, std::uint32_t size,
                           std::uint32_t compressed, const std::string& name, std::uint32_t created) {
        // Version needed is 20. DOS time is (14 << 11) | (30 << 5) | (45 / 2) = 0x73D6. DOS date
        // is ((2021 - 1980) << 9) | (5 << 5) | 3 = 0x52A3. The 17-byte extra field is "UT", a
        // length of 13, flags 7, then the modification, access and creation times. The compressed
        // size comes before the uncompressed size, the reverse of the parameter order.
        return std::string("PK\x03\x04", 4) + LeBytes(20, 2) + LeBytes(flags, 2) + LeBytes(method, 2) +
               LeBytes(0x73D6, 2) + LeBytes(0x52A3, 2) + LeBytes(crc, 4) + LeBytes(compressed, 4) +
               LeBytes(size, 4) + LeBytes(static_cast<std::uint32_t>(name.size()), 2) + LeBytes(17, 2) + name +
               "UT" + LeBytes(13, 2) + "\x07" + LeBytes(static_cast<std::uint32_t>(modified), 4) +
               LeBytes(static_cast<std::uint32_t>(accessed), 4) + LeBytes(created, 4);
    };
    auto centralHeader = [&](std::uint16_t flags, std::uint16_t method, std::uint32_t crc, std::uint32_t size,
                             std::uint32_t compressed, const std::string& name, std::uint32_t offset) {
        // Made-by is 0x0B17. The extra field is only 9 bytes: its flags byte still says 7, but it
        // carries just the modification time. Disk number, internal attributes and comment length
        // are zero.
        return std::string("PK\x01\x02", 4) + LeBytes(0x0B17, 2) + LeBytes(20, 2) + LeBytes(flags, 2) +
               LeBytes(method, 2) + LeBytes(0x73D6, 2) + LeBytes(0x52A3, 2) + LeBytes(crc, 4) +
               LeBytes(compressed, 4) + LeBytes(size, 4) + LeBytes(static_cast<std::uint32_t>(name.size()), 2) +
               LeBytes(9, 2) + LeBytes(0, 2) + LeBytes(0, 2) + LeBytes(0, 2) + LeBytes(0x81800020, 4) +
               LeBytes(offset, 4) + name + "UT" + LeBytes(5, 2) + "\x07" +
               LeBytes(static_cast<std::uint32_t>(modified), 4);
    };
    const std::string expectedFirst =
        localHeader(2, 8, Crc("abc"), 3, 5, "word/a.xml", created1) + std::string("\x4B\x4C\x4A\x06\x00", 5);
    // The ".zip" suffix makes this entry stored: flags 0, method 0, and compressed size equal to
    // the size of "inner".
    const std::string storedEntry = localHeader(0, 0, Crc("inner"), 5, 5, "b.zip", created2) + "inner";
    const std::string directory = centralHeader(2, 8, Crc("abc"), 3, 5, "word/a.xml", 0) +
                                  centralHeader(0, 0, Crc("inner"), 5, 5, "b.zip",
                                                static_cast<std::uint32_t>(expectedFirst.size()));
    // The end record holds disk number and directory disk (both 0), entries on this disk and in
    // total (2 and 2), the directory size, the directory offset (the total size of both entries)
    // and no comment.
    const std::string end = std::string("PK\x05\x06", 4) + LeBytes(0, 4) + LeBytes(2, 2) + LeBytes(2, 2) +
                            LeBytes(static_cast<std::uint32_t>(directory.size()), 4) +
                            LeBytes(static_cast<std::uint32_t>(expectedFirst.size() + storedEntry.size()), 4) +
                            LeBytes(0, 2);
    EXPECT_EQ(bytes, expectedFirst + storedEntry + directory + end);
}

TEST(ZipWriter, ArchiveSuffixesAreStoredEverythingElseDeflated)
{
    const struct {
        const char* name;
        bool stored;
    } cases[] = {
        {"a.zip", true},          {"A.ZIP", true},          {"x.z", true},          {"x.Z", true},
        {"x.zoo", true},          {"x.arc", true},          {"x.lzh", true},        {"x.arj", true},
        {"x.gz", true},           {"x.TGZ", true},          {"a.zip.xml", false},   {"noext", false},
        {"_rels\\.rels", false},  {"dir.zip\\file", false}, {"dir.zip/file", false}, {"x.zipx", false},
        {"x.gzip", false},        {"word/document.xml", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HasStoredSuffix(c.name), c.stored) << c.name;

    // In an archive: method, flags and data follow the choice.
    TempDir dir;
    const std::string content = sample_data::DocumentXml(5000);
    WriteFileBytes(dir / "src", content);
    // The same source goes in under two names. The uppercase suffix still selects stored, and the
    // backslash name stays deflated.
    WriteArchive(dir / "s.zip", {{"inner.ZIP", dir / "src"}, {"dir.zip\\file", dir / "src"}});
    const std::vector<Listed> listed = ListWithPython(dir / "s.zip");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].method, 0);
    EXPECT_EQ(listed[0].flags, 0);
    // For a stored entry, the compressed size is the content size and the data bytes are the
    // content itself.
    EXPECT_EQ(listed[0].compressedSize, content.size());
    EXPECT_EQ(EntryData(ReadFileBytes(dir / "s.zip"), listed[0]), content);
    // The reader sees '/' where the name was given with '\'.
    EXPECT_EQ(listed[1].name, "dir.zip/file");
    EXPECT_EQ(listed[1].method, 8);
    EXPECT_EQ(listed[1].flags, 2);
    EXPECT_EQ(listed[1].dataCrc, Hex32(Crc(content)));
}

// A part name that is not ASCII (a picture named in German, Japanese or with
// an emoji) is UTF-8 here: it is marked so in both headers, and readers find
// the part under the name its relationship and content type give. ASCII
// names keep the flags they always had (HeadersAreWrittenByteForByte), and a
// name that is not UTF-8 is not claimed to be.
TEST(ZipWriter, NamesThatAreNotAsciiAreMarkedUtf8)
{
    TempDir dir;
    // A PNG signature followed by 600 equal bytes. ".png" is not a stored suffix, so this is
    // deflated too.
    const std::string picture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(600, '\x42');
    const std::string xml = sample_data::DocumentXml(2000);
    WriteFileBytes(dir / "picture", picture);
    WriteFileBytes(dir / "xml", xml);
    const struct {
        std::string name;      // as given, UTF-8 unless said
        std::string read;      // the name Python's reader gives, as UTF-8
        int flags;             // in both headers
        const std::string* content;
    } entries[] = {
        {"word\\media\\Bild_\xC3\xA4.png", "word/media/Bild_\xC3\xA4.png", 0x802, &picture},
        {"word/document.xml", "word/document.xml", 2, &xml},
        {"word/media/\xE5\x86\x99\xE7\x9C\x9F.jpeg", "word/media/\xE5\x86\x99\xE7\x9C\x9F.jpeg", 0x802, &picture},
        {"word/media/\xF0\x9F\x98\x80.gif", "word/media/\xF0\x9F\x98\x80.gif", 0x802, &picture},
        {"customXml/\xC3\x84rger.zip", "customXml/\xC3\x84rger.zip", 0x800, &xml}, // stored
        // Latin-1, not UTF-8: no flag, so readers take code page 437 (0xE9 is Theta there).
        {"word/caf\xE9.xml", "word/caf\xCE\x98.xml", 2, &xml},
        // A lead byte without its continuation, and an overlong '/'.
        {"word/a\xC3.xml", "word/a\xE2\x94\x9C.xml", 2, &xml},
        {"word/b\xC0\xAF.xml", "word/b\xE2\x94\x94\xC2\xBB.xml", 2, &xml},
    };
    const fs::path archive = dir / "names.docm";
    std::vector<std::pair<std::string, fs::path>> toWrite;
    // The content pointer picks which of the two source files is written under each name.
    for (const auto& e : entries)
        toWrite.emplace_back(e.name, e.content == &picture ? dir / "picture" : dir / "xml");
    WriteArchive(archive, toWrite);
    const std::string bytes = ReadFileBytes(archive);

    const std::vector<Listed> listed = ListWithPython(archive);
    ASSERT_EQ(listed.size(), std::size(entries));
    for (std::size_t i = 0; i < listed.size(); ++i) {
        SCOPED_TRACE(entries[i].read);
        EXPECT_EQ(listed[i].name, entries[i].read);
        EXPECT_EQ(listed[i].flags, entries[i].flags);
        EXPECT_EQ(listed[i].dataCrc, Hex32(Crc(*entries[i].content)));
    }

    // Byte by byte: each central header and the local header it points to
    // carry the same flags, and the name's bytes as given ('/' for '\').
    const std::size_t end = bytes.size() - 22;
    // With no archive comment, the end record is exactly the last 22 bytes.
    ASSERT_EQ(bytes.substr(end, 4), "PK\x05\x06");
    // The central directory's offset is at +16 in the end record.
    std::size_t at = Le32(bytes, end + 16);
    for (const auto& e : entries) {
        std::string name = e.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        SCOPED_TRACE(e.read);
        ASSERT_EQ(bytes.substr(at, 4), "PK\x01\x02");
        const std::size_t nameLength = Le16(bytes, at + 28);
        // The name follows the 46 fixed bytes of the central header.
        EXPECT_EQ(bytes.substr(at + 46, nameLength), name);
        // Flags are at +8 in the central header, at +6 in the local header, and the local header's
        // offset is at +42.
        EXPECT_EQ(Le16(bytes, at + 8), static_cast<std::uint32_t>(e.flags));
        const std::size_t local = Le32(bytes, at + 42);
        EXPECT_EQ(Le16(bytes, local + 6), static_cast<std::uint32_t>(e.flags));
        EXPECT_EQ(bytes.substr(local + 30, Le16(bytes, local + 26)), name);
        // The next central header follows the name, the extra field (length at +30) and the
        // comment (length at +32).
        at += 46 + nameLength + Le16(bytes, at + 30) + Le16(bytes, at + 32);
    }

    // Other readers: unzip tests the whole archive and lists the names as
    // UTF-8; bsdtar finds the picture under its UTF-8 name.
    const CommandResult test = RunCommand(std::string(UNZIP_EXECUTABLE) + " -t " + Quote(archive));
    EXPECT_EQ(test.status, 0) << test.output;
    // zipinfo mode (-Z1) lists bare names, one per line. It runs under a UTF-8 locale so the
    // listing's bytes can be matched against the UTF-8 names.
    const CommandResult listing = RunCommand("LC_ALL=C.UTF-8 " + std::string(UNZIP_EXECUTABLE) + " -Z1 " + Quote(archive));
    EXPECT_EQ(listing.status, 0) << listing.output;
    for (const auto& e : entries)
        if (e.flags & 0x800) {
            EXPECT_NE(listing.output.find(e.read + "\n"), std::string::npos) << e.read << " not in\n" << listing.output;
        }
    const CommandResult extracted = RunCommand("LC_ALL=C.UTF-8 " + std::string(BSDTAR_EXECUTABLE) + " -xOf " +
                                               Quote(archive) + " " + Quote(entries[0].read));
    EXPECT_EQ(extracted.status, 0) << extracted.output;
    EXPECT_TRUE(extracted.output == picture);
}

TEST(ZipWriter, ExternalAttributesFollowWritePermission)
{
    TempDir dir;
    WriteFileBytes(dir / "rw.txt", "x");
    WriteFileBytes(dir / "ro.txt", "x");
    // Mode 0444 takes away write permission, which should drop the 0200 bit and set the DOS
    // read-only bit.
    ASSERT_EQ(::chmod((dir / "ro.txt").c_str(), 0444), 0);
    WriteArchive(dir / "a.zip", {{"rw.txt", dir / "rw.txt"}, {"ro.txt", dir / "ro.txt"}});
    const std::vector<Listed> listed = ListWithPython(dir / "a.zip");
    ASSERT_EQ(listed.size(), 2u);
    // 0x8000 regular file, 0x0100 owner read, 0x0080 owner write, and DOS archive 0x20.
    EXPECT_EQ(listed[0].external, 0x80000000u + 0x01000000u + 0x00800000u + 0x20u);
    // No owner-write bit, and the DOS attributes become 0x21: archive plus read-only.
    EXPECT_EQ(listed[1].external, 0x80000000u + 0x01000000u + 0x21u);
}

namespace {

// A POSIX time-zone rule with daylight saving from firstDay to lastDay
// (day of the year, 1 to 365); standard time UTC+2, summer time UTC+3.
std::string ZoneWithSummer(int firstDay, int lastDay)
{
    // wrap folds any day number into 1..365: day -5 gives ((-6 % 365) + 365) % 365 + 1 = 360, so a
    // window near the start or end of the year wraps around.
    auto wrap = [](int day) { return ((day - 1) % 365 + 365) % 365 + 1; };
    // In the POSIX form, "-2" means two hours east of UTC. With no offset after "XDT", summer time
    // is one hour ahead. "Jn" counts days 1 to 365 and never counts February 29.
    return "XST-2XDT,J" + std::to_string(wrap(firstDay)) + ",J" + std::to_string(wrap(lastDay));
}

int TodayOfYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    ::gmtime_r(&now, &t);
    // tm_yday starts at 0. Day 366 of a leap year is clamped to 365, because the J form has no day
    // 366.
    return std::min(t.tm_yday + 1, 365);
}

} // namespace

TEST(ZipWriter, TimesFollowTheTimeZoneAndStayInRange)
{
    const int today = TodayOfYear();
    const std::int64_t day = 86400;
    // Rounds down to midnight UTC, then adds 12 hours.
    const std::int64_t now = std::time(nullptr) / day * day + 12 * 3600; // noon today, away from zone changes
    const struct {
        const char* label;
        std::string tz;
        std::int64_t modified;   // UTC
        std::string dos;         // as DOS date-time
        std::int64_t unixTime;   // in the extended timestamp
    } cases[] = {
        {"UTC", "UTC0", Utc(2021, 5, 3, 14, 30, 45), "2021-05-03 14:30:44", Utc(2021, 5, 3, 14, 30, 45)},
        {"west of UTC", "EST5", Utc(2021, 5, 3, 19, 30, 45), "2021-05-03 14:30:44", Utc(2021, 5, 3, 19, 30, 45)},
        {"before 1970 and 1980", "UTC0", Utc(1965, 6, 1, 10, 20, 30), "1980-01-01 00:00:00",
         Utc(1970, 1, 1, 10, 20, 30)},
        {"after 2037", "UTC0", Utc(2050, 7, 4, 8, 0, 0), "2050-07-04 08:00:00", Utc(2037, 12, 31, 8, 0, 0)},
        {"after 2107", "UTC0", Utc(2110, 1, 1, 12, 0, 0), "2107-12-31 23:59:58", Utc(2037, 12, 31, 12, 0, 0)},
        // Summer time now (UTC+3): local times use today's offset, the way
        // back uses the standard one (UTC+2), so the stamps come out an hour late.
        {"summer time now", ZoneWithSummer(today - 20, today + 20), now - 100 * day,
         DosText(now - 100 * day + 3 * 3600), now - 100 * day + 3600},
        // Standard time now, summer time at the file's date: true times.
        {"standard time now", ZoneWithSummer(today + 90, today + 150), now - 240 * day,
         DosText(now - 240 * day + 2 * 3600), now - 240 * day},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedTimeZone tz(c.tz);
        TempDir dir;
        WriteFileBytes(dir / "f.txt", "time");
        SetTimes(dir / "f.txt", c.modified, c.modified - 7200);
        WriteArchive(dir / "t.zip", {{"f.txt", dir / "f.txt"}});
        const std::vector<Listed> listed = ListWithPython(dir / "t.zip");
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].dateTime, c.dos);
        const std::string bytes = ReadFileBytes(dir / "t.zip");
        // The extended timestamp starts after the 30-byte header, the 5-byte name "f.txt" and 5
        // bytes of "UT", length and flags. The modification time sits at +40 and the access time
        // at +44.
        EXPECT_EQ(Le32(bytes, 30 + 5 + 5), static_cast<std::uint32_t>(c.unixTime));
        EXPECT_EQ(Le32(bytes, 30 + 5 + 9), static_cast<std::uint32_t>(c.unixTime - 7200)); // accessed 2 h earlier
    }
}

TEST(ZipWriter, RefusedCallsLeaveTheArchiveUsable)
{
    TempDir dir;
    WriteFileBytes(dir / "f.txt", "some text");
    fs::create_directory(dir / "folder");
    const fs::path archive = dir / "r.zip";

    // Its parent folder does not exist, so Create returns no handle.
    EXPECT_EQ(ZipArchiveCreate(dir / "missing" / "x.zip"), nullptr);
    EXPECT_EQ(ZipArchiveAddFile(nullptr, "f.txt", dir / "f.txt"), ZIPWRITE_BAD_ARGS);
    EXPECT_EQ(ZipArchiveClose(nullptr), ZIPWRITE_BAD_ARGS);

    ZipArchiveHandle* handle = ZipArchiveCreate(archive);
    ASSERT_NE(handle, nullptr);
    // 259 bytes is the longest name accepted. One byte more is refused.
    const std::string longest(259, 'n');
    const struct {
        const char* label;
        std::string name;
        fs::path source;
        ZipWriteResult expected;
    } cases[] = {
        {"empty name", "", dir / "f.txt", ZIPWRITE_BAD_ARGS},
        {"name of 260 bytes", longest + "n", dir / "f.txt", ZIPWRITE_BAD_ARGS},
        {"name with a NUL", std::string("a\0b", 3), dir / "f.txt", ZIPWRITE_BAD_ARGS},
        {"no source path", "f.txt", fs::path(), ZIPWRITE_BAD_ARGS},
        {"missing source", "gone.txt", dir / "gone.txt", ZIPWRITE_OPEN_FAILED},
        {"folder as source", "folder", dir / "folder", ZIPWRITE_OPEN_FAILED},
        {"name of 259 bytes", longest, dir / "f.txt", ZIPWRITE_OK},
        {"a name", "dup.txt", dir / "f.txt", ZIPWRITE_OK},
        {"the same name again", "dup.txt", dir / "f.txt", ZIPWRITE_OK},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZipArchiveAddFile(handle, c.name, c.source), c.expected) << c.label;

    // A handle of another mode is refused by both calls and not freed.
    handle->mode = 3;
    EXPECT_EQ(ZipArchiveAddFile(handle, "f.txt", dir / "f.txt"), ZIPWRITE_WRONG_HANDLE);
    EXPECT_EQ(ZipArchiveClose(handle), ZIPWRITE_WRONG_HANDLE);
    handle->mode = ZipArchiveHandle::kModeWrite;
    EXPECT_EQ(ZipArchiveClose(handle), ZIPWRITE_OK);

    const std::vector<Listed> listed = ListWithPython(archive);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].name, longest);
    EXPECT_EQ(listed[1].name, "dup.txt");
    EXPECT_EQ(listed[2].name, "dup.txt");
    for (const Listed& e : listed)
        EXPECT_EQ(e.dataCrc, Hex32(Crc("some text")));
    EXPECT_EQ(RunCommand(std::string(UNZIP_EXECUTABLE) + " -t " + Quote(archive)).status, 0);
}

TEST(ZipWriter, CloseWritesTheDirectoryOnce)
{
    TempDir dir;
    WriteFileBytes(dir / "f.txt", "x");
    ZipArchiveWriter writer;
    ASSERT_EQ(writer.Create(dir / "c.zip"), ZIPWRITE_OK);
    // A second Create on an open writer is refused, and the first archive stays the target.
    EXPECT_EQ(writer.Create(dir / "other.zip"), ZIPWRITE_NOT_READY);
    ASSERT_EQ(writer.Add("f.txt", dir / "f.txt"), ZIPWRITE_OK);
    EXPECT_EQ(writer.Close(), ZIPWRITE_OK);
    const std::string closed = ReadFileBytes(dir / "c.zip");
    EXPECT_EQ(writer.Add("f.txt", dir / "f.txt"), ZIPWRITE_ALREADY_CLOSED);
    // A second Close succeeds but does not rewrite the file: the bytes stay as they were after the
    // first close.
    EXPECT_EQ(writer.Close(), ZIPWRITE_OK);
    EXPECT_EQ(ReadFileBytes(dir / "c.zip"), closed);
    EXPECT_EQ(ListWithPython(dir / "c.zip").size(), 1u);
}

TEST(ZipWriter, ReusedCompressorWritesWhatAFreshOneWrites)
{
    // The compressor's storage serves every entry of an archive; an entry
    // must not depend on what came before it.
    TempDir dir;
    WriteFileBytes(dir / "big.xml", sample_data::DocumentXml(300'000, 41));
    std::string small = sample_data::DocumentXml(3'000, 42);
    WriteFileBytes(dir / "small.xml", small);
    WriteFileBytes(dir / "tiny.xml", small.substr(0, 700));
    // The large entry goes first, so the later entries are compressed after the shared storage has
    // held it.
    WriteArchive(dir / "after.zip", {{"big.xml", dir / "big.xml"}, {"small.xml", dir / "small.xml"},
                                     {"tiny.xml", dir / "tiny.xml"}});
    WriteArchive(dir / "alone.zip", {{"small.xml", dir / "small.xml"}});
    WriteArchive(dir / "tiny.zip", {{"tiny.xml", dir / "tiny.xml"}});
    const std::vector<Listed> after = ListWithPython(dir / "after.zip");
    const std::vector<Listed> alone = ListWithPython(dir / "alone.zip");
    const std::vector<Listed> tiny = ListWithPython(dir / "tiny.zip");
    ASSERT_EQ(after.size(), 3u);
    ASSERT_EQ(alone.size(), 1u);
    ASSERT_EQ(tiny.size(), 1u);
    // Compares compressed bytes, not just decoded data: the entry after big.xml must be identical
    // to the same file compressed in an archive of its own.
    EXPECT_EQ(EntryData(ReadFileBytes(dir / "after.zip"), after[1]), EntryData(ReadFileBytes(dir / "alone.zip"), alone[0]));
    EXPECT_EQ(EntryData(ReadFileBytes(dir / "after.zip"), after[2]), EntryData(ReadFileBytes(dir / "tiny.zip"), tiny[0]));
}

namespace {

// Lets the process write files of at most limit bytes; writes beyond fail
// (EFBIG) as on a full disk.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // The default action for SIGXFSZ ends the process. Ignoring it makes an oversized write
        // fail with EFBIG instead.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_old;
        // Only the soft limit is lowered, so the destructor can raise it back to the saved value.
        lowered.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // The original handler comes back after the limit, so no signal arrives while SIGXFSZ is
        // still ignored.
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace

TEST(ZipWriter, EntryWhoseDataCannotBeWrittenFailsAndIsCutOff)
{
    TempDir dir;
    const std::string xml = sample_data::DocumentXml(4'000, 51);
    WriteFileBytes(dir / "small.xml", xml);
    WriteFileBytes(dir / "noise.bin", sample_data::RandomBytes(200'000, 52)); // deflated, larger than the limit
    WriteFileBytes(dir / "noise.zip", sample_data::RandomBytes(200'000, 53)); // stored, larger than the limit
    const fs::path archive = dir / "full.zip";
    ZipArchiveHandle* handle = ZipArchiveCreate(archive);
    ASSERT_NE(handle, nullptr);
    {
        // 200,000 random bytes do not fit under 100,000 whether deflated or stored, but the XML
        // entries and the directory do.
        ScopedFileSizeLimit limit(100'000);
        EXPECT_EQ(ZipArchiveAddFile(handle, "small.xml", dir / "small.xml"), ZIPWRITE_OK);
        EXPECT_EQ(ZipArchiveAddFile(handle, "noise.bin", dir / "noise.bin"), ZIPWRITE_WRITE_FAILED);
        EXPECT_EQ(ZipArchiveAddFile(handle, "noise.zip", dir / "noise.zip"), ZIPWRITE_WRITE_FAILED);
        // An add after a failed one must still succeed. The failed entry's bytes are cut off, so
        // this entry follows small.xml and unzip -t passes.
        EXPECT_EQ(ZipArchiveAddFile(handle, "again.xml", dir / "small.xml"), ZIPWRITE_OK);
        EXPECT_EQ(ZipArchiveClose(handle), ZIPWRITE_OK);
    }
    const std::vector<Listed> listed = ListWithPython(archive);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "small.xml");
    EXPECT_EQ(listed[1].name, "again.xml");
    EXPECT_EQ(listed[1].dataCrc, Hex32(Crc(xml)));
    EXPECT_EQ(RunCommand(std::string(UNZIP_EXECUTABLE) + " -t " + Quote(archive)).status, 0);
}

TEST(ZipWriter, RefusesWhatThe32BitFormatCannotHold)
{
    TempDir dir;
    const fs::path huge = dir / "huge.bin";
    {
        // A sparse file of 4 GiB: the format's sizes end one byte earlier.
        const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // 2^32 bytes is one more than a 32-bit size field can hold.
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 32), 0);
        ::close(fd);
    }
    const std::string noise = sample_data::RandomBytes(3'000, 61);
    WriteFileBytes(dir / "noise.bin", noise);

    ZipArchiveWriter writer;
    ASSERT_EQ(writer.Create(dir / "limits.zip"), ZIPWRITE_OK);
    writer.SetSizeLimit(5'000); // stands in for 4 GiB
    // The refusal comes from the file's size. The sparse file's 4 GiB are not compressed.
    EXPECT_EQ(writer.Add("huge.bin", huge), ZIPWRITE_TOO_LARGE);
    EXPECT_EQ(writer.Add("first.bin", dir / "noise.bin"), ZIPWRITE_OK);
    // Random data does not shrink, so a second 3,000-byte entry would take the archive past 5,000
    // bytes. The limit covers the whole archive, not just one entry.
    EXPECT_EQ(writer.Add("second.bin", dir / "noise.bin"), ZIPWRITE_TOO_LARGE);
    EXPECT_EQ(writer.Close(), ZIPWRITE_OK);
    const std::vector<Listed> listed = ListWithPython(dir / "limits.zip");
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "first.bin");
    EXPECT_EQ(listed[0].dataCrc, Hex32(Crc(noise)));
    // Bound: 5,000 bytes of entries, plus one central header (46 bytes) with its 9-byte name and
    // 9-byte extra field, plus the 22-byte end record.
    EXPECT_LE(fs::file_size(dir / "limits.zip"), 5'000u + 46 + 9 + 9 + 22);
}

TEST(ZipWriter, RefusesThe65536thEntry)
{
    TempDir dir;
    // The ".zip" suffix makes the entry stored, and being empty it adds no data bytes.
    WriteFileBytes(dir / "e.zip", ""); // stored: the cheapest entry there is
    const fs::path archive = dir / "many.zip";
    ZipArchiveHandle* handle = ZipArchiveCreate(archive);
    ASSERT_NE(handle, nullptr);
    int failures = 0;
    for (int i = 0; i < 65535; i++)
        failures += ZipArchiveAddFile(handle, "e.zip", dir / "e.zip") != ZIPWRITE_OK;
    EXPECT_EQ(failures, 0);
    // 65535 is the largest count the 16-bit fields of the end record can hold.
    EXPECT_EQ(ZipArchiveAddFile(handle, "e.zip", dir / "e.zip"), ZIPWRITE_TOO_MANY_ENTRIES);
    EXPECT_EQ(ZipArchiveClose(handle), ZIPWRITE_OK);
    const std::string bytes = ReadFileBytes(archive);
    const std::size_t end = bytes.size() - 22;
    EXPECT_EQ(bytes.substr(end, 4), "PK\x05\x06");
    // Entries on this disk at +8 and total entries at +10 both stay at the maximum.
    EXPECT_EQ(Le16(bytes, end + 8), 65535u);
    EXPECT_EQ(Le16(bytes, end + 10), 65535u);
    EXPECT_EQ(ListWithPython(archive).size(), 65535u);
}
