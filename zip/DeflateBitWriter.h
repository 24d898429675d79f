#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

// The compressor's bit output. Deflate packs its fields least significant bit
// first; we gather them in a 64-bit accumulator, move whole 32-bit words into
// the output buffer, and hand the buffer to the owner's flush callback
// whenever it runs short of room. Stored blocks bypass the buffer: their bytes
// go to the callback straight from where they lie.
class DeflateBitWriter {
public:
    // Must write *pending bytes from buffer and set *pending to 0.
    using FlushCallback = void (*)(void* owner, const std::uint8_t* buffer, unsigned* pending);

    void Setup(void* owner, FlushCallback flush, std::uint8_t* buffer, unsigned size, const char** errorText)
    {
        m_owner = owner;
        m_flush = flush;
        m_buffer = buffer;
        m_bufferSize = size;
        m_errorText = errorText;
        Reset();
    }

    // Empty accumulator, empty buffer, nothing sent.
    void Reset()
    {
        m_bits = 0;
        m_bitCount = 0;
        m_pending = 0;
        m_bitsSent = 0;
    }

    // Appends a field of 1 to 15 bits, as the tree and header code does.
    void SendBits(unsigned value, unsigned length)
    {
        if (length < 1 || length > 15) {
            *m_errorText = "invalid length";
            return;
        }
        PutBits(value, length);
    }

    // The unchecked path for table-driven fields: length is at most 32 and
    // value holds no bits above it.
    void PutBits(std::uint64_t value, unsigned length)
    {
        m_bitsSent += length;
        m_bits |= value << m_bitCount;
        m_bitCount += length;
        if (m_bitCount >= 32) {
            if (m_bufferSize - m_pending < 4)
                Flush();
            if (m_bufferSize - m_pending >= 4) {
                std::uint32_t word = static_cast<std::uint32_t>(m_bits);
                if constexpr (std::endian::native != std::endian::little)
                    word = __builtin_bswap32(word);
                std::memcpy(m_buffer + m_pending, &word, 4);
                m_pending += 4;
            }
            m_bits >>= 32;
            m_bitCount -= 32;
        }
    }

    // Pads the last byte with zero bits and hands every pending byte over.
    void FlushBits();

    // Sends a stored block's body: byte alignment, LEN and NLEN, the bytes.
    void CopyBlock(const std::uint8_t* data, unsigned length);

    // Every bit sent so far, padding included.
    std::uint64_t BitsSent() const { return m_bitsSent; }

private:
    void Flush()
    {
        if (m_pending)
            m_flush(m_owner, m_buffer, &m_pending);
    }
    void PutByte(std::uint8_t byte);

    void* m_owner = nullptr;
    FlushCallback m_flush = nullptr;
    std::uint8_t* m_buffer = nullptr;
    unsigned m_bufferSize = 0;
    unsigned m_pending = 0;
    const char** m_errorText = nullptr;

    std::uint64_t m_bits = 0;   // the accumulator; valid bits from bit 0 up
    unsigned m_bitCount = 0;    // below 32 between calls
    std::uint64_t m_bitsSent = 0;
};
