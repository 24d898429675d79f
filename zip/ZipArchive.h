#pragma once

#include "zip/ZipWriteResult.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

class ZipArchiveWriter;

// An archive being written, as the folder zipping holds it between calls.
struct ZipArchiveHandle {
    static constexpr std::int32_t kModeWrite = 2; // the only mode there is
    std::int32_t mode = kModeWrite;
    ZipArchiveWriter* writer = nullptr;
};

// Creates (or replaces) the archive file; null when it cannot be created.
// Re-reads the time-zone settings (TZ) first: entry times are local times.
ZipArchiveHandle* ZipArchiveCreate(const std::filesystem::path& archivePath);

// Adds the file at sourcePath as entry name (at most 259 bytes; backslashes
// become '/'), stored or deflated by the name's suffix.
ZipWriteResult ZipArchiveAddFile(ZipArchiveHandle* handle, std::string_view name,
                                 const std::filesystem::path& sourcePath);

// Writes the central directory, closes the file and frees the handle.
ZipWriteResult ZipArchiveClose(ZipArchiveHandle* handle);
