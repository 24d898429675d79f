/*
 * Writes a zip archive through a POSIX file descriptor. Each Add writes a local header with
 * placeholder CRC and sizes, copies (stored) or deflates the source file after it, then seeks back
 * to rewrite that header with the real values and keeps the record in memory. Close writes a
 * central header per kept record and the end record. m_bytesWritten tracks the end of the good
 * data, an entry that fails is truncated away so the next one starts there, and m_firstError
 * latches the first low-level failure and blocks later Adds. The order is Create, any number of
 * Adds, then Close.
 */
#include "zip/ZipArchiveWriter.h"

#include "zip/DeflateState.h"
#include "zip/ZipSourceInfo.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Fixed parts of the three records, before any variable-length name, extra field or comment.
constexpr unsigned kLocalHeaderSize = 30;
constexpr unsigned kCentralHeaderSize = 46;
constexpr unsigned kEndRecordSize = 22;
constexpr std::uint16_t kFlagSizesFollow = 8;   // bit 3: sizes in a data descriptor
constexpr std::uint16_t kFlagEncrypted = 1;
constexpr std::uint16_t kFlagUtf8Name = 0x0800; // bit 11: the name is UTF-8
constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
constexpr int kDeflateLevel = 8;
// In Add, a stored entry whose announced size equals this value, or is 2^31 or more, gets
// compressed size 0 in its first, placeholder header.
constexpr std::uint32_t kSizeNotAnnounced = 0xFFFFFFFF;

// Little-endian, as every zip field is: Put16(p, 0x1234) writes 0x34 then 0x12, and Put32 writes
// its low half first.
void Put16(std::uint8_t* p, unsigned v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

int OpenNoBlock(const std::filesystem::path& path, int flags)
{
    // Non-blocking so that a FIFO in place of a file cannot stall the open.
    int fd;
    // An open interrupted by a signal is retried rather than reported as a failure.
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    while (fd < 0 && errno == EINTR);
    // Once open, the descriptor is switched back to blocking so later reads and writes wait rather
    // than return early.
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// True when name holds a byte of 0x80 or more and is UTF-8 throughout
// (shortest forms, no surrogates, nothing past U+10FFFF). Readers take a
// name without the UTF-8 flag for code page 437, so such a name needs it;
// an ASCII name is the same either way and keeps the flags it always had.
bool IsNonAsciiUtf8(std::string_view name)
{
    bool nonAscii = false;
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        nonAscii = true;
        std::size_t length;
        char32_t code;
        // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, 0xF5 and up exceed
        // U+10FFFF, and a stray continuation byte (0x80 to 0xBF) cannot lead, so all of them fall
        // to the else.
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, code = lead & 0x1F;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, code = lead & 0x0F;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, code = lead & 0x07;
        else
            return false;
        // A multi-byte sequence cut off by the end of the name is rejected.
        if (name.size() - i < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(name[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // For example, C3 A9 decodes to (0x03 << 6) | 0x29 = 0xE9 and passes, while E0 80 80
        // decodes to 0, below the three-byte minimum 0x800, and fails as overlong.
        const char32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < shortest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    // An empty or all-ASCII name returns false, so it gets no UTF-8 flag.
    return nonAscii;
}

} // namespace

// Only the text from the last dot counts and case is ignored: "b.ZIP" and "a.tar.gz" match,
// "x.zip/readme" and a name with no dot do not. Matching names are stored, since their data is
// already packed.
bool HasStoredSuffix(std::string_view name)
{
    static constexpr std::string_view kStored[] = {".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view suffix = name.substr(dot);
    return std::any_of(std::begin(kStored), std::end(kStored), [&](std::string_view s) {
        return s.size() == suffix.size() && ::strncasecmp(s.data(), suffix.data(), s.size()) == 0;
    });
}

// zlib's crc32 takes a uInt length, so a larger count is fed in pieces of at most UINT_MAX, and
// chaining the pieces gives the same CRC as one pass. Pass 0 to start a fresh CRC.
std::uint32_t ZipCrc32(std::uint32_t crc, std::size_t count, const void* buffer)
{
    if (!buffer)
        return 0;
    auto* p = static_cast<const Bytef*>(buffer);
    uLong value = crc;
    while (count > 0) {
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(count, UINT_MAX));
        value = ::crc32(value, p, chunk);
        p += chunk;
        count -= chunk;
    }
    return static_cast<std::uint32_t>(value);
}

ZipArchiveWriter::ZipArchiveWriter() = default;

// Close sets m_output to -1 after closing it, so a closed writer is not closed a second time here,
// and CloseSource closes the source only if this writer opened it.
ZipArchiveWriter::~ZipArchiveWriter()
{
    CloseSource();
    if (m_output >= 0)
        ::close(m_output);
}

ZipWriteResult ZipArchiveWriter::Create(const std::filesystem::path& archivePath)
{
    // A writer is opened only once: an open file, bytes already written, a latched error or a
    // finished close all refuse a second Create. O_TRUNC replaces any file already at the path.
    if (m_output >= 0 || m_bytesWritten != 0 || m_firstError != ZIPWRITE_OK || m_closed)
        return ZIPWRITE_NOT_READY;
    m_output = OpenNoBlock(archivePath, O_WRONLY | O_CREAT | O_TRUNC);
    if (m_output < 0)
        return ZIPWRITE_OPEN_FAILED;
    return ZIPWRITE_OK;
}

// Loops over partial writes and retries on EINTR. A short write is not latched in m_firstError, so
// every caller compares the returned count with what it asked for.
std::size_t ZipArchiveWriter::Write(const void* bytes, std::size_t count)
{
    if (m_output < 0) {
        if (m_firstError == ZIPWRITE_OK)
            m_firstError = ZIPWRITE_NOT_READY;
        return 0;
    }
    auto* p = static_cast<const std::uint8_t*>(bytes);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(m_output, p + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // a full disk or a file size limit: the caller sees the short count
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool ZipArchiveWriter::Seek(std::uint64_t position)
{
    if (m_output < 0) {
        if (m_firstError == ZIPWRITE_OK)
            m_firstError = ZIPWRITE_NOT_READY;
        return false;
    }
    // The position is absolute, and a failure latches only if no earlier error was recorded.
    if (::lseek(m_output, static_cast<off_t>(position), SEEK_SET) != static_cast<off_t>(position)) {
        if (m_firstError == ZIPWRITE_OK)
            m_firstError = ZIPWRITE_SEEK_FAILED;
        return false;
    }
    return true;
}

// Removes a failed entry's bytes, so that the next entry or the central
// directory starts where the recorded entries end.
void ZipArchiveWriter::CutBackTo(std::uint64_t position)
{
    if (!Seek(position))
        return;
    // A failed truncate latches an error, but m_bytesWritten still moves back so the next entry is
    // written over the dropped bytes. If the seek fails, nothing changes.
    if (::ftruncate(m_output, static_cast<off_t>(position)) != 0 && m_firstError == ZIPWRITE_OK)
        m_firstError = ZIPWRITE_WRITE_FAILED;
    m_bytesWritten = position;
}

ZipWriteResult ZipArchiveWriter::OpenSourceFile(const std::filesystem::path& sourcePath)
{
    // The per-entry counters are reset before anything can fail, so a failed open never leaves the
    // previous entry's CRC or sizes behind.
    m_source = -1;
    m_ownsSource = false;
    m_crc = 0;
    m_announcedSize = 0;
    m_bytesRead = 0;
    m_sourceTooLarge = false;
    if (sourcePath.empty())
        return ZIPWRITE_BAD_ARGS;
    const int fd = OpenNoBlock(sourcePath, O_RDONLY);
    if (fd < 0)
        return ZIPWRITE_OPEN_FAILED;
    const ZipWriteResult result = OpenSourceHandle(fd);
    if (result != ZIPWRITE_OK) {
        ::close(fd);
        return result;
    }
    // Ownership is set only on success, so CloseSource closes only descriptors opened here and not
    // one handed to OpenSourceHandle by a caller.
    m_ownsSource = true;
    return ZIPWRITE_OK;
}

ZipWriteResult ZipArchiveWriter::OpenSourceHandle(int fd)
{
    // Only regular files: a folder has no data, and a pipe or a device could
    // be read forever.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return ZIPWRITE_OPEN_FAILED;
    ZipSourceInfo info;
    const ZipWriteResult result = GetSourceFileInfo(fd, info);
    if (result != ZIPWRITE_OK)
        return result;
    // Rewinding makes the entry's data start at byte 0 whatever GetSourceFileInfo did to the file
    // position.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return ZIPWRITE_OPEN_FAILED;
    m_externalAttributes = info.externalAttributes;
    m_accessTime = info.accessTime;
    m_modificationTime = info.modificationTime;
    m_creationTime = info.creationTime;
    m_dosDateTime = info.dosDateTime;
    // This size comes from the file's metadata. Add checks it against the 32-bit limit, but the
    // bytes actually read are what go into the final header.
    m_announcedSize = info.size;
    m_source = fd;
    return ZIPWRITE_OK;
}

std::size_t ZipArchiveWriter::ReadSource(std::uint8_t* buffer, std::size_t count)
{
    if (m_source < 0) {
        if (m_firstError == ZIPWRITE_OK)
            m_firstError = ZIPWRITE_NOT_READY;
        return 0;
    }
    // Once the limit is hit, this and every later call return 0, which ends the entry's input for
    // both StoreEntry and the deflater.
    if (m_sourceTooLarge)
        return 0;
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(m_source, buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the end, or a read error: the entry ends with what was read
        done += static_cast<std::size_t>(n);
    }
    // For example, with 0xFFFFFF00 bytes read, a further 0x200 would pass 0xFFFFFFFF, so that
    // chunk is dropped and neither the CRC nor the count takes it in.
    if (m_bytesRead + done > 0xFFFFFFFF) {
        m_sourceTooLarge = true; // it grew while being read
        return 0;
    }
    m_bytesRead += done;
    m_crc = ZipCrc32(m_crc, done, buffer);
    return done;
}

void ZipArchiveWriter::CloseSource()
{
    if (m_source >= 0 && m_ownsSource)
        ::close(m_source);
    m_source = -1;
    m_ownsSource = false;
    // After a close, m_announcedSize holds the bytes actually read. The call can be repeated,
    // since the descriptor is set to -1.
    m_announcedSize = m_bytesRead;
}

bool ZipArchiveWriter::StoreEntry()
{
    std::uint64_t total = 0;
    m_compressedSize = 0;
    for (;;) {
        const std::size_t got = ReadSource(m_buffer, kBufferSize);
        // Copies until ReadSource returns 0, which covers end of file, a read error and the size
        // limit alike.
        if (got == 0)
            break;
        // On a short write, m_compressedSize stays 0, and Add then truncates back to the entry's
        // start anyway.
        if (Write(m_buffer, got) < got)
            return false;
        total += got;
    }
    m_compressedSize = total;
    return true;
}

unsigned ZipArchiveWriter::DeflateReadCallback(DeflateState* state, std::uint8_t* buffer, unsigned count)
{
    // The owner is the writer passed to Setup in DeflateEntry. Returning 0 tells the deflater that
    // the input has ended.
    auto* writer = static_cast<ZipArchiveWriter*>(state->Owner());
    // Once output is lost the entry fails; end its input to finish quickly.
    if (writer->m_dataWriteFailed)
        return 0;
    return static_cast<unsigned>(writer->ReadSource(buffer, count));
}

void ZipArchiveWriter::DeflateFlushCallback(void* owner, const std::uint8_t* buffer, unsigned* pending)
{
    if (*pending == 0)
        return;
    auto* writer = static_cast<ZipArchiveWriter*>(owner);
    // *pending is cleared even when the write fails, so the deflater does not offer the same bytes
    // again; the failure is kept in m_dataWriteFailed for DeflateEntry to report.
    if (writer->Write(buffer, *pending) != *pending)
        writer->m_dataWriteFailed = true;
    *pending = 0;
}

ZipWriteResult ZipArchiveWriter::DeflateEntry(ZipEntryRecord& record)
{
    // The deflate state is allocated on first use and reused for later entries; Close frees it.
    if (!m_deflate) {
        m_deflate.reset(new (std::nothrow) DeflateState);
        if (!m_deflate)
            return ZIPWRITE_DEFLATE_FAILED;
    }
    DeflateState& state = *m_deflate;
    m_dataWriteFailed = false;
    // Setup, ct_init and InitMatcher run before DeflateLazy on every entry, so nothing carries
    // over from the entry before. InitMatcher is given the entry's flags to set.
    state.Setup(this, kDeflateLevel, DeflateReadCallback, DeflateFlushCallback, m_buffer, kBufferSize);
    state.ct_init();
    state.InitMatcher(kDeflateLevel, &record.flags);
    // DeflateLazy's return value is taken as the compressed size. Add counts it into
    // m_bytesWritten even when this entry then fails and is cut back.
    m_compressedSize = state.DeflateLazy();
    if (state.ErrorText() || m_dataWriteFailed)
        return ZIPWRITE_DEFLATE_FAILED;
    return ZIPWRITE_OK;
}

bool ZipArchiveWriter::PutLocalHeader(const ZipEntryRecord& r)
{
    // Sized for the longest name and the full extra field. Bytes 4 to 29 hold version, flags,
    // method, DOS time then date, CRC, both sizes and the two lengths.
    std::uint8_t h[kLocalHeaderSize + ZipEntryRecord::kMaxNameLength + ZipEntryRecord::kLocalExtraLength];
    Put32(h, 0x04034B50);
    Put16(h + 4, r.versionNeeded);
    Put16(h + 6, r.localFlags);
    Put16(h + 8, r.method);
    Put16(h + 10, r.dosDateTime & 0xFFFF);
    Put16(h + 12, r.dosDateTime >> 16);
    Put32(h + 14, r.crc32);
    Put32(h + 18, r.compressedSize);
    Put32(h + 22, r.uncompressedSize);
    Put16(h + 26, r.nameLength);
    Put16(h + 28, r.localExtraLength);
    std::memcpy(h + kLocalHeaderSize, r.name, r.nameLength);
    std::memcpy(h + kLocalHeaderSize + r.nameLength, r.localExtra, r.localExtraLength);
    // One write, checked whole: a header cut short makes the rest unreadable.
    const std::size_t size = kLocalHeaderSize + r.nameLength + r.localExtraLength;
    return Write(h, size) == size;
}

bool ZipArchiveWriter::PutCentralHeader(const ZipEntryRecord& r)
{
    // The same layout as the local header, plus version made by, comment length, disk, internal
    // and external attributes and the local header's offset.
    std::uint8_t h[kCentralHeaderSize + ZipEntryRecord::kMaxNameLength + ZipEntryRecord::kCentralExtraLength];
    Put32(h, 0x02014B50);
    Put16(h + 4, r.versionMadeBy);
    Put16(h + 6, r.versionNeeded);
    Put16(h + 8, r.flags);
    Put16(h + 10, r.method);
    Put16(h + 12, r.dosDateTime & 0xFFFF);
    Put16(h + 14, r.dosDateTime >> 16);
    Put32(h + 16, r.crc32);
    Put32(h + 20, r.compressedSize);
    Put32(h + 24, r.uncompressedSize);
    Put16(h + 28, r.nameLength);
    Put16(h + 30, r.centralExtraLength);
    Put16(h + 32, r.commentLength);
    Put16(h + 34, r.diskNumberStart);
    Put16(h + 36, r.internalAttributes);
    Put32(h + 38, r.externalAttributes);
    Put32(h + 42, r.localHeaderOffset);
    std::memcpy(h + kCentralHeaderSize, r.name, r.nameLength);
    std::memcpy(h + kCentralHeaderSize + r.nameLength, r.centralExtra, r.centralExtraLength);
    const std::size_t size = kCentralHeaderSize + r.nameLength + r.centralExtraLength; // no comment
    return Write(h, size) == size;
}

bool ZipArchiveWriter::PutEndRecord(std::size_t entryCount, std::uint32_t directorySize,
                                    std::uint32_t directoryOffset)
{
    // Zero-filled, so the two disk numbers (bytes 4 and 6) and the comment length (byte 20) stay
    // 0.
    std::uint8_t e[kEndRecordSize] = {};
    Put32(e, 0x06054B50);
    // Only the low 16 bits of the entry count fit; the same value goes in both the count on this
    // disk and the total.
    Put16(e + 8, entryCount & 0xFFFF);
    Put16(e + 10, entryCount & 0xFFFF);
    Put32(e + 12, directorySize);
    Put32(e + 16, directoryOffset);
    return Write(e, sizeof e) == sizeof e;
}

ZipWriteResult ZipArchiveWriter::Add(std::string_view name, const std::filesystem::path& sourcePath)
{
    // After any latched low-level failure the file's state is uncertain, so every later Add is
    // refused.
    if (m_firstError != ZIPWRITE_OK)
        return ZIPWRITE_EARLIER_FAILURE;
    if (m_closed)
        return ZIPWRITE_ALREADY_CLOSED;
    // The name field holds 259 bytes; a longer name would be cut and an
    // embedded NUL would end it early, so neither is taken.
    if (name.empty() || name.size() > ZipEntryRecord::kMaxNameLength || name.find('\0') != std::string_view::npos)
        return ZIPWRITE_BAD_ARGS;
    if (m_entries.size() >= kMaxEntries)
        return ZIPWRITE_TOO_MANY_ENTRIES;

    ZipEntryRecord record;
    // Each backslash becomes '/', one byte for one, so nameLength stays the input's length.
    std::replace_copy(name.begin(), name.end(), record.name, '\\', '/');
    record.nameLength = static_cast<std::uint32_t>(name.size());
    // For example, "logs/a.gz" is stored and "docs/a.txt" is deflated.
    record.method = HasStoredSuffix(record.name) ? kMethodStored : kMethodDeflated;

    if (const ZipWriteResult result = OpenSourceFile(sourcePath); result != ZIPWRITE_OK)
        return result;
    // Zip32 size fields hold at most 0xFFFFFFFF, so a larger file is refused before anything is
    // written.
    if (m_announcedSize > 0xFFFFFFFF) {
        CloseSource();
        return ZIPWRITE_TOO_LARGE;
    }

    const auto announced = static_cast<std::uint32_t>(m_announcedSize);
    // The first header carries bit 3 and CRC 0 as placeholders; both are replaced once the data is
    // written.
    record.flags = kFlagSizesFollow;
    if (IsNonAsciiUtf8(name))
        record.flags |= kFlagUtf8Name;
    record.localFlags = record.flags;
    record.dosDateTime = m_dosDateTime;
    record.crc32 = 0;
    if (record.method == kMethodStored)
        record.compressedSize = (announced == kSizeNotAnnounced || announced >= 0x80000000u) ? 0 : announced;
    else
        record.compressedSize = 0;
    record.uncompressedSize = announced;
    record.externalAttributes = m_externalAttributes;
    const std::uint64_t entryStart = m_bytesWritten;
    // The entry's start is kept for the header rewrite and for cutting the entry back out; only
    // its low 32 bits fit in the record.
    record.localHeaderOffset = static_cast<std::uint32_t>(entryStart);

    // Extended timestamps (tag "UT"): flags 7 = modification, access and
    // creation time locally; the central copy carries the modification time.
    std::uint8_t* x = record.localExtra;
    Put16(x, 0x5455);
    // 13 bytes is the flag byte plus three 4-byte times; the central copy below is cut to 5, the
    // flag byte plus the modification time. Each time is cut to 32 bits.
    Put16(x + 2, 13);
    x[4] = 7;
    Put32(x + 5, static_cast<std::uint32_t>(m_modificationTime));
    Put32(x + 9, static_cast<std::uint32_t>(m_accessTime));
    Put32(x + 13, static_cast<std::uint32_t>(m_creationTime));
    std::memcpy(record.centralExtra, record.localExtra, ZipEntryRecord::kCentralExtraLength);
    Put16(record.centralExtra + 2, 5);

    // A failed first header leaves the file cut back to where this entry began.
    if (!PutLocalHeader(record)) {
        CloseSource();
        CutBackTo(entryStart);
        return ZIPWRITE_WRITE_FAILED;
    }
    m_bytesWritten += kLocalHeaderSize + record.nameLength + record.localExtraLength;
    // A latched error (for example from a truncate) stops the entry here, before any data is
    // written.
    if (m_firstError != ZIPWRITE_OK) {
        CloseSource();
        return m_firstError;
    }

    const bool dataWritten = record.method == kMethodStored ? StoreEntry() : DeflateEntry(record) == ZIPWRITE_OK;
    const bool tooLarge = m_sourceTooLarge;
    const std::uint64_t bytesRead = m_bytesRead;
    CloseSource();
    // m_bytesWritten now points just past the entry's data, where the next entry or the central
    // directory belongs.
    m_bytesWritten += m_compressedSize;

    // A latched error returns as it is, without cutting the entry back or recording it.
    if (m_firstError != ZIPWRITE_OK)
        return m_firstError;
    // A source that grew past 4 GiB while being read, or an archive past m_sizeLimit, drops the
    // whole entry.
    if (tooLarge || m_bytesWritten > m_sizeLimit) {
        CutBackTo(entryStart);
        return ZIPWRITE_TOO_LARGE;
    }
    if (!dataWritten) {
        CutBackTo(entryStart);
        return ZIPWRITE_WRITE_FAILED;
    }

    // The record now holds the real values: the CRC of the bytes read, the bytes written and the
    // bytes read.
    record.compressedSize = static_cast<std::uint32_t>(m_compressedSize);
    record.crc32 = m_crc;
    record.uncompressedSize = static_cast<std::uint32_t>(bytesRead);

    // The sizes are known now: no data descriptor follows.
    if (!(record.flags & kFlagEncrypted))
        record.flags &= static_cast<std::uint16_t>(~kFlagSizesFollow);
    record.localFlags = record.flags;
    // The rewrite has the same name and extra lengths as the first header, so it fills exactly the
    // same bytes and never reaches the entry's data.
    if (!Seek(entryStart))
        return ZIPWRITE_SEEK_FAILED;
    if (!PutLocalHeader(record)) {
        CutBackTo(entryStart);
        return ZIPWRITE_WRITE_FAILED;
    }
    // The file position goes back to the end so the next entry is appended.
    if (!Seek(m_bytesWritten))
        return ZIPWRITE_SEEK_FAILED;
    if (m_firstError != ZIPWRITE_OK)
        return m_firstError;

    // Only an entry that reached this point is recorded, so the central directory names only
    // complete entries.
    m_entries.push_back(record);
    return ZIPWRITE_OK;
}

ZipWriteResult ZipArchiveWriter::WriteCentralDirectory()
{
    // The directory starts right after the last good entry; its start and size are written as
    // 32-bit values.
    const std::uint64_t start = m_bytesWritten;
    bool failed = !Seek(start);
    std::size_t count = 0;
    for (const ZipEntryRecord& record : m_entries) {
        if (!failed && !PutCentralHeader(record))
            failed = true; // no header after a failed one
        // The size is counted even after a failure, so m_bytesWritten keeps growing, but no end
        // record is written then.
        m_bytesWritten += kCentralHeaderSize + record.nameLength + record.centralExtraLength + record.commentLength;
        count++;
    }
    // The records are released whether the headers were written or not; they are not needed again.
    m_entries.clear();
    m_entries.shrink_to_fit();
    if (failed)
        return ZIPWRITE_WRITE_FAILED;
    if (!PutEndRecord(count, static_cast<std::uint32_t>(m_bytesWritten - start), static_cast<std::uint32_t>(start)))
        return ZIPWRITE_WRITE_FAILED;
    m_bytesWritten += kEndRecordSize;
    return ZIPWRITE_OK;
}

ZipWriteResult ZipArchiveWriter::Close()
{
    // A second Close does nothing and reports success.
    if (m_closed)
        return ZIPWRITE_OK;
    ZipWriteResult result = WriteCentralDirectory();
    // The writer is marked closed even when the directory failed, so a later Add gets
    // ZIPWRITE_ALREADY_CLOSED.
    m_closed = true;
    if (m_output >= 0) {
        // A failing close() also counts as a write failure, since a write still pending can fail
        // at that point.
        if (::close(m_output) != 0 && result == ZIPWRITE_OK)
            result = ZIPWRITE_WRITE_FAILED;
        m_output = -1;
    }
    m_deflate.reset();
    return result;
}
