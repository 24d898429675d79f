#include "zip/DeflateBitWriter.h"

void DeflateBitWriter::PutByte(std::uint8_t byte)
{
    if (m_pending >= m_bufferSize)
        Flush();
    // A callback that could not take the buffer leaves it full; the byte is
    // lost then, and the owner has already been told of the failed write.
    if (m_pending < m_bufferSize)
        m_buffer[m_pending++] = byte;
}

void DeflateBitWriter::FlushBits()
{
    while (m_bitCount > 0) {
        PutByte(static_cast<std::uint8_t>(m_bits));
        m_bits >>= 8;
        m_bitCount = m_bitCount > 8 ? m_bitCount - 8 : 0;
    }
    m_bits = 0;
    Flush();
    m_bitsSent = (m_bitsSent + 7) & ~std::uint64_t{7};
}

void DeflateBitWriter::CopyBlock(const std::uint8_t* data, unsigned length)
{
    FlushBits();
    const unsigned inverse = ~length & 0xFFFF;
    PutByte(static_cast<std::uint8_t>(length));
    PutByte(static_cast<std::uint8_t>(length >> 8));
    PutByte(static_cast<std::uint8_t>(inverse));
    PutByte(static_cast<std::uint8_t>(inverse >> 8));
    m_bitsSent += 32;
    Flush();
    // The block's bytes go out from the window itself, not through the buffer.
    unsigned count = length;
    if (count)
        m_flush(m_owner, data, &count);
    m_bitsSent += std::uint64_t{length} * 8;
}
