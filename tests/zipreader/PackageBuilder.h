#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zipreader_test {

// The fields of a local file header, written exactly as given so that tests
// can craft damaged or unusual headers.
struct LocalHeader {
    std::uint16_t version = 20;
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::string name;
    std::string extra;
    // Overrides the name length field when set (names longer than their bytes).
    std::int32_t nameLengthField = -1;
};

std::string Le16(std::uint16_t value);
std::string Le32(std::uint32_t value);

// The 30-byte fixed part followed by the name and the extra field.
std::string Header(const LocalHeader& header);

// Raw deflate (no zlib header or trailer), as zip entries hold it.
std::string RawDeflate(std::string_view content, int level = 6);

// Raw deflate of the content as one block of fixed codes, however long, with
// the matches a greedy search finds in the 32 KiB window: as encoders that
// never end a block write it (zlib ends one every few thousand symbols).
// Before it come so many empty stored blocks, as a flush writes them: five
// bytes each, they move the block on in the data bit for bit and add nothing
// to the text.
std::string OneBlockDeflate(std::string_view content, std::size_t emptyBlocksBefore = 0);

std::uint32_t Crc32(std::string_view content);

// A complete stored or deflated entry: header with true sizes, then the data.
std::string StoredEntry(const std::string& name, std::string_view content);
std::string DeflatedEntry(const std::string& name, std::string_view content);

// A central-directory header signature followed by zeros, which ends the scan.
std::string CentralDirectoryStub();

// Text that compresses like document XML and holds no 'P' byte.
std::string SampleText(std::size_t size, unsigned seed = 1);

// Writes a package made by the independent writer (Python's zipfile) into
// folder and returns it; expected/ there holds the files it packed.
std::filesystem::path WritePythonPackages(const std::filesystem::path& folder);

// Lists every regular file below folder as relative path -> content.
std::string DescribeTree(const std::filesystem::path& folder);

} // namespace zipreader_test
