#pragma once

#include "platform/File.h"
#include "zip/BufferedOutput.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zip {

class DeflateSalvage;

// Writes the data of one package entry to its output file: stored data
// copied, deflated data decoded by zlib straight through. Where zlib meets
// damage (a data error, or a stream that ends cleanly with the wrong CRC-32)
// the entry is decoded again from its start by DeflateSalvage, which goes on
// past the damage. Intact entries work through two 16 KiB buffers whatever
// their size.
class SalvageInflater {
public:
    SalvageInflater();
    ~SalvageInflater();

    static constexpr std::size_t kPieceSize = 16384;

    // Copies count bytes starting at dataStart. Stops early at the end of the
    // package; returns false when the output could not be written.
    bool Copy(platform::File& package, std::uint64_t dataStart, std::uint64_t count, BufferedOutput& output);

    enum class Decoded {
        Done,
        WriteFailed,
        // Damage: a data error, or a stream that decoded cleanly to its end
        // with a CRC-32 that is not the entry's (garbage or flipped bits the
        // decoder fell back into step after). What was written is not to be
        // trusted: decode again into a fresh output with Salvage.
        Damaged,
    };

    // Deflate makes at most 1032 bytes of one input byte (a longest match
    // in two bits): the bound on an entry's output, whatever size it
    // declares, and the guard against decompression bombs.
    static constexpr std::uint64_t kMostPerInputByte = 1032;
    static std::uint64_t OutputBound(std::uint64_t compressedSize);

    // Decodes deflated data starting at dataStart. compressedSize is the read
    // budget: each 16 KiB piece counts whole. Decoding ends with the deflate
    // stream, when the budget is spent, at the end of the package, or once
    // OutputBound(compressedSize) bytes have been produced; not at the
    // declared size, which damage may have made the stream outgrow. A
    // non-zero expectedCrc is checked against a stream that ends cleanly.
    Decoded Decode(platform::File& package, std::uint64_t dataStart, std::uint64_t compressedSize,
                   std::uint32_t expectedCrc, BufferedOutput& output);

    // Decodes damaged deflated data from its start, past the damage, within
    // compressedSize bytes and to no more than OutputBound(compressedSize)
    // bytes. Returns false when the output could not be written.
    bool Salvage(platform::File& package, std::uint64_t dataStart, std::uint64_t compressedSize,
                 BufferedOutput& output);

private:

    std::unique_ptr<DeflateSalvage> m_salvage; // made at the first damage
    unsigned char m_input[kPieceSize];
    unsigned char m_output[kPieceSize];
};

} // namespace zip
