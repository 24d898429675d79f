#pragma once

#include <cstdint>

// Result codes of the zip archive writer.
using ZipWriteResult = std::uint32_t;

inline constexpr ZipWriteResult ZIPWRITE_OK = 0;
// The archive cannot be created, or a source cannot be opened or examined.
inline constexpr ZipWriteResult ZIPWRITE_OPEN_FAILED = 0x200;
// A header, stored data or compressed data did not reach the file in full,
// or the compressor failed a consistency check.
inline constexpr ZipWriteResult ZIPWRITE_WRITE_FAILED = 0x400;
// Null handle, empty or unusable entry name, no source path.
inline constexpr ZipWriteResult ZIPWRITE_BAD_ARGS = 0x10000;
// Add refused: an earlier step failed in a way that leaves the archive unusable.
inline constexpr ZipWriteResult ZIPWRITE_EARLIER_FAILURE = 0x40000;
// Add refused: the central directory has been written.
inline constexpr ZipWriteResult ZIPWRITE_ALREADY_CLOSED = 0x50000;
// The handle is not one of an archive being written.
inline constexpr ZipWriteResult ZIPWRITE_WRONG_HANDLE = 0x80000;
// Create on a writer already in use; a write, seek or read without an open file.
inline constexpr ZipWriteResult ZIPWRITE_NOT_READY = 0x1000000;
// The output cannot be repositioned to rewrite a local header.
inline constexpr ZipWriteResult ZIPWRITE_SEEK_FAILED = 0x2000000;
// The source, or the archive with it, would not fit the format's 32-bit
// sizes and offsets (4 GiB); the entry is left out.
inline constexpr ZipWriteResult ZIPWRITE_TOO_LARGE = 0x3000000;
// The archive already holds the 65,535 entries that its 16-bit count allows.
inline constexpr ZipWriteResult ZIPWRITE_TOO_MANY_ENTRIES = 0x4000000;
// The compressor recorded an error text (becomes ZIPWRITE_WRITE_FAILED for the caller).
inline constexpr ZipWriteResult ZIPWRITE_DEFLATE_FAILED = 0x5000000;
