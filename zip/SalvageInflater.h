#pragma once

#include "platform/File.h"
#include "zip/BufferedOutput.h"

#include <cstddef>
#include <cstdint>

namespace zip {

// Writes the data of one package entry to its output file: stored data
// copied, deflated data decoded by a raw-deflate decoder that, after a data
// error, starts afresh one byte further on so that whatever follows the
// damage may still be recovered. Works through two 16 KiB buffers whatever
// the entry's size.
class SalvageInflater {
public:
    static constexpr std::size_t kPieceSize = 16384;

    // Copies count bytes starting at dataStart. Stops early at the end of the
    // package; returns false when the output could not be written.
    bool Copy(platform::File& package, std::uint64_t dataStart, std::uint64_t count, BufferedOutput& output);

    // Decodes deflated data starting at dataStart. compressedSize is the read
    // budget: each 16 KiB piece counts whole and each restart counts one byte.
    // Decoding ends with the deflate stream, once uncompressedSize bytes have
    // been produced, when the budget is spent or at the end of the package.
    // Returns false when the output could not be written.
    bool Decode(platform::File& package, std::uint64_t dataStart, std::uint64_t compressedSize,
                std::uint64_t uncompressedSize, BufferedOutput& output);

private:
    unsigned char m_input[kPieceSize];
    unsigned char m_output[kPieceSize];
};

} // namespace zip
