#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes an animated GIF89a: one global palette of up to 256 colours, full
// frames of palette indexes with a delay each, and the application extension
// that makes viewers repeat the animation (0 repeats = forever).
//
// Frames are compressed with GIF's variable-width LZW (codes of 9 to 12 bits
// for 8-bit pixels, a clear code whenever the table is full).
class GifWriter {
public:
    struct Rgb {
        std::uint8_t r = 0;
        std::uint8_t g = 0;
        std::uint8_t b = 0;
    };

    GifWriter(int width, int height, std::vector<Rgb> palette, int repeatCount = 0);

    // indexes: width * height palette indexes, row by row. delayMs is kept in
    // hundredths of a second, as the format stores it.
    void AddFrame(const std::vector<std::uint8_t>& indexes, int delayMs);

    // The whole file: header, screen, palette, loop extension, frames, trailer.
    std::string Finish();

    // GIF's LZW for 8-bit pixels, packed least significant bit first, without
    // the sub-block framing (exposed for tests).
    static std::string CompressLzw(const std::vector<std::uint8_t>& indexes);

private:
    void Put16(int value);
    void PutSubBlocks(const std::string& data);

    int m_width;
    int m_height;
    std::string m_out;
};
