#include "zip/DeflateSalvage.h"

#include "zip/UnknownHistory.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace zip {

namespace {

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                             1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr std::uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic header gives the code lengths of the code-length alphabet.
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr std::size_t kWindowSize = 32768;
constexpr std::size_t kLongestMatch = 258;
constexpr std::size_t kOutputSpan = 131072;          // output gathered between writes
constexpr std::uint64_t kInputCapacity = 4u << 20;   // bytes of compressed data held at once
constexpr std::uint64_t kLookahead = 1u << 20;       // bytes kept ahead of the position being tested
constexpr std::uint64_t kReentryRegionBits = 8u << 18; // a damaged block is re-entered within 256 KiB
constexpr std::uint64_t kEndSlackBits = 64 * 8;      // a last block ends this close to the data's end
constexpr unsigned kVerifySymbols = 1u << 16;        // a clean stretch this long convinces on its own
constexpr unsigned kTruncatedSymbols = 256;          // clean symbols up to the end of the data
constexpr std::uint64_t kNowhere = UINT64_MAX;
constexpr std::size_t kUnknownSpan = 4u << 20; // output held for inference after the history is lost

enum class Step { Literal, Match, End, Invalid };

struct Symbol {
    unsigned bits = 0; // code and extra bits together
    unsigned value = 0; // the literal, or the match length
    unsigned distance = 0;
};

// Decodes one literal/length symbol with its distance from the 57 bits at
// hand (a match takes 48 bits at the most).
inline Step DecodeStep(std::uint64_t bits, const HuffmanCode& literals, const HuffmanCode& distances, Symbol& s)
{
    unsigned used;
    int symbol = literals.Decode(bits, used);
    if (symbol < 0)
        return Step::Invalid;
    if (symbol < 256) {
        s.bits = used;
        s.value = static_cast<unsigned>(symbol);
        return Step::Literal;
    }
    if (symbol == 256) {
        s.bits = used;
        return Step::End;
    }
    symbol -= 257;
    if (symbol >= 29)
        return Step::Invalid;
    bits >>= used;
    unsigned extra = kLengthExtra[symbol];
    s.value = kLengthBase[symbol] + static_cast<unsigned>(bits & ((1u << extra) - 1));
    bits >>= extra;
    used += extra;
    unsigned distanceBits;
    const int distance = distances.Decode(bits, distanceBits);
    if (distance < 0 || distance >= 30)
        return Step::Invalid;
    bits >>= distanceBits;
    extra = kDistanceExtra[distance];
    s.distance = kDistanceBase[distance] + static_cast<unsigned>(bits & ((1u << extra) - 1));
    s.bits = used + distanceBits + extra;
    return Step::Match;
}

unsigned Reverse(unsigned code, unsigned length)
{
    unsigned reversed = 0;
    for (unsigned k = 0; k < length; ++k) {
        reversed = (reversed << 1) | (code & 1);
        code >>= 1;
    }
    return reversed;
}

// What is left of the code space once the lengths have taken theirs: 0 for
// a complete code, negative for an over-subscribed one.
int UnusedCodeSpace(const std::uint8_t* lengths, unsigned n)
{
    int left = 1 << 15;
    for (unsigned k = 0; k < n; ++k)
        if (lengths[k] != 0)
            left -= 1 << (15 - lengths[k]);
    return left;
}

struct FixedCodes {
    HuffmanCode literals;
    HuffmanCode distances;
    FixedCodes()
    {
        std::uint8_t lengths[288];
        std::fill(lengths, lengths + 144, 8);
        std::fill(lengths + 144, lengths + 256, 9);
        std::fill(lengths + 256, lengths + 280, 7);
        std::fill(lengths + 280, lengths + 288, 8);
        literals.Build(lengths, 288, false);
        std::fill(lengths, lengths + 32, 5);
        distances.Build(lengths, 32, false);
    }
};

const FixedCodes& Fixed()
{
    static const FixedCodes codes;
    return codes;
}

} // namespace

bool HuffmanCode::Build(const std::uint8_t* lengths, unsigned n, bool allowSingle)
{
    std::fill(std::begin(count), std::end(count), 0);
    for (unsigned k = 0; k < n; ++k)
        ++count[lengths[k]];
    unsigned longest = 15;
    while (longest > 0 && count[longest] == 0)
        --longest;
    int left = 1;
    for (unsigned length = 1; length <= 15; ++length) {
        left = (left << 1) - count[length];
        if (left < 0)
            return false; // over-subscribed
    }
    if (left > 0 && !(allowSingle && longest <= 1))
        return false; // incomplete
    std::uint16_t offsets[16];
    offsets[1] = 0;
    for (unsigned length = 1; length < 15; ++length)
        offsets[length + 1] = static_cast<std::uint16_t>(offsets[length] + count[length]);
    for (unsigned k = 0; k < n; ++k)
        if (lengths[k] != 0)
            symbols[offsets[lengths[k]]++] = static_cast<std::uint16_t>(k);

    std::fill(std::begin(fast), std::end(fast), 0);
    unsigned code = 0;
    unsigned index = 0;
    for (unsigned length = 1; length <= kFastBits; ++length) {
        for (unsigned k = 0; k < count[length]; ++k, ++code, ++index) {
            const std::uint16_t entry = static_cast<std::uint16_t>((symbols[index] << 4) | length);
            for (unsigned slot = Reverse(code, length); slot < (1u << kFastBits); slot += 1u << length)
                fast[slot] = entry;
        }
        code <<= 1;
    }
    count[0] = 0;
    return true;
}

int HuffmanCode::Decode(std::uint64_t bits, unsigned& length) const
{
    const std::uint16_t entry = fast[bits & ((1u << kFastBits) - 1)];
    if (entry != 0) {
        length = entry & 15;
        return entry >> 4;
    }
    // Canonical codes, one bit at a time: the first code of each length and
    // how many there are give the symbol.
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        code |= static_cast<int>(bits & 1);
        bits >>= 1;
        const int here = count[len];
        if (code - first < here) {
            length = len;
            return symbols[index + code - first];
        }
        index += here;
        first = (first + here) << 1;
        code <<= 1;
    }
    return -1;
}

// The entry's compressed data, held a window at a time with a few zero bytes
// after it, so that bits can be peeked anywhere in the window.
class DeflateSalvage::Input {
public:
    Input(platform::File& file, std::uint64_t dataStart, std::uint64_t dataSize)
        : m_file(file), m_dataStart(dataStart), m_dataSize(dataSize),
          m_bytes(static_cast<std::size_t>(std::min(kInputCapacity, dataSize)) + 8)
    {
        LoadFrom(0);
    }

    std::uint64_t EndBit() const { return (m_base + m_size) * 8; }
    std::uint64_t DataEndBit() const { return m_dataSize * 8; }
    bool AtDataEnd() const { return m_base + m_size >= m_dataSize; }

    // Keeps the bits from keep on loaded, with kLookahead bytes after bit
    // (keep <= bit) or everything up to the end of the data.
    void Ensure(std::uint64_t bit, std::uint64_t keep)
    {
        if ((keep >> 3) >= m_base && (AtDataEnd() || (bit >> 3) + kLookahead <= m_base + m_size))
            return;
        LoadFrom(keep >> 3);
    }

    // The 57 bits from bit on, first bit lowest; bit lies in the window.
    std::uint64_t Peek(std::uint64_t bit) const
    {
        std::uint64_t value;
        std::memcpy(&value, m_bytes.data() + ((bit >> 3) - m_base), sizeof value);
        if constexpr (std::endian::native == std::endian::big)
            value = __builtin_bswap64(value);
        return value >> (bit & 7);
    }

private:
    void LoadFrom(std::uint64_t byte)
    {
        m_base = std::min(byte, m_dataSize);
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(m_bytes.size() - 8, m_dataSize - m_base));
        std::int64_t got = m_file.Seek(static_cast<std::int64_t>(m_dataStart + m_base)) ? m_file.Read(m_bytes.data(), want) : -1;
        m_size = got > 0 ? static_cast<std::size_t>(got) : 0;
        if (m_size < want)
            m_dataSize = m_base + m_size; // the file ended early or failed: that is the end
        std::fill(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_size), m_bytes.begin() + static_cast<std::ptrdiff_t>(m_size + 8), 0);
    }

    platform::File& m_file;
    std::uint64_t m_dataStart;
    std::uint64_t m_dataSize;
    std::vector<unsigned char> m_bytes;
    std::uint64_t m_base = 0;
    std::size_t m_size = 0;
};

// The output: the last 32 KiB stay behind the cursor as the history that
// back-references copy from; the rest goes to the file in large writes. Once
// the history is lost, output goes through UnknownHistory instead.
class DeflateSalvage::History {
public:
    History(BufferedOutput& output, std::uint64_t skip, std::uint64_t limit)
        : m_output(output), m_buffer(kWindowSize + kOutputSpan), m_skip(skip), m_limit(limit)
    {
    }

    bool Full() const { return m_total >= m_limit || m_failed; }
    bool Failed() const { return m_failed; }
    // Bytes of history behind the cursor: a reference further back is damage.
    std::size_t Known() const { return m_unknown ? kWindowSize : m_known; }

    // Makes room for one symbol's output.
    void Reserve()
    {
        if (m_unknown) {
            if (m_unknown->Pending() > kUnknownSpan && !m_unknown->Write(m_output, false))
                m_failed = true;
        } else if (m_fill + kLongestMatch > m_buffer.size()) {
            Flush();
        }
    }

    void Literal(unsigned value)
    {
        if (m_unknown)
            m_unknown->Literal(static_cast<unsigned char>(value));
        else
            m_buffer[m_fill++] = static_cast<unsigned char>(value);
        Produced(1);
    }

    void Copy(unsigned distance, unsigned length)
    {
        if (m_unknown) {
            m_unknown->Copy(distance, length);
        } else {
            unsigned char* to = m_buffer.data() + m_fill;
            const unsigned char* from = to - distance;
            if (distance >= length) {
                std::memcpy(to, from, length);
            } else {
                for (unsigned k = 0; k < length; ++k)
                    to[k] = from[k];
            }
            m_fill += length;
        }
        Produced(length);
    }

    // The byte `distance` back from the cursor, or -1 when it is unknown.
    int ByteBack(std::size_t distance) const
    {
        if (m_unknown)
            return m_unknown->ValueBack(distance);
        return distance <= m_known ? m_buffer[m_fill - distance] : -1;
    }

    // Output decoded so far.
    std::uint64_t Total() const { return m_total; }

    // The bytes before the cursor are no longer known.
    void Forget(UnknownHistory::Loss loss)
    {
        if (m_unknown) {
            m_unknown->Restart(loss);
            return;
        }
        // The text decoded before the damage (up to 64 KiB of it) serves to
        // infer the lost history.
        const std::size_t known = static_cast<std::size_t>(std::min<std::uint64_t>({m_fill, m_total, 2 * kWindowSize}));
        const std::string before(reinterpret_cast<const char*>(m_buffer.data()) + m_fill - known, known);
        Flush();
        m_unknown = std::make_unique<UnknownHistory>(before, loss);
    }

    // Output from here on is new, even where the earlier decoder wrote less.
    void StopSkipping() { m_skip = std::min(m_skip, m_total); }

    // Writes everything decoded so far.
    void Finish()
    {
        Flush();
        if (m_unknown && !m_failed && !m_unknown->Write(m_output, true))
            m_failed = true;
    }

private:
    void Flush()
    {
        if (m_unknown)
            return;
        const std::size_t pending = m_fill - m_flushed;
        const std::uint64_t pendingStart = m_total - pending;
        if (pending > 0 && m_total > m_skip && !m_failed) {
            const std::size_t skipped = static_cast<std::size_t>(m_skip > pendingStart ? m_skip - pendingStart : 0);
            m_failed = !m_output.Write(m_buffer.data() + m_flushed + skipped, pending - skipped);
        }
        std::memmove(m_buffer.data(), m_buffer.data() + m_fill - kWindowSize, kWindowSize);
        m_fill = m_flushed = kWindowSize;
    }

    void Produced(std::size_t count)
    {
        m_total += count;
        m_known = std::min(kWindowSize, m_known + count);
    }

    BufferedOutput& m_output;
    std::vector<unsigned char> m_buffer;
    std::size_t m_fill = kWindowSize;    // the cursor
    std::size_t m_flushed = kWindowSize; // output before it has gone to the file
    std::size_t m_known = 0;
    std::uint64_t m_total = 0;
    std::uint64_t m_skip;
    std::uint64_t m_limit;
    bool m_failed = false;
    std::unique_ptr<UnknownHistory> m_unknown;
};

// Watches whether copies fit the text they land in. In text decoded in step,
// the byte a copy starts with usually follows the byte before it the way the
// text's bytes follow each other; once damage has put the output out of step,
// copies bring bytes from the wrong places and the pairs turn random. A fast
// average of how often the pair is a usual one, falling well below the slow
// average of the whole entry, marks that point.
class DeflateSalvage::StepWatch {
public:
    StepWatch() : m_pairs(65536, 0), m_rows(256, 0) {}

    void Literal(int before, unsigned value)
    {
        if (before >= 0)
            Count(before, value);
    }

    // Returns true where the output has gone out of step.
    bool Copy(int before, int first, std::uint64_t total)
    {
        if (before < 0 || first < 0)
            return false;
        const std::uint32_t row = m_rows[static_cast<std::size_t>(before)];
        const bool usual = m_pairs[static_cast<std::size_t>(before << 8 | first)] * 64u > row;
        Count(before, static_cast<unsigned>(first));
        if (row < 32)
            return false; // too little seen of that byte to judge
        m_recent[m_judged % kRecent] = total;
        ++m_judged;
        const double value = usual ? 1.0 : 0.0;
        m_fast += (value - m_fast) / 32.0;
        m_slow += (value - m_slow) / (m_judged < 1024 ? static_cast<double>(m_judged) : 1024.0);
        if (m_judged - m_lastAlarm < 512 || m_fast >= 0.6 * m_slow)
            return false;
        m_lastAlarm = m_judged;
        m_fast = m_slow;
        return true;
    }

    // How much output the last alarm's copies span: decoded out of step.
    std::uint64_t Since(std::uint64_t total) const { return total - m_recent[m_judged % kRecent]; }

private:
    static constexpr std::size_t kRecent = 64;

    void Count(int before, unsigned value)
    {
        ++m_pairs[static_cast<std::size_t>(before << 8 | static_cast<int>(value))];
        ++m_rows[static_cast<std::size_t>(before)];
    }

    std::vector<std::uint32_t> m_pairs;
    std::vector<std::uint32_t> m_rows;
    std::uint64_t m_recent[kRecent] = {};
    std::uint64_t m_judged = 0;
    std::uint64_t m_lastAlarm = 0;
    double m_fast = 1.0;
    double m_slow = 1.0;
};

// One block's header as decoded: its kind and its codes.
struct DeflateSalvage::Block {
    enum class Parse { Ok, Invalid, Exhausted };

    bool last = false;
    unsigned type = 0;         // 0 stored, 1 fixed codes, 2 dynamic codes
    std::uint64_t header = 0;  // bit where the header starts
    std::uint64_t data = 0;    // bit where the data (or a stored block's bytes) start
    unsigned storedLength = 0;
    HuffmanCode literals;
    HuffmanCode distances;
    const HuffmanCode* literalCode = nullptr;
    const HuffmanCode* distanceCode = nullptr;

    Parse Read(const Input& input, std::uint64_t bit)
    {
        const std::uint64_t end = input.EndBit();
        std::uint64_t at = bit;
        bool over = false;
        const auto take = [&](unsigned count) -> unsigned {
            if (at + count > end) {
                over = true;
                return 0;
            }
            const unsigned value = static_cast<unsigned>(input.Peek(at) & ((1u << count) - 1));
            at += count;
            return value;
        };
        header = bit;
        last = take(1) != 0;
        type = take(2);
        if (over)
            return Parse::Exhausted;
        if (type == 0) {
            at = (at + 7) & ~std::uint64_t{7};
            storedLength = take(16);
            const unsigned check = take(16);
            if (over)
                return Parse::Exhausted;
            if (storedLength != (~check & 0xFFFF))
                return Parse::Invalid;
            data = at;
            return Parse::Ok;
        }
        if (type == 1) {
            literalCode = &Fixed().literals;
            distanceCode = &Fixed().distances;
            data = at;
            return Parse::Ok;
        }
        if (type == 3)
            return Parse::Invalid;

        const unsigned literalCount = take(5) + 257;
        const unsigned distanceCount = take(5) + 1;
        const unsigned codeLengthCount = take(4) + 4;
        if (literalCount > 286 || distanceCount > 30)
            return over ? Parse::Exhausted : Parse::Invalid;
        std::uint8_t codeLengths[19] = {};
        for (unsigned k = 0; k < codeLengthCount; ++k)
            codeLengths[kCodeLengthOrder[k]] = static_cast<std::uint8_t>(take(3));
        if (over)
            return Parse::Exhausted;
        // Most positions in damaged data fail here, before any table is built.
        if (UnusedCodeSpace(codeLengths, 19) != 0)
            return Parse::Invalid;
        HuffmanCode& lengthCode = literals; // borrowed until the lengths are read
        if (!lengthCode.Build(codeLengths, 19, false))
            return Parse::Invalid;
        std::uint8_t lengths[286 + 30];
        const unsigned total = literalCount + distanceCount;
        for (unsigned k = 0; k < total;) {
            if (at >= end)
                return Parse::Exhausted;
            unsigned used;
            const int symbol = lengthCode.Decode(input.Peek(at), used);
            if (symbol < 0)
                return Parse::Invalid;
            at += used;
            if (symbol < 16) {
                lengths[k++] = static_cast<std::uint8_t>(symbol);
                continue;
            }
            std::uint8_t repeated = 0;
            unsigned times;
            if (symbol == 16) {
                if (k == 0)
                    return Parse::Invalid;
                repeated = lengths[k - 1];
                times = 3 + take(2);
            } else if (symbol == 17) {
                times = 3 + take(3);
            } else {
                times = 11 + take(7);
            }
            if (over)
                return Parse::Exhausted;
            if (k + times > total)
                return Parse::Invalid;
            std::fill(lengths + k, lengths + k + times, repeated);
            k += times;
        }
        if (at > end)
            return Parse::Exhausted;
        if (lengths[256] == 0)
            return Parse::Invalid; // no end-of-block code
        if (!literals.Build(lengths, literalCount, true) || !distances.Build(lengths + literalCount, distanceCount, true))
            return Parse::Invalid;
        literalCode = &literals;
        distanceCode = &distances;
        data = at;
        return Parse::Ok;
    }
};

DeflateSalvage::DeflateSalvage() = default;

DeflateSalvage::~DeflateSalvage() = default;

bool DeflateSalvage::Spend(std::uint64_t units)
{
    if (m_budget < units) {
        m_budget = 0;
        return false;
    }
    m_budget -= units;
    return true;
}

bool DeflateSalvage::Run(platform::File& package, std::uint64_t dataStart, std::uint64_t dataSize,
                         std::uint64_t alreadyWritten, std::uint64_t outputLimit, bool hunt, BufferedOutput& output)
{
    // Running out of memory ends the entry where it stands: nothing more is
    // recovered, but nothing failed either.
    try {
        return Salvage(package, dataStart, dataSize, alreadyWritten, outputLimit, hunt, output);
    } catch (const std::bad_alloc&) {
        return true;
    }
}

bool DeflateSalvage::Salvage(platform::File& package, std::uint64_t dataStart, std::uint64_t dataSize,
                             std::uint64_t alreadyWritten, std::uint64_t outputLimit, bool hunt, BufferedOutput& output)
{
    m_watch.reset(hunt ? new StepWatch : nullptr);
    m_input = std::make_unique<Input>(package, dataStart, dataSize);
    m_history = std::make_unique<History>(output, alreadyWritten, outputLimit);
    m_block = std::make_unique<Block>();
    m_probe = std::make_unique<Block>();
    m_next = std::make_unique<Block>();
    m_budget = kWorkPerBit * dataSize * 8 + (1u << 22);
    m_reentry.clear();
    m_endChecks.clear();
    m_searched = 0;

    std::uint64_t position = 0;
    bool reenter = false;  // go on with the block in hand's codes, without a header
    bool strict = true;    // until the first damage: exactly what zlib decodes
    bool haveCodes = false; // the last block read had codes that can be re-entered
    std::uint64_t lastEnd = kNowhere;     // where the last block ended
    std::uint64_t lastEndCode = kNowhere; // where its end-of-block code began
    while (!m_history->Full()) {
        std::uint64_t newBlocksFrom = kNowhere;
        std::uint64_t reentryFrom = kNowhere;
        bool damaged = false;
        if (!reenter) {
            m_input->Ensure(position, position);
            if (position >= m_input->DataEndBit())
                break;
            const Block::Parse parse = m_block->Read(*m_input, position);
            if (parse == Block::Parse::Exhausted)
                break;
            if (parse == Block::Parse::Invalid) {
                // A damaged header, or a false end of the block before it,
                // whose symbols may then go on right here.
                damaged = true;
                newBlocksFrom = position + 1;
                if (haveCodes && lastEnd == position)
                    reentryFrom = lastEndCode + 1;
            } else if (m_block->type == 0) {
                haveCodes = false;
                position = CopyStored();
                if (position == kNowhere || m_block->last)
                    break;
                lastEnd = position;
                continue;
            } else {
                haveCodes = true;
                position = m_block->data;
            }
        }
        if (!damaged) {
            reenter = false;
            std::uint64_t symbolStart = position;
            const Ending ending = EmitSymbols(position, strict, symbolStart);
            if (ending == Ending::End) {
                lastEnd = position;
                lastEndCode = symbolStart;
                if (!m_block->last)
                    continue;
                if (strict || m_input->DataEndBit() - position <= kEndSlackBits)
                    break;
                // A last block that ends far before the data does is made by damage.
                newBlocksFrom = position;
                reentryFrom = symbolStart + 1;
            } else if (ending == Ending::OutOfStep) {
                // Decoding is in step again, but the history behind it is not.
                strict = false;
                m_history->StopSkipping();
                m_history->Forget({static_cast<std::size_t>(std::min<std::uint64_t>(m_watch->Since(m_history->Total()), 1u << 20)), true});
                reenter = true;
                continue;
            } else if (ending == Ending::Damaged) {
                // Decoding out of step may have run past the block's true end
                // into the next one: new blocks are looked for from the header on.
                newBlocksFrom = m_block->header + 1;
                reentryFrom = symbolStart + 1;
            } else {
                break;
            }
        }
        strict = false;
        m_history->StopSkipping();
        const std::uint64_t found = Search(std::max(newBlocksFrom, m_searched), reentryFrom, reenter);
        if (found == kNowhere)
            break;
        m_history->Forget({});
        position = found;
        lastEnd = kNowhere;
    }
    m_history->Finish();
    return !m_history->Failed();
}

std::uint64_t DeflateSalvage::CopyStored()
{
    std::uint64_t at = m_block->data;
    for (unsigned remaining = m_block->storedLength; remaining > 0; --remaining) {
        m_input->Ensure(at, at);
        if (at + 8 > m_input->DataEndBit() || m_history->Full())
            return kNowhere;
        m_history->Reserve();
        m_history->Literal(static_cast<unsigned>(m_input->Peek(at) & 0xFF));
        at += 8;
    }
    return at;
}

DeflateSalvage::Ending DeflateSalvage::EmitSymbols(std::uint64_t& position, bool strict, std::uint64_t& symbolStart)
{
    const HuffmanCode& literals = *m_block->literalCode;
    const HuffmanCode& distances = *m_block->distanceCode;
    Input& input = *m_input;
    History& history = *m_history;
    const std::uint64_t dataEnd = input.DataEndBit();
    for (;;) {
        if (position + 64 > input.EndBit()) {
            input.Ensure(position, position);
            if (position >= input.DataEndBit())
                return Ending::Exhausted;
        }
        if (history.Full())
            return Ending::Full;
        history.Reserve();
        symbolStart = position;
        Symbol s;
        const Step step = DecodeStep(input.Peek(position), literals, distances, s);
        if (step == Step::Invalid)
            return Ending::Damaged;
        if (position + s.bits > dataEnd)
            return Ending::Exhausted;
        if (step == Step::Literal) {
            if (m_watch)
                m_watch->Literal(history.ByteBack(1), s.value);
            history.Literal(s.value);
        } else if (step == Step::End) {
            position += s.bits;
            return Ending::End;
        } else {
            if (strict && s.distance > history.Known())
                return Ending::Damaged;
            const bool outOfStep = m_watch && m_watch->Copy(history.ByteBack(1), history.ByteBack(s.distance), history.Total());
            history.Copy(s.distance, s.value);
            if (outOfStep) {
                position += s.bits;
                return Ending::OutOfStep;
            }
        }
        position += s.bits;
    }
}

std::uint64_t DeflateSalvage::Search(std::uint64_t newBlocksFrom, std::uint64_t reentryFrom, bool& reenter)
{
    const std::uint64_t dataEnd = m_input->DataEndBit();
    std::uint64_t regionEnd = 0;
    if (reentryFrom != kNowhere) {
        PrepareReentry(reentryFrom);
        regionEnd = m_reentryStart + kReentryRegionBits;
    }
    for (std::uint64_t p = std::min(newBlocksFrom, reentryFrom); p < dataEnd; ++p) {
        if (!Spend(1))
            return kNowhere;
        const bool inRegion = p < regionEnd;
        m_input->Ensure(p, inRegion ? std::min(p, m_reentryStart) : p);
        if (p >= newBlocksFrom && ConvincingBlockAt(p)) {
            m_searched = p + 1;
            reenter = false;
            return p;
        }
        if (inRegion && p >= reentryFrom && Reenters(p)) {
            if (p >= newBlocksFrom)
                m_searched = p + 1;
            reenter = true;
            return p;
        }
    }
    m_searched = dataEnd;
    return kNowhere;
}

void DeflateSalvage::PrepareReentry(std::uint64_t from)
{
    if (m_reentry.empty()) // no larger than the data
        m_reentry.assign(static_cast<std::size_t>(std::min(kReentryRegionBits, m_input->DataEndBit() + 1)), Outcome::Unknown);
    if (m_reentryBlock == m_block->header && from >= m_reentryStart && from < m_reentryStart + kReentryRegionBits)
        return; // the same block: what was learnt about it still holds
    std::fill(m_reentry.begin(), m_reentry.begin() + static_cast<std::ptrdiff_t>(m_reentryUsed), Outcome::Unknown);
    m_reentryUsed = 0;
    m_reentryStart = from;
    m_reentryBlock = m_block->header;
}

// Decoding with the block's codes from one bit position follows a path of
// symbol starts that soon joins the path from a neighbouring position, so
// every position's outcome is kept: each is decoded once, and the search
// over a damaged stretch costs time linear in its length.
bool DeflateSalvage::Reenters(std::uint64_t position)
{
    const HuffmanCode& literals = *m_block->literalCode;
    const HuffmanCode& distances = *m_block->distanceCode;
    const std::uint64_t regionEnd = m_reentryStart + kReentryRegionBits;
    const std::uint64_t dataEnd = m_input->DataEndBit();
    m_path.clear();
    Outcome outcome = Outcome::Fails;
    for (std::uint64_t node = position;;) {
        if (node >= dataEnd)
            break; // no end of block: what follows the stream, or a truncated one, is not re-entered
        if (node >= regionEnd || node - m_reentryStart >= m_reentry.size() ||
            (node + 64 > m_input->EndBit() && !m_input->AtDataEnd()))
            break;
        const Outcome known = m_reentry[node - m_reentryStart];
        if (known != Outcome::Unknown) {
            outcome = known;
            break;
        }
        m_path.push_back(node);
        if (!Spend(1))
            break;
        Symbol s;
        const Step step = DecodeStep(m_input->Peek(node), literals, distances, s);
        if (step == Step::Invalid)
            break;
        node += s.bits;
        if (step == Step::End) {
            outcome = node <= dataEnd && EndHolds(node) ? Outcome::Holds : Outcome::Fails;
            break;
        }
    }
    for (const std::uint64_t node : m_path) {
        m_reentry[node - m_reentryStart] = outcome;
        m_reentryUsed = std::max<std::uint64_t>(m_reentryUsed, node - m_reentryStart + 1);
    }
    return outcome == Outcome::Holds;
}

bool DeflateSalvage::EndHolds(std::uint64_t end)
{
    if (m_block->last)
        return m_input->DataEndBit() - end <= kEndSlackBits;
    const auto known = m_endChecks.find(end);
    if (known != m_endChecks.end())
        return known->second;
    const bool holds = ConvincingBlockAt(end);
    m_endChecks.emplace(end, holds);
    return holds;
}

bool DeflateSalvage::ConvincingBlockAt(std::uint64_t position)
{
    Block& block = *m_probe;
    if (block.Read(*m_input, position) != Block::Parse::Ok)
        return false;
    const std::uint64_t end = m_input->EndBit();
    if (block.type == 0) {
        const std::uint64_t after = block.data + 8ull * block.storedLength;
        return after <= end && BlockEndIsConvincing(after, block.last, true);
    }
    std::uint64_t at = block.data;
    for (unsigned symbols = 0; symbols < kVerifySymbols; ++symbols) {
        if (at >= end)
            return symbols >= kTruncatedSymbols;
        if (!Spend(1))
            return false;
        Symbol s;
        const Step step = DecodeStep(m_input->Peek(at), *block.literalCode, *block.distanceCode, s);
        if (step == Step::Invalid)
            return false;
        at += s.bits;
        if (at > end)
            return symbols >= kTruncatedSymbols;
        if (step == Step::End) // fixed codes fit almost any bits: they need a strong successor
            return BlockEndIsConvincing(at, block.last, block.type == 1);
    }
    return true;
}

bool DeflateSalvage::BlockEndIsConvincing(std::uint64_t end, bool lastBlock, bool strong)
{
    const std::uint64_t dataEnd = m_input->DataEndBit();
    if (lastBlock) // other data may follow a stream; a weak block must end with the data
        return !strong || (end <= dataEnd && dataEnd - end <= kEndSlackBits);
    Block& next = *m_next;
    switch (next.Read(*m_input, end)) {
    case Block::Parse::Exhausted:
        return true; // the data ends right after the block
    case Block::Parse::Invalid:
        return false;
    case Block::Parse::Ok:
        break;
    }
    return !strong || next.type != 1;
}

} // namespace zip
