/*
 * Builds zip input byte by byte: little-endian fields, local headers from a LocalHeader, stored
 * and deflated entries, and a central-directory stub. Deflated data comes either from zlib in raw
 * mode or from one hand-built fixed-code block. That block packs its bits through BitSink and
 * picks matches by a greedy hash-chain search. WritePythonPackages runs an external script that
 * writes reference packages. DescribeTree turns an extracted folder into sorted lines of name,
 * size and CRC, so two trees compare as strings.
 */
#include "tests/zipreader/PackageBuilder.h"

#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <vector>
#include <zlib.h>

namespace zipreader_test {

namespace {

// Bits packed first bit lowest, as deflate writes them.
class BitSink {
public:
    // Places count bits of value above the pending ones, then emits whole bytes lowest first.
    // value must fit in count bits, and at most 7 bits stay pending between calls. Example:
    // Put(1,1) then Put(1,2) leaves pending value 3 with count 3.
    void Put(std::uint32_t value, unsigned count)
    {
        m_bits |= static_cast<std::uint64_t>(value) << m_count;
        m_count += count;
        for (; m_count >= 8; m_count -= 8, m_bits >>= 8)
            m_bytes.push_back(static_cast<char>(m_bits & 0xFF));
    }

    // A Huffman code goes out from its highest bit on.
    void PutCode(std::uint32_t code, unsigned length)
    {
        // k-- > 0 runs k from length−1 down to 0, so the highest bit goes out first.
        for (unsigned k = length; k-- > 0;)
            Put((code >> k) & 1, 1);
    }

    // Pads the current byte with zero bits. Nothing is added if the bits are already aligned.
    void AlignToByte()
    {
        if (m_count > 0)
            Put(0, 8 - m_count);
    }

    // Flushes the partial byte, then moves the bytes out of the sink.
    std::string Take()
    {
        AlignToByte();
        return std::move(m_bytes);
    }

private:
    std::string m_bytes;
    std::uint64_t m_bits = 0;
    unsigned m_count = 0;
};

// Deflate's length and distance base values and extra-bit counts, indexed by code; CodeOf maps a
// value to its code.
constexpr unsigned kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr unsigned kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr unsigned kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                        33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                        1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr unsigned kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The fixed code of a literal/length symbol.
void PutFixedSymbol(BitSink& sink, unsigned symbol)
{
    // Deflate's fixed literal/length code, in four ranges with 8-, 9-, 7- and 8-bit codes. For
    // example, symbol 256 (end of block) is the 7-bit code 0.
    if (symbol < 144)
        sink.PutCode(0x30 + symbol, 8);
    else if (symbol < 256)
        sink.PutCode(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        sink.PutCode(symbol - 256, 7);
    else
        sink.PutCode(0xC0 + symbol - 280, 8);
}

// Index of the last base not above value.
template <std::size_t N>
unsigned CodeOf(const unsigned (&bases)[N], unsigned value)
{
    // upper_bound finds the first base above value, and the index before it is the code. Example:
    // length 12 stops at base 13 (index 9), giving code 8, whose base is 11 with 1 extra bit of
    // value 1.
    return static_cast<unsigned>(std::upper_bound(bases, bases + N, value) - bases) - 1;
}

void PutMatch(BitSink& sink, unsigned length, unsigned distance)
{
    const unsigned lengthCode = CodeOf(kLengthBase, length);
    // Length symbols start at 257. Fixed distance codes are plain 5-bit codes sent highest bit
    // first, while extra bits go lowest first.
    PutFixedSymbol(sink, 257 + lengthCode);
    sink.Put(length - kLengthBase[lengthCode], kLengthExtra[lengthCode]);
    const unsigned distanceCode = CodeOf(kDistanceBase, distance);
    sink.PutCode(distanceCode, 5);
    sink.Put(distance - kDistanceBase[distanceCode], kDistanceExtra[distanceCode]);
}

} // namespace

std::string Le16(std::uint16_t value)
{
    return {static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

std::string Le32(std::uint32_t value)
{
    return Le16(static_cast<std::uint16_t>(value & 0xFFFF)) + Le16(static_cast<std::uint16_t>(value >> 16));
}

std::string Header(const LocalHeader& h)
{
    const std::uint16_t nameLength =
        h.nameLengthField >= 0 ? static_cast<std::uint16_t>(h.nameLengthField) : static_cast<std::uint16_t>(h.name.size());
    return std::string("PK\x03\x04", 4) + Le16(h.version) + Le16(h.flags) + Le16(h.method) + Le16(0) + Le16(0) +
           Le32(h.crc) + Le32(h.compressedSize) + Le32(h.uncompressedSize) + Le16(nameLength) +
           Le16(static_cast<std::uint16_t>(h.extra.size())) + h.name + h.extra;
}

std::string RawDeflate(std::string_view content, int level)
{
    z_stream stream{};
    // Negative window bits select raw deflate with no zlib header or trailer, the form zip entries
    // store.
    if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound sizes the buffer so a single Z_FINISH call completes. The result is then cut to
    // total_out.
    std::string out(deflateBound(&stream, content.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string OneBlockDeflate(std::string_view content, std::size_t emptyBlocksBefore)
{
    BitSink sink;
    for (std::size_t k = 0; k < emptyBlocksBefore; ++k) {
        // Each empty stored block is 3 header bits, alignment, then LEN 0 and its complement.
        sink.Put(0, 3); // not the last block, stored
        sink.AlignToByte();
        sink.Put(0, 16);
        sink.Put(0xFFFF, 16);
    }
    sink.Put(1, 1); // the last block
    sink.Put(1, 2); // fixed codes

    // Greedy matching: the longest match among the latest few positions
    // that start with the same three bytes.
    constexpr std::size_t kWindow = 32768;
    constexpr unsigned kChain = 24;
    constexpr std::size_t kLongest = 258;
    // head maps a 16-bit hash to the latest position with that hash. previous, indexed by position
    // modulo the window, links each position to the earlier one with the same hash.
    std::vector<std::int64_t> head(1u << 16, -1);
    std::vector<std::int64_t> previous(kWindow, -1);
    const auto hashAt = [&](std::size_t at) {
        const std::uint32_t three = static_cast<std::uint32_t>(static_cast<unsigned char>(content[at])) << 16 |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(content[at + 1])) << 8 |
                                    static_cast<unsigned char>(content[at + 2]);
        // Takes the upper 16 bits of the 32-bit product, so the result always fits head's 65536
        // slots.
        return (three * 2654435761u) >> 16;
    };
    const auto insert = [&](std::size_t at) {
        // Positions with fewer than three bytes left have no hash and are not inserted.
        if (at + 3 > content.size())
            return;
        const std::uint32_t hash = hashAt(at);
        previous[at % kWindow] = head[hash];
        head[hash] = static_cast<std::int64_t>(at);
    };
    for (std::size_t at = 0; at < content.size();) {
        std::size_t best = 0;
        std::size_t bestDistance = 0;
        if (at + 3 <= content.size()) {
            const std::size_t most = std::min(kLongest, content.size() - at);
            std::int64_t candidate = head[hashAt(at)];
            // Follows at most 24 links, stopping at the chain's end or at a candidate more than
            // 32768 bytes back.
            for (unsigned tries = 0; tries < kChain && candidate >= 0 && at - static_cast<std::size_t>(candidate) <= kWindow; ++tries) {
                const std::size_t from = static_cast<std::size_t>(candidate);
                std::size_t length = 0;
                // Candidates share a hash but not necessarily bytes, so the length is counted
                // directly and may be under 3.
                while (length < most && content[from + length] == content[at + length])
                    ++length;
                if (length > best) {
                    best = length;
                    bestDistance = at - from;
                }
                const std::int64_t next = previous[from % kWindow];
                // A slot in previous is reused every 32768 positions, so a link that does not
                // point backwards no longer belongs to this chain.
                if (next >= candidate)
                    break; // the slot was taken by a later position
                candidate = next;
            }
        }
        // Matches shorter than 3 cannot be coded. Every position a match covers is inserted so
        // later matches can refer back to it.
        if (best >= 3) {
            PutMatch(sink, static_cast<unsigned>(best), static_cast<unsigned>(bestDistance));
            for (std::size_t k = 0; k < best; ++k)
                insert(at + k);
            at += best;
        } else {
            PutFixedSymbol(sink, static_cast<unsigned char>(content[at]));
            insert(at);
            ++at;
        }
    }
    // Symbol 256 ends the block, and Take pads the last byte with zeros.
    PutFixedSymbol(sink, 256);
    return sink.Take();
}

std::uint32_t Crc32(std::string_view content)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
}

std::string StoredEntry(const std::string& name, std::string_view content)
{
    LocalHeader h;
    h.crc = Crc32(content);
    // Both sizes equal the content length, and the content follows the header unchanged.
    h.compressedSize = h.uncompressedSize = static_cast<std::uint32_t>(content.size());
    h.name = name;
    return Header(h) + std::string(content);
}

std::string DeflatedEntry(const std::string& name, std::string_view content)
{
    const std::string data = RawDeflate(content);
    LocalHeader h;
    h.method = 8;
    h.crc = Crc32(content);
    h.compressedSize = static_cast<std::uint32_t>(data.size());
    h.uncompressedSize = static_cast<std::uint32_t>(content.size());
    h.name = name;
    return Header(h) + data;
}

std::string CentralDirectoryStub()
{
    // A 46-byte central-directory header, signature then all-zero fields, enough to mark where the
    // local entries end.
    return std::string("PK\x01\x02", 4) + std::string(42, '\0');
}

// Builds deterministic text from seed: words picked by the high bits of a pseudo-random state,
// each followed by a space, then cut to exactly size bytes.
std::string SampleText(std::size_t size, unsigned seed)
{
    static const char* const words[] = {"<w:p>", "<w:r>", "<w:t>", "recovered", "text", "</w:t>",
                                        "</w:r>", "</w:p>", "table", "cell", "bold", "macro"};
    std::string text;
    unsigned state = seed;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 12];
        text += ' ';
    }
    text.resize(size);
    return text;
}

std::filesystem::path WritePythonPackages(const std::filesystem::path& folder)
{
    const std::string command = "python3 '" TRELVANE_ZIPREADER_SCRIPT_DIR "/make_packages.py' '" + folder.string() + "'";
    // Any nonzero exit status throws, so the suite cannot run without its packages.
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("make_packages.py failed");
    return folder;
}

std::string DescribeTree(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> files;
    // Only regular files are described. The map sorts names, so the text does not depend on
    // directory order.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), folder).string()] =
                testing_support::ReadFileBytes(entry.path());
    }
    std::string text;
    for (const auto& [name, content] : files)
        text += name + " (" + std::to_string(content.size()) + " bytes, crc " + std::to_string(Crc32(content)) + ")\n";
    return text;
}

} // namespace zipreader_test
