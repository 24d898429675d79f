#pragma once

#include "zip/ZipEntryRecord.h"
#include "zip/ZipWriteResult.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

class DeflateState;

// Writes a zip archive entry by entry from files on disk. Each entry is
// stored or deflated (by its name's suffix) and carries an extended
// timestamp. Its local header goes out first with provisional values and is
// rewritten in place once the data is out, so no data descriptors are
// needed. Close adds the central directory and the end record. Names are
// written as the bytes given; one that is UTF-8 and not plain ASCII is
// marked so (flag bit 11 in both headers), or readers would decode it as
// code page 437.
//
// The archive is a plain single-disk zip: 32-bit sizes and offsets, at most
// 65,535 entries, no comments, no encryption, no ZIP64 records. An entry that
// fails is cut off the file again, so what is written stays a valid archive
// of the entries that succeeded.
class ZipArchiveWriter {
public:
    static constexpr std::size_t kBufferSize = 16384;
    static constexpr std::size_t kMaxEntries = 0xFFFF;

    ZipArchiveWriter();
    ~ZipArchiveWriter();
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;

    // Creates (or replaces) the archive file.
    ZipWriteResult Create(const std::filesystem::path& archivePath);
    // Adds the file at sourcePath under name; backslashes in name become '/'.
    ZipWriteResult Add(std::string_view name, const std::filesystem::path& sourcePath);
    // Writes the central directory (once) and closes the file.
    ZipWriteResult Close();

    // The archive may not grow past this many bytes; the format's limit
    // unless lowered (by tests, which cannot write 4 GiB).
    void SetSizeLimit(std::uint64_t bytes) { m_sizeLimit = bytes; }

private:
    ZipWriteResult WriteCentralDirectory();
    bool PutLocalHeader(const ZipEntryRecord& record);
    bool PutCentralHeader(const ZipEntryRecord& record);
    bool PutEndRecord(std::size_t entryCount, std::uint32_t directorySize, std::uint32_t directoryOffset);
    std::size_t Write(const void* bytes, std::size_t count);
    bool Seek(std::uint64_t position);
    void CutBackTo(std::uint64_t position);

    ZipWriteResult OpenSourceFile(const std::filesystem::path& sourcePath);
    ZipWriteResult OpenSourceHandle(int fd);
    std::size_t ReadSource(std::uint8_t* buffer, std::size_t count);
    void CloseSource();
    bool StoreEntry();
    ZipWriteResult DeflateEntry(ZipEntryRecord& record);

    static unsigned DeflateReadCallback(DeflateState* state, std::uint8_t* buffer, unsigned count);
    static void DeflateFlushCallback(void* owner, const std::uint8_t* buffer, unsigned* pending);

    int m_output = -1;
    ZipWriteResult m_firstError = ZIPWRITE_OK;
    std::uint64_t m_bytesWritten = 0;   // the archive's length so far
    std::uint64_t m_sizeLimit = 0xFFFFFFFF;
    bool m_closed = false;
    std::vector<ZipEntryRecord> m_entries;

    // The current source.
    int m_source = -1;
    bool m_ownsSource = false;
    std::uint32_t m_externalAttributes = 0;
    std::int64_t m_accessTime = 0;
    std::int64_t m_modificationTime = 0;
    std::int64_t m_creationTime = 0;
    std::uint32_t m_dosDateTime = 0;
    std::uint64_t m_announcedSize = 0;
    std::uint64_t m_bytesRead = 0;
    std::uint32_t m_crc = 0;
    bool m_sourceTooLarge = false;     // it grew past 4 GiB while being read

    std::uint64_t m_compressedSize = 0;
    bool m_dataWriteFailed = false;    // compressed data did not reach the file in full
    // The compressor's storage lives as long as the writer: allocating it
    // for every entry would make small entries many times slower.
    std::unique_ptr<DeflateState> m_deflate;
    std::uint8_t m_buffer[kBufferSize];
};

// True when an entry of this name is stored rather than deflated: its suffix
// (from the last '.' of the whole name) is that of an archive format.
bool HasStoredSuffix(std::string_view name);

// CRC-32 of zip, continued from crc over count bytes; 0 for a null buffer.
std::uint32_t ZipCrc32(std::uint32_t crc, std::size_t count, const void* buffer);
