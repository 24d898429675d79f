#include "zip/SalvageInflater.h"

#include "zip/DeflateSalvage.h"

#include <algorithm>
#include <libdeflate.h>
#include <limits>
#include <zlib.h>

namespace zip {

namespace {

// A raw-deflate stream (no zlib header or trailer, as in zip entries).
class RawInflateStream {
public:
    RawInflateStream() { m_live = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK; }
    ~RawInflateStream() { End(); }
    RawInflateStream(const RawInflateStream&) = delete;
    RawInflateStream& operator=(const RawInflateStream&) = delete;

    z_stream& Stream() { return m_stream; }

    // A stream that could not be started, or was ended after running out of
    // memory, reports a stream error and produces nothing.
    int Inflate() { return m_live ? inflate(&m_stream, Z_NO_FLUSH) : Z_STREAM_ERROR; }

    void End()
    {
        if (m_live)
            inflateEnd(&m_stream);
        m_live = false;
    }

private:
    z_stream m_stream{};
    bool m_live = false;
};

} // namespace

std::uint64_t SalvageInflater::OutputBound(std::uint64_t compressedSize)
{
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    return compressedSize > kMost / kMostPerInputByte ? kMost : compressedSize * kMostPerInputByte;
}

SalvageInflater::SalvageInflater() = default;

SalvageInflater::~SalvageInflater() = default;

bool SalvageInflater::Copy(platform::File& package, std::uint64_t dataStart, std::uint64_t count,
                           BufferedOutput& output)
{
    if (count == 0 || !package.Seek(static_cast<std::int64_t>(dataStart)))
        return true;
    while (count > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPieceSize));
        const std::int64_t got = package.Read(m_input, want);
        if (got <= 0)
            return true;
        if (!output.Write(m_input, static_cast<std::size_t>(got)))
            return false;
        count -= static_cast<std::uint64_t>(got);
    }
    return true;
}

SalvageInflater::Decoded SalvageInflater::Decode(platform::File& package, std::uint64_t dataStart,
                                                 std::uint64_t compressedSize, std::uint32_t expectedCrc,
                                                 BufferedOutput& output)
{
    // Entries of at least one piece go in 16 KiB pieces (the last one usually
    // runs past the entry's data, which the decoder ignores after the stream's
    // end); a smaller entry goes in one piece of its own size.
    const bool wholePieces = compressedSize >= kPieceSize;
    std::size_t pieceSize = kPieceSize;
    if (!wholePieces) {
        if (compressedSize == 0)
            return Decoded::Done;
        pieceSize = static_cast<std::size_t>(compressedSize);
    }
    const std::size_t outputSize = pieceSize;
    // Damage may make a stream longer than its entry was: decoding goes on to
    // the stream's end whatever the declared size, within what deflate can
    // make of the data at the most.
    const std::uint64_t outputBound = OutputBound(compressedSize);

    RawInflateStream decoder;
    z_stream& stream = decoder.Stream();
    std::uint64_t budgetUsed = 0; // pieces counted against compressedSize
    std::uint64_t produced = 0;   // output counted against the bound
    std::uint64_t position = dataStart;
    bool streamEnded = false;
    std::uint32_t crc = 0;

    do {
        const std::uint64_t pieceStart = position;
        const std::int64_t got = package.Seek(static_cast<std::int64_t>(pieceStart))
                                     ? package.Read(m_input, pieceSize)
                                     : -1;
        budgetUsed += pieceSize;
        // Only bytes that are in the file are decoded: at its end (a truncated
        // package) there is nothing more to give the decoder.
        if (got <= 0)
            break;
        position = pieceStart + static_cast<std::uint64_t>(got);
        stream.next_in = m_input;
        stream.avail_in = static_cast<uInt>(got);

        bool outputFilled;
        do {
            stream.next_out = m_output;
            stream.avail_out = static_cast<uInt>(outputSize);
            const int result = decoder.Inflate();
            const std::size_t made = outputSize - stream.avail_out;
            outputFilled = stream.avail_out == 0;
            if (result == Z_DATA_ERROR) {
                // Where damage began may lie well before the error: the
                // salvage decoder decodes the entry again from its start.
                return Decoded::Damaged;
            } else if (result == Z_MEM_ERROR) {
                decoder.End();
            } else if (result >= 0 && made > 0) {
                if (!output.Write(m_output, made))
                    return Decoded::WriteFailed;
                if (expectedCrc != 0)
                    crc = libdeflate_crc32(crc, m_output, made);
                produced += made;
            }
            if (result == Z_STREAM_END) {
                streamEnded = true;
                break;
            }
        } while (outputFilled);
    } while (wholePieces && !streamEnded && produced < outputBound && budgetUsed < compressedSize);
    return streamEnded && expectedCrc != 0 && crc != expectedCrc ? Decoded::Damaged : Decoded::Done;
}

bool SalvageInflater::Salvage(platform::File& package, std::uint64_t dataStart, std::uint64_t compressedSize,
                              BufferedOutput& output)
{
    if (!m_salvage)
        m_salvage.reset(new (std::nothrow) DeflateSalvage);
    if (!m_salvage)
        return true;
    // Garbage decoded on the way may make the output longer than the entry
    // was, by any amount: the declared size is no limit, only what deflate
    // can make of the data at the most, as for plain decoding.
    return m_salvage->Run(package, dataStart, compressedSize, OutputBound(compressedSize), output);
}

} // namespace zip
