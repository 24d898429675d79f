/*
 * Gives the deflate tests three tools. Compress runs the project's DeflateState over an in-memory
 * string: input comes in and output goes out through the Read and Flush callbacks, both working on
 * one Source. ZlibInflateRaw decodes a raw deflate stream with zlib as an outside check. Decode is
 * a separate bit-level decoder: it rebuilds the output and records, for each block, its type,
 * tokens, longest code lengths and code-length symbol counts. Decode reads bits through Reader and
 * builds canonical Huffman tables with BuildCode.
 */
#include "tests/zipwriter/DeflateTestSupport.h"

#include "zip/DeflateState.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace deflate_test {

namespace {

// Passed as the owner pointer to both callbacks: Read advances position through input, and Flush
// appends to output.
struct Source {
    std::string_view input;
    std::size_t position = 0;
    std::string output;
};

unsigned Read(DeflateState* state, std::uint8_t* buffer, unsigned count)
{
    auto* source = static_cast<Source*>(state->Owner());
    // Copies at most what is left, so the last call returns a short count and every later call
    // returns 0.
    const std::size_t n = std::min<std::size_t>(count, source->input.size() - source->position);
    std::memcpy(buffer, source->input.data() + source->position, n);
    source->position += n;
    return static_cast<unsigned>(n);
}

void Flush(void* owner, const std::uint8_t* buffer, unsigned* pending)
{
    static_cast<Source*>(owner)->output.append(reinterpret_cast<const char*>(buffer), *pending);
    *pending = 0;
}

} // namespace

// Calls Setup, ct_init, InitMatcher and then DeflateLazy in that order. The stack buffer and the
// Source live only for this call. The stream is moved out and the error text is read only after
// DeflateLazy returns.
Compressed Compress(std::string_view input, bool plainChainWalk, int level)
{
    auto state = std::make_unique<DeflateState>();
    state->UsePlainChainWalk(plainChainWalk);
    Source source;
    source.input = input;
    std::uint8_t buffer[16384];
    Compressed result;
    state->Setup(&source, level, Read, Flush, buffer, sizeof buffer);
    state->ct_init();
    state->InitMatcher(level, &result.flags);
    result.returned = state->DeflateLazy();
    result.stream = std::move(source.output);
    result.error = state->ErrorText();
    return result;
}

bool ZlibInflateRaw(std::string_view stream, std::string& output)
{
    output.clear();
    z_stream z{};
    // A negative window-bits value selects raw deflate, with no zlib header or trailer; 15 allows
    // the full 32 KiB window.
    if (inflateInit2(&z, -15) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = static_cast<uInt>(stream.size());
    char chunk[65536];
    int rc;
    // Inflates into a 64 KiB chunk, appending whatever was produced, until inflate returns
    // anything but Z_OK. That includes stream end, and it also includes Z_BUF_ERROR when the input
    // runs out early.
    do {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        output.append(chunk, sizeof chunk - z.avail_out);
    } while (rc == Z_OK);
    // Success requires the end-of-stream mark with no input left over, so trailing bytes after the
    // final block also fail.
    const bool ok = rc == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return ok;
}

namespace {

// A canonical Huffman code for decoding: code counts per length and the
// symbols in code order (RFC 1951 section 3.2.2).
struct Code {
    // count[len] is the number of codes of each length; count[0] is zeroed after counting so that
    // unused symbols take no code space.
    int count[16] = {};
    // Symbols in code order: shorter lengths first, and ascending symbol number within a length.
    std::vector<int> symbols;
    int maxLength = 0;
};

class Reader {
public:
    explicit Reader(std::string_view data) : m_data(data) {}

    // Bits are taken least significant first within each byte, and the first bit read lands in bit
    // 0 of value. For example, a byte 0b00000101 read with Bits(3) gives 5. Returns false on
    // reaching the end of the data.
    bool Bits(int n, unsigned& value)
    {
        value = 0;
        for (int i = 0; i < n; i++) {
            if (m_bitPos >= m_data.size() * 8)
                return false;
            const unsigned bit = (static_cast<unsigned char>(m_data[m_bitPos >> 3]) >> (m_bitPos & 7)) & 1;
            value |= bit << i;
            m_bitPos++;
        }
        return true;
    }
    // Rounds up to the next multiple of 8; for example, bit 13 becomes 16, and an aligned position
    // stays put.
    void AlignToByte() { m_bitPos = (m_bitPos + 7) & ~std::size_t{7}; }
    std::size_t BytePos() const { return m_bitPos >> 3; }
    void SkipBytes(std::size_t n) { m_bitPos += n * 8; }
    // Huffman codes are read one bit at a time, most significant first. first is the lowest code
    // of the current length and index is where that length's symbols start. For example, lengths
    // A:1, B:2, C:2 give count[1] = 1, count[2] = 2 and symbols A, B, C. Bits 1 then 0 make value
    // 2 at length 2, with first 2, so the result is symbols[1], which is B. Gives up after 15
    // bits.
    bool Decode(const Code& code, int& symbol)
    {
        int first = 0;
        int index = 0;
        int value = 0;
        for (int len = 1; len <= 15; len++) {
            unsigned bit;
            if (!Bits(1, bit))
                return false;
            value |= static_cast<int>(bit);
            const int count = code.count[len];
            if (value - first < count) {
                symbol = code.symbols[static_cast<std::size_t>(index + value - first)];
                return true;
            }
            index += count;
            first = (first + count) << 1;
            value <<= 1;
        }
        return false;
    }

    std::string_view m_data;
    std::size_t m_bitPos = 0;
};

// Builds a code from lengths; false when the lengths over-subscribe it.
bool BuildCode(const std::vector<int>& lengths, Code& code)
{
    // Each length must lie in 0..15 because count has 16 entries.
    code = Code{};
    for (int len : lengths) {
        code.count[len]++;
        code.maxLength = std::max(code.maxLength, len);
    }
    code.count[0] = 0;
    // left is the number of unused codes at each length. For example, lengths {1, 1, 1} leave 2 −
    // 3 = −1, which is over-subscribed. Incomplete codes are accepted.
    int left = 1;
    for (int len = 1; len <= 15; len++) {
        left <<= 1;
        left -= code.count[len];
        if (left < 0)
            return false;
    }
    int offsets[16] = {};
    // offsets[len] is where the first symbol of that length goes in symbols.
    for (int len = 1; len < 15; len++)
        offsets[len + 1] = offsets[len] + code.count[len];
    code.symbols.assign(lengths.size(), 0);
    for (std::size_t s = 0; s < lengths.size(); s++)
        if (lengths[s])
            code.symbols[static_cast<std::size_t>(offsets[lengths[s]]++)] = static_cast<int>(s);
    return true;
}

// Standard deflate length and distance tables. Length symbol 257 + i decodes as kLengthBase[i]
// plus kLengthExtra[i] extra bits; for example, symbol 265 gives 11 or 12. kOrder is the order in
// which code-length code lengths are sent.
constexpr int kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr int kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr int kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                               193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr int kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr int kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

} // namespace

Decoded Decode(std::string_view stream)
{
    Decoded d;
    Reader in(stream);
    // Records the reason and returns d with ok still false.
    auto fail = [&](const char* why) {
        d.error = why;
        return d;
    };
    bool final = false;
    while (!final) {
        unsigned header;
        if (!in.Bits(3, header))
            return fail("truncated header");
        Block block;
        // The 3-bit block header holds the final flag in bit 0 and the block type in bits 1–2.
        block.final = final = (header & 1) != 0;
        block.type = static_cast<int>(header >> 1);
        if (block.type == 0) {
            // A stored block starts at the next byte boundary with LEN and its ones' complement
            // NLEN, followed by LEN raw bytes.
            in.AlignToByte();
            unsigned len, nlen;
            if (!in.Bits(16, len) || !in.Bits(16, nlen))
                return fail("truncated stored header");
            if ((len ^ 0xFFFF) != nlen)
                return fail("stored length mismatch");
            if (in.BytePos() + len > stream.size())
                return fail("truncated stored block");
            d.output.append(stream.substr(in.BytePos(), len));
            in.SkipBytes(len);
            block.storedLength = len;
            d.blocks.push_back(std::move(block));
            continue;
        }
        Code lit, dist;
        if (block.type == 1) {
            std::vector<int> l(288);
            for (int i = 0; i < 288; i++)
                l[static_cast<std::size_t>(i)] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            BuildCode(l, lit);
            BuildCode(std::vector<int>(30, 5), dist);
        } else if (block.type == 2) {
            unsigned hlit, hdist, hclen;
            if (!in.Bits(5, hlit) || !in.Bits(5, hdist) || !in.Bits(4, hclen))
                return fail("truncated dynamic header");
            std::vector<int> clen(19, 0);
            for (unsigned i = 0; i < hclen + 4; i++) {
                unsigned v;
                if (!in.Bits(3, v))
                    return fail("truncated code lengths");
                clen[static_cast<std::size_t>(kOrder[i])] = static_cast<int>(v);
            }
            Code clCode;
            if (!BuildCode(clen, clCode))
                return fail("over-subscribed code-length code");
            std::vector<int> lengths;
            // One run of code lengths covers both tables, HLIT + 257 literal/length entries
            // followed by HDIST + 1 distance entries, so a repeat may cross from one into the
            // other.
            const unsigned total = hlit + 257 + hdist + 1;
            while (lengths.size() < total) {
                int sym;
                if (!in.Decode(clCode, sym))
                    return fail("bad code-length symbol");
                // Counts each code-length symbol so the tests can check the code-length tree
                // against an unlimited one.
                block.codeLengthSymbols[static_cast<std::size_t>(sym)]++;
                unsigned rep = 0;
                int value = 0;
                if (sym < 16) {
                    lengths.push_back(sym);
                    continue;
                } else if (sym == 16) {
                    if (lengths.empty())
                        return fail("repeat without a length");
                    value = lengths.back();
                    in.Bits(2, rep);
                    rep += 3;
                } else if (sym == 17) {
                    in.Bits(3, rep);
                    rep += 3;
                } else {
                    in.Bits(7, rep);
                    rep += 11;
                }
                if (lengths.size() + rep > total)
                    return fail("code lengths overrun");
                lengths.insert(lengths.end(), rep, value);
            }
            std::vector<int> l(lengths.begin(), lengths.begin() + hlit + 257);
            std::vector<int> dl(lengths.begin() + hlit + 257, lengths.end());
            if (!BuildCode(l, lit) || !BuildCode(dl, dist))
                return fail("over-subscribed code");
            block.maxCodeLength = std::max(lit.maxLength, dist.maxLength);
            block.maxCodeLengthCode = clCode.maxLength;
        } else {
            return fail("reserved block type");
        }
        // Symbols below 256 are literals, 256 ends the block, and 257–285 are lengths that are
        // each followed by a distance code.
        for (;;) {
            int sym;
            if (!in.Decode(lit, sym))
                return fail("bad literal/length code");
            if (sym < 256) {
                block.tokens.push_back({false, static_cast<unsigned>(sym), 0, 0});
                d.output.push_back(static_cast<char>(sym));
                continue;
            }
            if (sym == 256)
                break;
            if (sym > 285)
                return fail("bad length symbol");
            unsigned extra;
            in.Bits(kLengthExtra[sym - 257], extra);
            const unsigned length = static_cast<unsigned>(kLengthBase[sym - 257]) + extra;
            int dsym;
            if (!in.Decode(dist, dsym) || dsym > 29)
                return fail("bad distance code");
            in.Bits(kDistExtra[dsym], extra);
            const unsigned distance = static_cast<unsigned>(kDistBase[dsym]) + extra;
            // The output spans all earlier blocks, so a match may reach back across block
            // boundaries, but never before the first byte.
            if (distance > d.output.size())
                return fail("distance too far back");
            // Copying one byte at a time lets a match overlap itself. For example, distance 1 with
            // length 5 repeats the last byte five times.
            for (unsigned i = 0; i < length; i++)
                d.output.push_back(d.output[d.output.size() - distance]);
            block.tokens.push_back({true, 0, length, distance});
        }
        d.blocks.push_back(std::move(block));
    }
    // Pads the bit position after the final block out to a full byte; any byte beyond that is an
    // error.
    in.AlignToByte();
    if (in.BytePos() != stream.size())
        return fail("bytes after the final block");
    d.ok = true;
    return d;
}

} // namespace deflate_test
