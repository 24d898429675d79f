#include "zip/Zip.h"

#include "platform/Application.h"
#include "zip/CentralDirectory.h"
#include "zip/EntryPath.h"
#include "zip/LittleEndian.h"
#include "zip/SalvageInflater.h"
#include "zip/SignatureSearch.h"

#include <algorithm>
#include <new>
#include <unordered_map>

namespace {

constexpr std::uint64_t kChunkSize = 1048576;
constexpr std::uint64_t kHeaderSize = 30;
constexpr std::uint64_t kSignatureSize = 4;
constexpr std::uint64_t kProgressEvery = 10000; // scan positions between progress messages
constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint16_t kMaxNameLength = 1024;
constexpr std::uint64_t kZip64Marker = 0xFFFFFFFF;
constexpr std::uint64_t kNowhere = UINT64_MAX;
constexpr std::size_t kShiftEvidence = 64; // records read to tell how much junk precedes the package

bool Running()
{
    return platform::Application::Current().m_bRunning.load() != 0;
}

// Position in thousandths, as the progress bar shows it: computed in double
// precision and truncated, never clamped.
std::uint64_t Permille(std::uint64_t done, std::uint64_t total)
{
    return static_cast<std::uint64_t>(static_cast<double>(done) / static_cast<double>(total) * 1000.0);
}

std::int16_t Signed16(const unsigned char* p)
{
    return static_cast<std::int16_t>(zip::ReadLe16(p));
}

// The chunk scan keeps a candidate local header only when its fixed fields
// look like a writer's, each read as a signed 16-bit number.
bool IsPlausibleLocalHeader(const unsigned char* header)
{
    return Signed16(header + 4) >= 0      // version needed to extract
           && Signed16(header + 6) >= 0   // general-purpose flags
           && Signed16(header + 28) >= 0  // extra field length
           && Signed16(header + 26) <= kMaxNameLength;
}

} // namespace

struct Zip::ScanState {
    std::uint64_t length = 0;   // the file's length; progress is measured against it
    std::uint64_t end = 0;      // end of the scanned range
    std::uint64_t position = 0; // where the next chunk or the tail starts
    unsigned char* buffer = nullptr;
    bool halted = false;        // the running flag read 0: nothing more is tested
};

Zip::Zip() = default;

Zip::~Zip() = default;

bool Zip::ExtractAll(std::filesystem::path archivePath, std::filesystem::path outFolder)
{
    m_offsets.clear();
    m_bCentralDirFound = false;
    if (!m_file.Open(archivePath, platform::File::modeRead))
        return false;
    const std::int64_t fileLength = m_file.GetLength();
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kChunkSize]);
    if (fileLength < 0 || !buffer) {
        m_file.Close();
        return false;
    }
    platform::SendMessageTo(m_hNotifyWnd, WM_PROGRESS_SETRANGE, 0, 1000);

    ScanState scan;
    scan.length = static_cast<std::uint64_t>(fileLength);
    scan.position = std::min(m_scanStart, scan.length);
    scan.end = (m_scanEnd == 0 || m_scanEnd > scan.length) ? scan.length : m_scanEnd;
    scan.end = std::max(scan.end, scan.position);
    scan.buffer = buffer.get();

    // Running out of memory (a package made of little but signatures) ends
    // the work where it stands; the call still ends the ordinary way.
    try {
        std::string base = outFolder.string();
        if (!base.empty() && base.back() != '/')
            base.push_back('/');
        ScanChunks(scan);
        ScanTail(scan);
        PlanExtraction(scan.length, buffer.get());
        ExtractEntries(base, scan.length, buffer.get());
    } catch (...) {
    }
    m_file.Close();
    SendPosition(1000);
    return true;
}

// Reads the range in 1 MiB chunks. Each chunk tests the positions whose whole
// 30-byte header lies in it, then the next chunk starts 30 bytes before where
// this one stopped, so a header across the seam is seen whole in the next one.
// Accepted headers move the scan past their compressed data; data of a MiB or
// more makes it jump whole chunks. A chunk cut short by the end of the range
// ends the chunk scan: the tail scan takes every position left after it.
void Zip::ScanChunks(ScanState& scan)
{
    const std::uint64_t chunkCount = (scan.end - scan.position) / kChunkSize;
    for (std::uint64_t chunk = 0; chunk < chunkCount;) {
        if (m_bStop || m_bCentralDirFound)
            return;
        if (!Running()) {
            scan.halted = true;
            return;
        }
        const std::uint64_t start = scan.position;
        if (start >= scan.end)
            return;
        const std::size_t want = static_cast<std::size_t>(std::min(kChunkSize, scan.end - start));
        const std::int64_t got = ReadPiece(start, scan.buffer, want);
        if (got < 0)
            return; // a file error ends the scan; what was found is still extracted
        const unsigned char* const buffer = scan.buffer;
        const std::uint64_t limit = static_cast<std::uint64_t>(got) > kHeaderSize
                                        ? static_cast<std::uint64_t>(got) - kHeaderSize
                                        : 0;
        std::uint64_t i = 0;
        std::uint64_t chunksDone = 1;
        for (;;) {
            i = NextSignature(scan, start, i, limit);
            if (scan.halted)
                return;
            if (i >= limit)
                break;
            const unsigned char* const candidate = buffer + i;
            if (zip::IsCentralHeaderSignature(candidate)) {
                Collect(start + i);
                m_bCentralDirFound = true;
                if ((start + i) % kProgressEvery == 0)
                    SendPosition(Permille(start + i, scan.length));
                return;
            }
            bool jumped = false;
            if (IsPlausibleLocalHeader(candidate)) {
                Collect(start + i);
                // The name and extra lengths are not added: the scan resumes a
                // little before the end of the entry's data.
                const std::uint64_t step = kHeaderSize + zip::ReadLe32(candidate + 18);
                const std::uint64_t chunksSpanned = (i + step) / kChunkSize;
                if (chunksSpanned >= 1) {
                    // Whole chunks forward, but never past the end of the
                    // entry's data: the next entry's header may follow at once.
                    i += std::min(chunksSpanned * kChunkSize, step);
                    chunksDone = chunksSpanned;
                    jumped = true;
                } else {
                    i += step;
                }
            } else {
                i += kHeaderSize;
            }
            SendPosition(Permille(start + i, scan.length));
            if (jumped)
                break;
        }
        scan.position = i >= kHeaderSize ? start + i - kHeaderSize : start;
        chunk += chunksDone;
        if (static_cast<std::uint64_t>(got) < kChunkSize)
            return;
    }
}

// Tests every position left after the chunk scan (the whole range of a
// package below 1 MiB) for a signature, without testing the headers. Reads
// through the chunk buffer in pieces so that memory stays bounded.
void Zip::ScanTail(ScanState& scan)
{
    if (m_bStop || m_bCentralDirFound || scan.halted)
        return;
    std::uint64_t start = scan.position;
    while (start + kSignatureSize <= scan.end) {
        const std::size_t want = static_cast<std::size_t>(std::min(kChunkSize, scan.end - start));
        const std::int64_t got = ReadPiece(start, scan.buffer, want);
        if (got < static_cast<std::int64_t>(kSignatureSize))
            return;
        const unsigned char* const buffer = scan.buffer;
        const std::uint64_t limit = static_cast<std::uint64_t>(got) - kSignatureSize + 1;
        std::uint64_t i = 0;
        for (;;) {
            i = NextSignature(scan, start, i, limit);
            if (scan.halted)
                return;
            if (i >= limit)
                break;
            Collect(start + i);
            if (zip::IsCentralHeaderSignature(buffer + i)) {
                m_bCentralDirFound = true;
                if ((start + i) % kProgressEvery == 0)
                    SendPosition(Permille(start + i, scan.length));
                return;
            }
            i += kSignatureSize;
            // Whole-number division: 0 for every position inside the file.
            SendPosition((start + i) / scan.length * 1000);
        }
        start += i;
        if (static_cast<std::uint64_t>(got) < want)
            return;
    }
}

// Searches the buffer from i up to limit for the next signature. The search
// stops at every position that is a multiple of 10,000: stepping onto one sends
// progress, and the running flag is read again before going on. Returns the
// signature's index, or limit when there is none; sets halted when the flag
// reads 0.
std::uint64_t Zip::NextSignature(ScanState& scan, std::uint64_t start, std::uint64_t i, std::uint64_t limit)
{
    while (i < limit) {
        if (!Running()) {
            scan.halted = true;
            return limit;
        }
        const std::uint64_t mark = ((start + i) / kProgressEvery + 1) * kProgressEvery;
        const std::uint64_t segmentEnd = std::min(limit, mark - start);
        i = zip::FindHeaderSignature(scan.buffer, static_cast<std::size_t>(i), static_cast<std::size_t>(segmentEnd));
        if (i < segmentEnd)
            return i;
        if (start + i == mark)
            SendPosition(Permille(start + i, scan.length));
    }
    return limit;
}

// Lists what the extraction goes through: every collected offset, and the
// entries that only a surviving central directory still names (their local
// signature damaged, or their header lost), each checked against the file
// before it is trusted, in file order among the others.
void Zip::PlanExtraction(std::uint64_t length, unsigned char* buffer)
{
    m_plan = m_offsets;
    m_planWitness.assign(m_plan.size(), -1);
    m_witnesses.clear();
    if (m_bStop || !Running())
        return;

    zip::EndRecord end;
    const bool haveEnd = zip::FindEndRecord(m_file, length, buffer, kChunkSize, end);
    std::uint64_t directoryStart = kNowhere;
    if (m_bCentralDirFound) {
        directoryStart = m_offsets.back();
    } else if (haveEnd && end.position >= end.directorySize) {
        // The scan missed the directory (a damaged first signature, say);
        // the end record says where it lies, just before itself.
        unsigned char signature[kSignatureSize];
        const std::uint64_t candidate = end.position - end.directorySize;
        if (ReadAt(candidate, signature, sizeof signature) && zip::IsCentralHeaderSignature(signature))
            directoryStart = candidate;
    }
    if (directoryStart == kNowhere)
        return;
    const std::vector<zip::CentralRecord> records = zip::ReadCentralDirectory(m_file, directoryStart, length, buffer, kChunkSize);
    if (records.empty())
        return;

    std::vector<std::uint64_t> headers(m_offsets.begin(), m_offsets.end() - (m_bCentralDirFound ? 1 : 0));
    std::sort(headers.begin(), headers.end());
    headers.erase(std::unique(headers.begin(), headers.end()), headers.end());
    const std::int64_t shift =
        JunkInFront(records, headers, haveEnd ? static_cast<std::int64_t>(directoryStart) - static_cast<std::int64_t>(end.directoryOffset) : 0);

    // Offsets named twice are refused: at most one of the records can be right.
    const auto shifted = [&](const zip::CentralRecord& record) {
        const std::int64_t at = static_cast<std::int64_t>(record.localOffset) + shift;
        return at < 0 || record.localOffset > length ? kNowhere : static_cast<std::uint64_t>(at);
    };
    std::unordered_map<std::uint64_t, int> named;
    for (const zip::CentralRecord& record : records)
        ++named[shifted(record)];
    std::vector<std::pair<std::uint64_t, std::int32_t>> found;
    for (const zip::CentralRecord& record : records) {
        const std::uint64_t at = shifted(record);
        if (at == kNowhere || named[at] > 1 || std::binary_search(headers.begin(), headers.end(), at))
            continue; // the scan found this one already
        Witness witness;
        if (CheckWitness(record, at, directoryStart, headers, witness)) {
            found.emplace_back(at, static_cast<std::int32_t>(m_witnesses.size()));
            m_witnesses.push_back(std::move(witness));
        }
    }
    if (found.empty())
        return;
    std::sort(found.begin(), found.end());
    std::vector<std::uint64_t> plan;
    std::vector<std::int32_t> planWitness;
    std::size_t next = 0;
    for (const std::uint64_t offset : m_offsets) {
        for (; next < found.size() && found[next].first < offset; ++next) {
            plan.push_back(found[next].first);
            planWitness.push_back(found[next].second);
        }
        plan.push_back(offset);
        planWitness.push_back(-1);
    }
    for (; next < found.size(); ++next) {
        plan.push_back(found[next].first);
        planWitness.push_back(found[next].second);
    }
    m_plan = std::move(plan);
    m_planWitness = std::move(planWitness);
}

// Junk in front of a package shifts every offset its directory records. The
// end record tells how much (its recorded directory offset against where the
// directory is); it is believed when its offsets find more of the headers the
// scan collected, by name, than the unshifted ones do.
std::int64_t Zip::JunkInFront(const std::vector<zip::CentralRecord>& records, const std::vector<std::uint64_t>& headers,
                              std::int64_t endRecordShift)
{
    if (endRecordShift == 0)
        return 0;
    const auto agreements = [&](std::int64_t shift) {
        std::size_t count = 0;
        for (std::size_t k = 0; k < records.size() && k < kShiftEvidence; ++k) {
            const std::int64_t at = static_cast<std::int64_t>(records[k].localOffset) + shift;
            if (at >= 0 && std::binary_search(headers.begin(), headers.end(), static_cast<std::uint64_t>(at)) &&
                HeaderNameIs(static_cast<std::uint64_t>(at), records[k].name))
                ++count;
        }
        return count;
    };
    const std::size_t shifted = agreements(endRecordShift);
    return shifted > 0 && shifted >= agreements(0) ? endRecordShift : 0;
}

// Whether the local header at header holds name (read just past its fixed part).
bool Zip::HeaderNameIs(std::uint64_t header, const std::string& name)
{
    std::string held(name.size(), '\0');
    return ReadAt(header + kHeaderSize, held.data(), held.size()) && held == name;
}

// A record is trusted for an entry the scan did not find only when the file
// agrees with it: a known method with sizes that deflate can produce, a local
// header inside the file and before the directory that, where its name
// length is still readable, holds the record's name, and data that neither
// reaches into the directory nor overlaps an entry the scan found.
bool Zip::CheckWitness(const zip::CentralRecord& record, std::uint64_t at, std::uint64_t directoryStart,
                       const std::vector<std::uint64_t>& headers, Witness& witness)
{
    const std::uint64_t nameLength = record.name.size();
    if (nameLength == 0 || nameLength >= kMaxNameLength || (record.method != 0 && record.method != 8))
        return false;
    if (record.method == 0 ? record.compressedSize != record.uncompressedSize
                           : record.uncompressedSize / zip::SalvageInflater::kMostPerInputByte > record.compressedSize)
        return false;
    if (at > directoryStart || directoryStart - at < kHeaderSize + nameLength)
        return false;
    unsigned char header[kHeaderSize];
    if (!ReadAt(at, header, sizeof header))
        return false;
    std::uint64_t dataStart = at + kHeaderSize + nameLength;
    if (zip::ReadLe16(header + 26) == nameLength) {
        if (!HeaderNameIs(at, record.name))
            return false; // a header of another entry
        dataStart += static_cast<std::uint64_t>(std::max<std::int16_t>(Signed16(header + 28), 0));
    } else {
        // The header is lost; the directory's extra length stands in for its own.
        dataStart += record.extraLength;
    }
    if (dataStart > directoryStart || record.compressedSize > directoryStart - dataStart)
        return false;
    const std::uint64_t dataEnd = dataStart + record.compressedSize;
    const auto next = std::upper_bound(headers.begin(), headers.end(), at);
    if (next != headers.end() && *next < dataEnd)
        return false;
    if (next != headers.begin()) {
        // The entry before it must end first; its header gives its sizes
        // unless they follow its data, when it has no say.
        unsigned char previous[kHeaderSize];
        const std::uint64_t before = *(next - 1);
        if (ReadAt(before, previous, sizeof previous)) {
            const std::uint64_t previousEnd = before + kHeaderSize + zip::ReadLe16(previous + 26) +
                                              static_cast<std::uint64_t>(std::max<std::int16_t>(Signed16(previous + 28), 0)) +
                                              zip::ReadLe32(previous + 18);
            if (at < previousEnd && previousEnd <= directoryStart)
                return false;
        }
    }
    witness.crc = record.crc;
    witness.dataStart = dataStart;
    witness.compressedSize = record.compressedSize;
    witness.stored = record.method == 0;
    witness.name = record.name;
    return true;
}

void Zip::ExtractEntries(const std::string& base, std::uint64_t length, unsigned char* staging)
{
    const std::size_t count = m_plan.size();
    SendPosition(0);
    std::unique_ptr<zip::SalvageInflater> inflater(new (std::nothrow) zip::SalvageInflater);
    for (std::size_t j = 0; j < count; ++j) {
        if (!Running())
            break;
        SendPosition(Permille(j, count));
        if (!inflater)
            continue;
        if (m_planWitness[j] < 0) {
            ExtractEntry(j, base, length, *inflater, staging);
            continue;
        }
        const Witness& witness = m_witnesses[static_cast<std::size_t>(m_planWitness[j])];
        if (witness.compressedSize == 0)
            continue; // folders and empty files
        const std::string outputPath = zip::MakeEntryOutputPath(witness.name, base, m_pathParts);
        if (!outputPath.empty())
            WriteEntry(outputPath, witness.dataStart, witness.compressedSize, witness.crc, witness.stored, length,
                       *inflater, staging);
    }
}

// Reads the entry at planned offset number index again from its own local
// header and writes it below the output folder. Anything that goes wrong ends
// this entry only; what was written so far stays.
void Zip::ExtractEntry(std::size_t index, const std::string& base, std::uint64_t length,
                       zip::SalvageInflater& inflater, unsigned char* staging)
{
    const std::uint64_t offset = m_plan[index];
    unsigned char header[kHeaderSize];
    if (!ReadAt(offset, header, sizeof header))
        return;
    if (zip::ReadLe32(header) != kLocalHeaderSignature)
        return; // the central directory's offset among others
    const std::uint16_t nameLength = zip::ReadLe16(header + 26);
    if (nameLength >= kMaxNameLength)
        return;
    const std::int16_t flags = Signed16(header + 6);
    const std::uint16_t method = zip::ReadLe16(header + 8);
    const std::int16_t extraLength = Signed16(header + 28);
    const bool zip64 = Signed16(header + 4) >= 45;
    const std::uint32_t headerCompressedSize = zip::ReadLe32(header + 18);
    std::uint32_t crc = zip::ReadLe32(header + 14);
    std::uint64_t compressedSize = headerCompressedSize;
    std::uint64_t uncompressedSize = zip::ReadLe32(header + 22);
    const std::uint64_t nameStart = offset + kHeaderSize;

    // Sizes written after the data (flag bit 3) are looked up in the 16 bytes
    // just before the next collected offset; only their last 12 are used, so
    // descriptors with and without a signature read alike.
    const bool headerSizesZero = compressedSize == 0 && uncompressedSize == 0;
    if (nameStart + 12 < length && flags >= 8 && index + 1 < m_plan.size() && m_plan[index + 1] >= 16) {
        unsigned char descriptor[16];
        if (headerSizesZero && ReadAt(m_plan[index + 1] - 16, descriptor, sizeof descriptor)) {
            const std::uint32_t descriptorCompressed = zip::ReadLe32(descriptor + 8);
            const std::uint32_t descriptorUncompressed = zip::ReadLe32(descriptor + 12);
            if (zip64 || descriptorCompressed <= descriptorUncompressed) {
                crc = zip::ReadLe32(descriptor + 4);
                compressedSize = descriptorCompressed;
                uncompressedSize = descriptorUncompressed;
            }
        }
    }
    // A deflated entry streamed with a descriptor that could not be found has
    // no sizes at all; its data is still decoded below, up to the end of its
    // deflate stream.
    const bool streamedWithoutSizes = (flags & 8) && method == 8 && headerSizesZero;
    if (compressedSize == 0 && uncompressedSize == 0 && crc == 0 && !streamedWithoutSizes)
        return; // folders and empty files
    std::string name(nameLength, '\0');
    if (nameLength > 0 && !ReadAt(nameStart, name.data(), nameLength))
        return;
    const std::string outputPath = zip::MakeEntryOutputPath(name, base, m_pathParts);
    if (outputPath.empty())
        return;

    std::uint64_t dataStart = nameStart + nameLength;
    if (extraLength >= 0) {
        const std::uint64_t extraStart = dataStart;
        dataStart += static_cast<std::uint64_t>(extraLength);
        if (zip64) {
            // Only the first extra block is looked at; when it is the Zip64
            // block its sizes stand in for the header's.
            compressedSize = headerCompressedSize;
            unsigned char extra[0x8000];
            const std::int64_t got = extraLength > 0 ? ReadPiece(extraStart, extra, static_cast<std::size_t>(extraLength)) : 0;
            if (got >= 4 && zip::ReadLe16(extra) == 0x0001) {
                const std::uint64_t blockSize = zip::ReadLe16(extra + 2);
                if (blockSize >= 8 && got >= 12 && uncompressedSize == kZip64Marker)
                    uncompressedSize = zip::ReadLe64(extra + 4);
                if (blockSize >= 16 && got >= 20)
                    compressedSize = zip::ReadLe64(extra + 12);
            }
        }
    }

    if (streamedWithoutSizes && compressedSize == 0) {
        // Decode until the stream ends, the next collected offset or the end
        // of the file, whichever comes first.
        std::uint64_t dataEnd = length;
        for (std::size_t next = index + 1; next < m_plan.size(); ++next) {
            if (m_plan[next] > dataStart) {
                dataEnd = std::min(dataEnd, m_plan[next]);
                break;
            }
        }
        compressedSize = dataEnd > dataStart ? dataEnd - dataStart : 0;
        uncompressedSize = UINT64_MAX;
    }

    WriteEntry(outputPath, dataStart, compressedSize, crc, compressedSize == uncompressedSize, length, inflater, staging);
}

// Creates the entry's output file and fills it: stored data copied, deflated
// data decoded. A truncated entry keeps what is left of it in the file.
void Zip::WriteEntry(const std::string& outputPath, std::uint64_t dataStart, std::uint64_t compressedSize,
                     std::uint32_t crc, bool stored, std::uint64_t length, zip::SalvageInflater& inflater,
                     unsigned char* staging)
{
    constexpr unsigned kCreate = platform::File::modeCreate | platform::File::modeReadWrite | platform::File::modeNoFollow;
    platform::File output;
    if (!output.Open(outputPath, kCreate))
        return;
    const std::uint64_t available = dataStart < length ? length - dataStart : 0;
    const std::uint64_t inFile = std::min(compressedSize, available);
    if (inFile == 0)
        return;
    zip::SalvageInflater::Decoded decoded = zip::SalvageInflater::Decoded::Done;
    {
        zip::BufferedOutput buffered(output, staging, kChunkSize);
        if (stored)
            inflater.Copy(m_file, dataStart, inFile, buffered);
        else
            decoded = inflater.Decode(m_file, dataStart, inFile, crc, buffered);
        buffered.Flush();
    }
    if (decoded != zip::SalvageInflater::Decoded::Damaged)
        return;
    // Damaged data: written again from the start by the decoder that goes
    // on past damage and finds where it began.
    output.Close();
    if (!output.Open(outputPath, kCreate))
        return;
    zip::BufferedOutput buffered(output, staging, kChunkSize);
    inflater.Salvage(m_file, dataStart, inFile, buffered);
    buffered.Flush();
}

std::int64_t Zip::ReadPiece(std::uint64_t offset, void* buffer, std::size_t count)
{
    if (!m_file.Seek(static_cast<std::int64_t>(offset)))
        return -1;
    return m_file.Read(buffer, count);
}

bool Zip::ReadAt(std::uint64_t offset, void* buffer, std::size_t count)
{
    return ReadPiece(offset, buffer, count) == static_cast<std::int64_t>(count);
}

void Zip::Collect(std::uint64_t offset)
{
    m_offsets.push_back(offset);
}

void Zip::SendPosition(std::uint64_t position)
{
    platform::SendMessageTo(m_hNotifyWnd, WM_PROGRESS_SETPOS, static_cast<platform::WParam>(position), 0);
}
