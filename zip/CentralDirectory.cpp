/*
 * Reads a package's end record and central directory through one caller-supplied scratch buffer.
 * FindEndRecord scans the file's tail backwards for the end signature. ReadCentralDirectory walks
 * records forward through a window of the file held in the buffer, reloading it only when the next
 * record might not lie wholly inside. Zip64 values replace only the 32-bit fields stored as
 * 0xFFFFFFFF.
 */
#include "zip/CentralDirectory.h"

#include "zip/LittleEndian.h"

#include <algorithm>
#include <cstring>

namespace zip {

namespace {

constexpr std::size_t kRecordSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::uint32_t kMarker32 = 0xFFFFFFFF;

// Returns the byte count read, which may be short near the file's end, or -1 when the seek fails.
std::int64_t ReadPiece(platform::File& file, std::uint64_t offset, unsigned char* buffer, std::size_t count)
{
    if (!file.Seek(static_cast<std::int64_t>(offset)))
        return -1;
    return file.Read(buffer, count);
}

// Fields stored as 0xFFFFFFFF are in the Zip64 block, in this order, each
// present only when its field is marked.
void ApplyZip64(CentralRecord& record, bool sizeMarked, bool compressedMarked, bool offsetMarked,
                const unsigned char* extra, std::size_t extraLength)
{
    // Each extra field is a 2-byte tag and a 2-byte size. available clips the size to what the
    // extra actually holds: with extraLength 20 and a claimed size of 24, available is 16, so at
    // most two 8-byte values are taken.
    for (std::size_t at = 0; at + 4 <= extraLength;) {
        const std::uint16_t tag = ReadLe16(extra + at);
        const std::size_t size = ReadLe16(extra + at + 2);
        const unsigned char* data = extra + at + 4;
        const std::size_t available = std::min(size, extraLength - at - 4);
        if (tag == 0x0001) {
            std::size_t used = 0;
            const auto take = [&](std::uint64_t& field) {
                if (used + 8 <= available) {
                    field = ReadLe64(data + used);
                    used += 8;
                }
            };
            if (sizeMarked)
                take(record.uncompressedSize);
            if (compressedMarked)
                take(record.compressedSize);
            if (offsetMarked)
                take(record.localOffset);
            // Only the first Zip64 block counts; any later one is ignored.
            return;
        }
        // A size running past the extra's end pushes at beyond extraLength, which ends the loop.
        at += 4 + size;
    }
}

} // namespace

std::vector<CentralRecord> ReadCentralDirectory(platform::File& file, std::uint64_t start, std::uint64_t length,
                                                unsigned char* buffer, std::size_t bufferSize)
{
    std::vector<CentralRecord> records;
    std::uint64_t windowStart = start;
    std::size_t windowSize = 0;
    std::uint64_t at = start;
    while (at + kRecordSize <= length && records.size() < kMaxCentralRecords) {
        // A record is 46 bytes and three fields of at most 64 KiB each.
        const std::size_t most = kRecordSize + 3 * 65535;
        // Reload when the record plus its longest possible name, extra and comment, capped at the
        // file's end, reaches past the loaded window; this keeps every read below inside the
        // buffer.
        if (at < windowStart || at + std::min<std::uint64_t>(most, length - at) > windowStart + windowSize) {
            const std::int64_t got = ReadPiece(file, at, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(bufferSize, length - at)));
            // A read too short for one fixed record ends the scan with the records found so far.
            if (got < static_cast<std::int64_t>(kRecordSize))
                break;
            windowStart = at;
            windowSize = static_cast<std::size_t>(got);
        }
        const unsigned char* p = buffer + (at - windowStart);
        const std::size_t inWindow = windowSize - static_cast<std::size_t>(at - windowStart);
        if (ReadLe32(p) != 0x02014b50)
            break;
        const std::size_t nameLength = ReadLe16(p + 28);
        const std::size_t extraLength = ReadLe16(p + 30);
        const std::size_t commentLength = ReadLe16(p + 32);
        const std::size_t whole = kRecordSize + nameLength + extraLength + commentLength;
        if (whole > inWindow)
            break; // runs past the end of the file
        CentralRecord record;
        record.flags = ReadLe16(p + 8);
        record.method = ReadLe16(p + 10);
        record.crc = ReadLe32(p + 16);
        record.compressedSize = ReadLe32(p + 20);
        record.uncompressedSize = ReadLe32(p + 24);
        record.localOffset = ReadLe32(p + 42);
        record.extraLength = static_cast<std::uint16_t>(extraLength);
        record.name.assign(reinterpret_cast<const char*>(p + kRecordSize), nameLength);
        // The marker tests use the raw 32-bit fields, so a value that is exactly 0xFFFFFFFF is
        // always looked for in the Zip64 block.
        ApplyZip64(record, ReadLe32(p + 24) == kMarker32, ReadLe32(p + 20) == kMarker32, ReadLe32(p + 42) == kMarker32,
                   p + kRecordSize + nameLength, extraLength);
        records.push_back(std::move(record));
        at += whole;
    }
    return records;
}

bool FindEndRecord(platform::File& file, std::uint64_t length, unsigned char* buffer, std::size_t bufferSize,
                   EndRecord& end)
{
    // The smallest of the file's length, the longest comment plus the record, and the buffer.
    const std::uint64_t span = std::min<std::uint64_t>({length, 65535 + kEndRecordSize, bufferSize});
    if (span < kEndRecordSize)
        return false;
    const std::uint64_t from = length - span;
    if (ReadPiece(file, from, buffer, static_cast<std::size_t>(span)) != static_cast<std::int64_t>(span))
        return false;
    // The last signature whose comment reaches exactly to the end of the
    // file, or failing that the last signature at all.
    bool found = false;
    // Walks backwards from the last offset where a whole record still fits.
    for (std::size_t i = static_cast<std::size_t>(span - kEndRecordSize) + 1; i-- > 0;) {
        const unsigned char* p = buffer + i;
        if (ReadLe32(p) != 0x06054b50)
            continue;
        // Exact when the record and its comment end the file: with span 100, a signature at 78 and
        // comment length 0 gives 78 + 22 + 0 = 100.
        const bool exact = i + kEndRecordSize + ReadLe16(p + 20) == span;
        if (!found || exact) {
            end.position = from + i;
            end.directorySize = ReadLe32(p + 12);
            end.directoryOffset = ReadLe32(p + 16);
            found = true;
        }
        if (exact)
            break;
    }
    return found;
}

} // namespace zip
