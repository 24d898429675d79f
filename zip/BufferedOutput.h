#pragma once

#include "platform/File.h"

#include <cstddef>

namespace zip {

// Gathers an entry's output into a caller-owned buffer (the scan's chunk
// buffer, idle during extraction) so that the file sees a few large writes
// instead of one per decoder call. Once a write has failed (a full disk),
// every later one fails too, which ends the entry.
class BufferedOutput {
public:
    BufferedOutput(platform::File& file, unsigned char* buffer, std::size_t capacity);
    ~BufferedOutput();
    BufferedOutput(const BufferedOutput&) = delete;
    BufferedOutput& operator=(const BufferedOutput&) = delete;

    bool Write(const void* data, std::size_t count);
    // Hands everything gathered so far to the file.
    bool Flush();

private:
    platform::File& m_file;
    unsigned char* m_buffer;
    std::size_t m_capacity;
    std::size_t m_used = 0;
    bool m_failed = false;
};

} // namespace zip
