/*
 * Gathers writes in the caller's buffer and passes them to the file in large pieces; a null buffer
 * gives capacity zero, so every write then goes straight to the file.
 */
#include "zip/BufferedOutput.h"

#include <cstring>

namespace zip {

BufferedOutput::BufferedOutput(platform::File& file, unsigned char* buffer, std::size_t capacity)
    : m_file(file), m_buffer(buffer), m_capacity(buffer ? capacity : 0)
{
}

BufferedOutput::~BufferedOutput()
{
    Flush();
}

bool BufferedOutput::Write(const void* data, std::size_t count)
{
    if (m_failed)
        return false;
    if (m_used + count > m_capacity && !Flush())
        return false;
    // A piece at least the buffer's size skips it; the buffer was already flushed above.
    if (count >= m_capacity) {
        m_failed = !m_file.Write(data, count);
        return !m_failed;
    }
    std::memcpy(m_buffer + m_used, data, count);
    m_used += count;
    return true;
}

bool BufferedOutput::Flush()
{
    if (m_failed)
        return false;
    if (m_used > 0)
        m_failed = !m_file.Write(m_buffer, m_used);
    m_used = 0;
    return !m_failed;
}

} // namespace zip
