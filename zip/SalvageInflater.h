#pragma once

#include "platform/File.h"
#include "zip/BufferedOutput.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace zip {

class DeflateSalvage;

// Writes the data of one package entry to its output file: stored data
// copied, deflated data decoded by zlib straight through. At a data error,
// what was decoded stays and the rest of the entry goes to DeflateSalvage,
// which goes on past the damage block by block. Intact entries work through
// two 16 KiB buffers whatever their size.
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
        // The stream decoded cleanly to its end but its CRC-32 is not the
        // entry's: damage that decodes all the same (garbage or flipped bits
        // the decoder fell back into step after). Decode again with Hunt.
        Unsound,
    };

    // Decodes deflated data starting at dataStart. compressedSize is the read
    // budget: each 16 KiB piece counts whole. Decoding ends with the deflate
    // stream, once uncompressedSize bytes have been produced, when the budget
    // is spent or at the end of the package; damaged data is decoded past
    // its damage within compressedSize bytes. A non-zero expectedCrc is
    // checked against a stream that ends cleanly.
    Decoded Decode(platform::File& package, std::uint64_t dataStart, std::uint64_t compressedSize,
                   std::uint64_t uncompressedSize, std::uint32_t expectedCrc, BufferedOutput& output);

    // Decodes the data again from its start into a fresh output, watching the
    // text for the point where copies stop making sense (where damage put the
    // output out of step) and treating the history there as lost.
    bool Hunt(platform::File& package, std::uint64_t dataStart, std::uint64_t compressedSize,
              std::uint64_t uncompressedSize, BufferedOutput& output);

private:
    bool Salvage(platform::File& package, std::uint64_t dataStart, std::uint64_t compressedSize,
                 std::uint64_t uncompressedSize, std::uint64_t written, bool hunt, BufferedOutput& output);

    std::unique_ptr<DeflateSalvage> m_salvage; // made at the first damage
    unsigned char m_input[kPieceSize];
    unsigned char m_output[kPieceSize];
};

} // namespace zip
