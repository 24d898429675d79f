#include "tests/zipreader/PackageBuilder.h"

#include "tests/support/TempDir.h"

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <zlib.h>

namespace zipreader_test {

std::string Le16(std::uint16_t value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string Le32(std::uint32_t value)
{
    return Le16(static_cast<std::uint16_t>(value & 0xFFFF)) + Le16(static_cast<std::uint16_t>(value >> 16));
}

std::string Header(const LocalHeader& h)
{
    const std::uint16_t nameLength =
        h.nameLengthField >= 0 ? static_cast<std::uint16_t>(h.nameLengthField) : static_cast<std::uint16_t>(h.name.size());
    return std::string("PK\x03\x04", 4) + Le16(h.version) + Le16(h.flags) + Le16(h.method) + Le16(0) + Le16(0) +
           Le32(h.crc) + Le32(h.compressedSize) + Le32(h.uncompressedSize) + Le16(nameLength) +
           Le16(static_cast<std::uint16_t>(h.extra.size())) + h.name + h.extra;
}

std::string RawDeflate(std::string_view content, int level)
{
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, content.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::uint32_t Crc32(std::string_view content)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
}

std::string StoredEntry(const std::string& name, std::string_view content)
{
    LocalHeader h;
    h.crc = Crc32(content);
    h.compressedSize = h.uncompressedSize = static_cast<std::uint32_t>(content.size());
    h.name = name;
    return Header(h) + std::string(content);
}

std::string DeflatedEntry(const std::string& name, std::string_view content)
{
    const std::string data = RawDeflate(content);
    LocalHeader h;
    h.method = 8;
    h.crc = Crc32(content);
    h.compressedSize = static_cast<std::uint32_t>(data.size());
    h.uncompressedSize = static_cast<std::uint32_t>(content.size());
    h.name = name;
    return Header(h) + data;
}

std::string CentralDirectoryStub()
{
    return std::string("PK\x01\x02", 4) + std::string(42, '\0');
}

std::string SampleText(std::size_t size, unsigned seed)
{
    static const char* const words[] = {"<w:p>", "<w:r>", "<w:t>", "recovered", "text", "</w:t>",
                                        "</w:r>", "</w:p>", "table", "cell", "bold", "macro"};
    std::string text;
    unsigned state = seed;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 12];
        text += ' ';
    }
    text.resize(size);
    return text;
}

std::filesystem::path WritePythonPackages(const std::filesystem::path& folder)
{
    const std::string command = "python3 '" TRELVANE_ZIPREADER_SCRIPT_DIR "/make_packages.py' '" + folder.string() + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("make_packages.py failed");
    return folder;
}

std::string DescribeTree(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] =
                testing_support::ReadFileBytes(entry.path());
    }
    std::string text;
    for (const auto& [name, content] : files)
        text += name + " (" + std::to_string(content.size()) + " bytes, crc " + std::to_string(Crc32(content)) + ")\n";
    return text;
}

} // namespace zipreader_test
