// Packs the template package from its sources: every entry deflated, sizes and
// CRC-32 in the local headers, every time stamp 1980-01-01 00:00, no comment.
// The same sources always give the same bytes.
//
// usage: PackTemplate <output> <source folder> <entry name>...

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Written twice in each central entry, as version made by and as version needed; a high byte of 0
// in the made-by field names MS-DOS as the host.
constexpr std::uint16_t kVersion = 20;    // 2.0: deflate
constexpr std::uint16_t kDosTime = 0;     // 00:00:00
// DOS dates pack (year - 1980) << 9 | month << 5 | day, so 1980-01-01 gives 0 << 9 | 1 << 5 | 1 =
// 0x21.
constexpr std::uint16_t kDosDate = 0x21;  // 1980-01-01

// Zip fields are little-endian: 0x1234 appends the byte 0x34 and then 0x12.
void Put16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// Low half first, so the signature 0x04034b50 lands as the bytes 50 4b 03 04.
void Put32(std::string& out, std::uint32_t v)
{
    Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

// Compresses in one call. The buffer is sized by deflateBound before any input is fed, so a single
// Z_FINISH can finish the stream, and anything short of Z_STREAM_END counts as failure.
bool Deflate(const std::string& in, std::string& out)
{
    z_stream zs{};
    // Level 9; window bits -15 give raw deflate with no zlib header or Adler-32 trailer, which is
    // what zip method 8 stores.
    if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&zs, in.size()));
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    // Trims the worst-case buffer to the bytes actually produced.
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return rc == Z_STREAM_END;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <output> <source folder> <entry name>...\n", argv[0]);
        return 2;
    }
    const std::string folder = std::string(argv[2]) + "/";
    std::string archive, directory;
    std::uint16_t count = 0;
    // count advances with i, so it ends equal to the number of entry names. It is 16 bits wide
    // because the end record stores it in two bytes.
    for (int i = 3; i < argc; ++i, ++count) {
        const std::string name = argv[i];
        std::ifstream in(folder + name, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", (folder + name).c_str());
            return 1;
        }
        const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::string packed;
        if (!Deflate(data, packed)) {
            std::fprintf(stderr, "cannot deflate %s\n", name.c_str());
            return 1;
        }
        // CRC-32 of the uncompressed bytes, as both headers require.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
        // Taken before the local header is appended, so it is the header's own start, which the
        // central entry needs.
        const auto offset = static_cast<std::uint32_t>(archive.size());

        Put32(archive, 0x04034b50);
        Put16(archive, kVersion);
        Put16(archive, 0); // flags
        Put16(archive, 8); // deflate
        Put16(archive, kDosTime);
        Put16(archive, kDosDate);
        Put32(archive, crc);
        Put32(archive, static_cast<std::uint32_t>(packed.size()));
        Put32(archive, static_cast<std::uint32_t>(data.size()));
        Put16(archive, static_cast<std::uint16_t>(name.size()));
        Put16(archive, 0); // extra length
        archive += name;
        archive += packed;

        // The central entry repeats the local fields in its own buffer, which is appended only
        // once every entry's data is in place.
        Put32(directory, 0x02014b50);
        Put16(directory, kVersion); // made by: MS-DOS, 2.0
        Put16(directory, kVersion);
        Put16(directory, 0);
        Put16(directory, 8);
        Put16(directory, kDosTime);
        Put16(directory, kDosDate);
        Put32(directory, crc);
        Put32(directory, static_cast<std::uint32_t>(packed.size()));
        Put32(directory, static_cast<std::uint32_t>(data.size()));
        Put16(directory, static_cast<std::uint16_t>(name.size()));
        Put16(directory, 0); // extra length
        Put16(directory, 0); // comment length
        Put16(directory, 0); // disk number
        Put16(directory, 0); // internal attributes
        Put32(directory, 0); // external attributes
        Put32(directory, offset);
        directory += name;
    }
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    // End record: both disk numbers 0, entries on this disk and in total (equal in a single-part
    // archive), then directory size and offset.
    Put32(archive, 0x06054b50);
    Put16(archive, 0);
    Put16(archive, 0);
    Put16(archive, count);
    Put16(archive, count);
    Put32(archive, static_cast<std::uint32_t>(directory.size()));
    Put32(archive, directoryOffset);
    Put16(archive, 0); // comment length

    // The output is opened only after every entry has succeeded, so a failing source leaves any
    // existing output file untouched; a failed write returns 1.
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
    return out ? 0 : 1;
}
