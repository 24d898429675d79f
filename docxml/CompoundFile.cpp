#include "docxml/CompoundFile.h"

#include "platform/File.h"
#include "zip/LittleEndian.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace docxml {

namespace {

constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
constexpr std::size_t kHeaderBytes = 512;
constexpr std::size_t kHeaderTableEntries = 109;   // allocation-table sectors the header lists itself
constexpr std::uint32_t kLastSectorNumber = 0xFFFFFFF9; // larger values mark chain ends and special sectors
constexpr std::uint32_t kFreeSector = 0xFFFFFFFF;

class SectorReader {
public:
    SectorReader(platform::File& file, std::uint64_t length, std::uint32_t sectorBytes)
        : m_file(file), m_length(length), m_sectorBytes(sectorBytes)
    {
    }

    // Whether sector number lies whole within the file; the header takes the
    // first sector's room.
    bool Within(std::uint32_t sector) const
    {
        return sector <= kLastSectorNumber &&
               (std::uint64_t{sector} + 2) * m_sectorBytes <= m_length;
    }

    bool Read(std::uint32_t sector, std::vector<unsigned char>& bytes)
    {
        bytes.resize(m_sectorBytes);
        if (!Within(sector) || !m_file.Seek(static_cast<std::int64_t>((std::uint64_t{sector} + 1) * m_sectorBytes)))
            return false;
        std::size_t got = 0;
        while (got < bytes.size()) {
            const std::int64_t n = m_file.Read(bytes.data() + got, bytes.size() - got);
            if (n <= 0)
                return false;
            got += static_cast<std::size_t>(n);
        }
        return true;
    }

    std::uint32_t EntriesPerSector() const { return m_sectorBytes / 4; }

private:
    platform::File& m_file;
    std::uint64_t m_length;
    std::uint32_t m_sectorBytes;
};

} // namespace

bool IsWholeCompoundFile(const std::filesystem::path& path)
{
    platform::File file;
    if (!file.Open(path, platform::File::modeRead | platform::File::modeNoFollow))
        return false;
    const std::int64_t length = file.GetLength();
    std::array<unsigned char, kHeaderBytes> header{};
    if (length < static_cast<std::int64_t>(kHeaderBytes) || file.Read(header.data(), header.size()) !=
                                                               static_cast<std::int64_t>(header.size()))
        return false;
    if (std::memcmp(header.data(), kSignature, sizeof kSignature) != 0 || zip::ReadLe16(&header[0x1C]) != 0xFFFE)
        return false;
    const std::uint16_t sectorShift = zip::ReadLe16(&header[0x1E]);
    if (sectorShift != 9 && sectorShift != 12)
        return false;
    SectorReader sectors(file, static_cast<std::uint64_t>(length), 1u << sectorShift);

    // The allocation table's sectors: the first ones listed in the header,
    // the rest in a chain of sectors of its own.
    const std::uint32_t tableSectors = zip::ReadLe32(&header[0x2C]);
    if (tableSectors == 0 || !sectors.Within(tableSectors - 1))
        return false; // no table, or more table sectors than the file has room for
    std::vector<std::uint32_t> table;
    for (std::size_t k = 0; k < kHeaderTableEntries && table.size() < tableSectors; ++k)
        table.push_back(zip::ReadLe32(&header[0x4C + 4 * k]));
    std::uint32_t listSector = zip::ReadLe32(&header[0x44]);
    std::vector<unsigned char> bytes;
    const std::uint32_t perSector = sectors.EntriesPerSector();
    while (table.size() < tableSectors) {
        if (!sectors.Read(listSector, bytes))
            return false;
        for (std::uint32_t k = 0; k + 1 < perSector && table.size() < tableSectors; ++k)
            table.push_back(zip::ReadLe32(&bytes[4 * k]));
        listSector = zip::ReadLe32(&bytes[4 * (perSector - 1)]);
    }

    // Every sector in use lies within the file, and so does every sector a
    // chain leads to.
    std::uint32_t sector = 0;
    for (const std::uint32_t tableSector : table) {
        if (!sectors.Read(tableSector, bytes))
            return false;
        for (std::uint32_t k = 0; k < perSector; ++k, ++sector) {
            const std::uint32_t next = zip::ReadLe32(&bytes[4 * k]);
            if (next == kFreeSector)
                continue;
            if (!sectors.Within(sector) || (next <= kLastSectorNumber && !sectors.Within(next)))
                return false;
        }
    }
    return sectors.Within(zip::ReadLe32(&header[0x30]));
}

} // namespace docxml
