#include "GifWriter.h"

#include <array>
#include <stdexcept>

namespace {

constexpr int kMinCodeSize = 8; // 8-bit pixels: codes 0..255 are the pixels themselves
constexpr int kClearCode = 1 << kMinCodeSize;
constexpr int kEndCode = kClearCode + 1;
constexpr int kFirstFreeCode = kClearCode + 2;
constexpr int kMaxCodes = 4096; // 12-bit codes at most

// Collects codes of varying width into bytes, least significant bit first.
class BitPacker {
public:
    void Put(int code, int width)
    {
        m_bits |= static_cast<std::uint32_t>(code) << m_count;
        m_count += width;
        while (m_count >= 8) {
            m_out += static_cast<char>(m_bits & 0xFF);
            m_bits >>= 8;
            m_count -= 8;
        }
    }
    std::string Finish()
    {
        if (m_count > 0)
            m_out += static_cast<char>(m_bits & 0xFF);
        m_bits = 0;
        m_count = 0;
        return std::move(m_out);
    }

private:
    std::uint32_t m_bits = 0;
    int m_count = 0;
    std::string m_out;
};

} // namespace

GifWriter::GifWriter(int width, int height, std::vector<Rgb> palette, int repeatCount)
    : m_width(width), m_height(height)
{
    if (palette.empty() || palette.size() > 256)
        throw std::invalid_argument("a GIF palette holds 1 to 256 colours");
    // The global table's size is a power of two; unused entries stay black.
    int bits = 1;
    while ((1u << bits) < palette.size())
        ++bits;
    palette.resize(std::size_t{1} << bits);

    m_out = "GIF89a";
    Put16(width);
    Put16(height);
    m_out += static_cast<char>(0x80 | ((8 - 1) << 4) | (bits - 1)); // global table, 8-bit colour resolution
    m_out += '\0';                                                    // background colour index
    m_out += '\0';                                                    // no aspect ratio
    for (const Rgb& c : palette) {
        m_out += static_cast<char>(c.r);
        m_out += static_cast<char>(c.g);
        m_out += static_cast<char>(c.b);
    }
    // Repeat count, as every browser reads it.
    m_out += "\x21\xFF\x0B" "NETSCAPE2.0";
    m_out += "\x03\x01";
    Put16(repeatCount);
    m_out += '\0';
}

void GifWriter::AddFrame(const std::vector<std::uint8_t>& indexes, int delayMs)
{
    if (indexes.size() != static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height))
        throw std::invalid_argument("a frame covers the whole picture");
    // Graphic control: the frame stays until the next one replaces it, no
    // transparent colour.
    m_out += "\x21\xF9\x04";
    m_out += static_cast<char>(1 << 2);
    Put16((delayMs + 5) / 10);
    m_out += '\0';
    m_out += '\0';
    // Image descriptor: the full picture, no local table, not interlaced.
    m_out += '\x2C';
    Put16(0);
    Put16(0);
    Put16(m_width);
    Put16(m_height);
    m_out += '\0';
    m_out += static_cast<char>(kMinCodeSize);
    PutSubBlocks(CompressLzw(indexes));
}

std::string GifWriter::Finish()
{
    m_out += '\x3B';
    return std::move(m_out);
}

void GifWriter::Put16(int value)
{
    m_out += static_cast<char>(value & 0xFF);
    m_out += static_cast<char>((value >> 8) & 0xFF);
}

void GifWriter::PutSubBlocks(const std::string& data)
{
    for (std::size_t at = 0; at < data.size(); at += 255) {
        std::size_t n = std::min<std::size_t>(255, data.size() - at);
        m_out += static_cast<char>(n);
        m_out.append(data, at, n);
    }
    m_out += '\0';
}

std::string GifWriter::CompressLzw(const std::vector<std::uint8_t>& indexes)
{
    // next[code][pixel]: the code for the string "code followed by pixel", or
    // 0 when the table has none yet (0 is never such a code: it is a pixel).
    std::vector<std::array<std::uint16_t, 256>> next(kMaxCodes);
    auto resetTable = [&] {
        for (auto& row : next)
            row.fill(0);
    };
    resetTable();

    BitPacker out;
    int width = kMinCodeSize + 1;
    int freeCode = kFirstFreeCode;
    out.Put(kClearCode, width);
    if (indexes.empty()) {
        out.Put(kEndCode, width);
        return out.Finish();
    }

    int prefix = indexes[0];
    for (std::size_t i = 1; i < indexes.size(); ++i) {
        std::uint8_t pixel = indexes[i];
        if (std::uint16_t known = next[static_cast<std::size_t>(prefix)][pixel]) {
            prefix = known;
            continue;
        }
        out.Put(prefix, width);
        if (freeCode < kMaxCodes) {
            next[static_cast<std::size_t>(prefix)][pixel] = static_cast<std::uint16_t>(freeCode++);
            // The decoder adds each entry one code later than we do, so it
            // widens its codes one code later too: widen once the table has
            // passed the current width's range, not when it reaches it.
            if (freeCode > (1 << width) && width < 12)
                ++width;
        } else {
            // Full table: start afresh, as the decoder will on the clear code.
            out.Put(kClearCode, width);
            resetTable();
            width = kMinCodeSize + 1;
            freeCode = kFirstFreeCode;
        }
        prefix = pixel;
    }
    out.Put(prefix, width);
    out.Put(kEndCode, width);
    return out.Finish();
}
