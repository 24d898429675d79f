#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace platform {

// A plain binary file over a POSIX descriptor. No operation throws: failures
// come back as false or -1 so that callers decide how an entry or a call ends.
class File {
public:
    enum OpenFlags : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,   // create, or truncate an existing file
        modeNoFollow = 0x2000, // refuse to open through a symbolic link in the last component
    };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    bool Open(const std::filesystem::path& path, unsigned flags);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Length of the open file; -1 on failure.
    std::int64_t GetLength() const;
    // Current position; -1 on failure.
    std::int64_t GetPosition() const;
    // Seeks from the beginning; false on failure (also for a negative offset).
    bool Seek(std::int64_t offset);
    // Reads up to count bytes; returns the number read (0 at the end) or -1.
    std::int64_t Read(void* buffer, std::size_t count);
    // Writes all count bytes; false when any could not be written (full disk).
    bool Write(const void* buffer, std::size_t count);

    // For tests: a full disk for the files written through this class. A
    // write that would take a file past `bytes` writes up to it and fails,
    // as the file system would. Unlike a process-wide file size limit, it
    // leaves the browser engine in the same process alone. Negative: none.
    static void SetSizeLimitForTesting(std::int64_t bytes);

private:
    int m_fd = -1;
};

} // namespace platform
