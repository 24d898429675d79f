#pragma once

#include "platform/File.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zip {

// One record of a package's central directory, as stored (offsets not yet
// shifted by junk in front of the package). Outside input: every value is
// checked before use.
struct CentralRecord {
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint64_t localOffset = 0;
    std::uint16_t extraLength = 0;
    std::string name;
};

// The end-of-central-directory record, when one is found in the last
// 64 KiB + 22 bytes of the file.
struct EndRecord {
    std::uint64_t position = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t directoryOffset = 0;
};

// Reads consecutive central-directory records from start (where the first
// signature is) while signatures follow, each record whole inside the file;
// sizes and offsets that do not fit 32 bits come from the record's Zip64
// block. At most kMaxRecords records; buffer (bufferSize bytes, at least
// 64 KiB + 46) is scratch.
constexpr std::size_t kMaxCentralRecords = 65536;
std::vector<CentralRecord> ReadCentralDirectory(platform::File& file, std::uint64_t start, std::uint64_t length,
                                                unsigned char* buffer, std::size_t bufferSize);

bool FindEndRecord(platform::File& file, std::uint64_t length, unsigned char* buffer, std::size_t bufferSize,
                   EndRecord& end);

} // namespace zip
