#include "zip/SalvageInflater.h"

#include <algorithm>
#include <zlib.h>

namespace zip {

namespace {

// A raw-deflate stream (no zlib header or trailer, as in zip entries) that
// can be thrown away and started again on the input it has not consumed yet.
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

    // A fresh stream whose total output counts from zero again, left on the
    // input the failed one had not consumed.
    void Restart()
    {
        Bytef* nextIn = m_stream.next_in;
        const uInt availIn = m_stream.avail_in;
        End();
        m_stream.next_in = nextIn;
        m_stream.avail_in = availIn;
        m_live = inflateInit2(&m_stream, -MAX_WBITS) == Z_OK;
    }

private:
    z_stream m_stream{};
    bool m_live = false;
};

} // namespace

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

bool SalvageInflater::Decode(platform::File& package, std::uint64_t dataStart, std::uint64_t compressedSize,
                             std::uint64_t uncompressedSize, BufferedOutput& output)
{
    // Entries of at least one piece go in 16 KiB pieces (the last one usually
    // runs past the entry's data, which the decoder ignores after the stream's
    // end); a smaller entry goes in one piece of its own size.
    const bool wholePieces = compressedSize >= kPieceSize;
    std::size_t pieceSize = kPieceSize;
    if (!wholePieces) {
        if (compressedSize == 0 || uncompressedSize == 0)
            return true;
        pieceSize = static_cast<std::size_t>(compressedSize);
    }
    const std::size_t outputSize = pieceSize;

    RawInflateStream decoder;
    z_stream& stream = decoder.Stream();
    std::uint64_t budgetUsed = 0; // pieces and restarts counted against compressedSize
    std::uint64_t produced = 0;   // output counted against uncompressedSize
    std::uint64_t lastTotal = 0;  // the stream's total output at the last write
    std::uint64_t position = dataStart;
    bool streamEnded = false;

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
                // Damage: this call's output is dropped and a new stream starts;
                // the next piece is read one byte after this one's start.
                position = pieceStart + 1;
                budgetUsed += 1;
                decoder.Restart();
            } else if (result == Z_MEM_ERROR) {
                decoder.End();
            } else if (result >= 0 && made > 0 && stream.total_out > lastTotal) {
                // After a restart the new stream's total starts from zero, so
                // only output beyond what the earlier stream had written goes out.
                if (!output.Write(m_output, static_cast<std::size_t>(stream.total_out - lastTotal)))
                    return false;
                produced += made;
                lastTotal = stream.total_out;
            }
            if (result == Z_STREAM_END) {
                streamEnded = true;
                break;
            }
        } while (outputFilled);
    } while (wholePieces && !streamEnded && produced < uncompressedSize && budgetUsed < compressedSize);
    return true;
}

} // namespace zip
