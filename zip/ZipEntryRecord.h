#pragma once

#include <cstdint>

// Everything the local and central headers of one entry are built from.
struct ZipEntryRecord {
    static constexpr unsigned kMaxNameLength = 259;
    static constexpr unsigned kLocalExtraLength = 17;
    static constexpr unsigned kCentralExtraLength = 9;

    std::uint16_t versionMadeBy = 0x0B17;
    std::uint16_t versionNeeded = 20;
    std::uint16_t flags = 0;              // general-purpose flags of the central header
    std::uint16_t method = 0;             // 0 stored, 8 deflated
    std::uint32_t dosDateTime = 0;        // date high, time low
    std::uint32_t crc32 = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint32_t nameLength = 0;
    std::uint32_t localExtraLength = kLocalExtraLength;
    std::uint32_t centralExtraLength = kCentralExtraLength;
    std::uint32_t commentLength = 0;
    std::uint16_t diskNumberStart = 0;
    std::uint16_t internalAttributes = 0;
    std::uint16_t localFlags = 0;         // general-purpose flags of the local header
    std::uint32_t externalAttributes = 0;
    std::uint32_t localHeaderOffset = 0;
    // Extended timestamps: modification, access and creation time locally,
    // the modification time alone in the central directory.
    std::uint8_t localExtra[kLocalExtraLength] = {};
    std::uint8_t centralExtra[kCentralExtraLength] = {};
    char name[kMaxNameLength + 1] = {};
};
