#include "zip/DeflateSalvage.h"

#include "zip/DeflateFormat.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zip {

namespace {

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                             1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};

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

// Watching for damage and repairing it.
constexpr std::uint64_t kLookback = 32768;        // output a repair may still reach back to before its alarm
constexpr std::size_t kLocateEntries = 2048;      // symbols before the alarm searched for where damage began
constexpr std::size_t kSafetySymbols = 2;         // literals given up before that point, in case they were damaged already
constexpr std::uint64_t kFirstCheck = 4096;       // output after the damage when the evidence is first weighed
constexpr std::uint64_t kRepairSpanLimit = 65536; // and when it is weighed for the last time
constexpr std::uint64_t kQuietSpan = 65536;       // no alarm this soon after a repair that changed nothing
constexpr std::uint64_t kNgramLag = 4096;         // output enters the n-grams this far behind the cursor
constexpr std::uint64_t kWarmUp = 4096;           // trigrams needed before copies are judged
constexpr std::uint64_t kCalibrated = 512;        // copies judged before the alarm may sound
constexpr int kAlarm = 64;                        // weight against the text being in step that raises the alarm
// Text a plain decoder keeps (up to the first decoder error) is given up
// only to decisive evidence: its copies misfit by this much or more, and
// fit rarely (junk, not text that only went out of step), or it is short
// and misfits rather than fits.
constexpr std::int64_t kDecisive = 96;
constexpr std::int64_t kJunkRatio = 4;            // misfit over fit of the copies in junk, at the least
constexpr std::uint64_t kShortStretch = 1024;
// Text out of step by this many bytes or fewer still reads as it should
// (copies reaching back across the damage land that little off): the
// plain decoder's reading of it is kept unless it is junk.
constexpr std::int64_t kReadableShift = 8;
// The most a flipped bit among a copy's length bits adds to the output.
constexpr std::int64_t kFlipLengthChange = 16;
// Control judgements: a copy judged with its source moved this far back is
// out of step by construction.
constexpr std::int64_t kNearControl = -3;
constexpr std::int64_t kFarControl = -1500;
constexpr std::uint64_t kRelocateSpan = 4096; // how far before the first guess damage may have begun
constexpr std::size_t kLogCapacity = 1u << 18;    // symbols logged before old ones are dropped
// Output held besides the window and the span gathered between writes: the
// evidence of a repair (up to its last check, a longest match and a whole
// stored block past it) and the window before it.
constexpr std::size_t kRepairSpan = kWindowSize + kRepairSpanLimit + 65536 + 1024;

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
    unsigned extra = deflate_format::kLengthExtraBits[symbol];
    s.value = kLengthBase[symbol] + static_cast<unsigned>(bits & ((1u << extra) - 1));
    bits >>= extra;
    used += extra;
    unsigned distanceBits;
    const int distance = distances.Decode(bits, distanceBits);
    if (distance < 0 || distance >= 30)
        return Step::Invalid;
    bits >>= distanceBits;
    extra = deflate_format::kDistanceExtraBits[distance];
    s.distance = kDistanceBase[distance] + static_cast<unsigned>(bits & ((1u << extra) - 1));
    s.bits = used + distanceBits + extra;
    return Step::Match;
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
            for (unsigned slot = deflate_format::ReverseBits(code, static_cast<int>(length)); slot < (1u << kFastBits); slot += 1u << length)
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

    std::uint64_t StartBit() const { return m_base * 8; }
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

    // The 57 bits from bit on, first bit lowest. Every caller has made sure
    // that bit lies in the window (or among the zero bytes after it): the
    // window moves only to hold the position being decoded or searched, and
    // whatever reaches back before that position ensures its bits first.
    std::uint64_t Peek(std::uint64_t bit) const
    {
        assert((bit >> 3) >= m_base && (bit >> 3) - m_base <= m_size);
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

// The output: everything behind the cursor that copies reach (the last
// 32 KiB), and the recent output a repair may still decode again, stay in
// the buffer; older output goes to the file in large writes. Before the
// first byte there is nothing: the buffer starts with a window of
// placeholders. Below the floor the history is unknown: a copy from there
// yields placeholders.
class DeflateSalvage::History {
public:
    History(BufferedOutput& output, std::uint64_t limit)
        : m_output(output), m_buffer(kWindowSize + kRepairSpan + kOutputSpan, kPlaceholder), m_limit(limit)
    {
    }

    bool Full() const { return m_total >= m_limit || m_failed; }
    bool Failed() const { return m_failed; }
    std::uint64_t Total() const { return m_total; }
    std::uint64_t Floor() const { return m_floor; }
    std::uint64_t Written() const { return m_written; }
    // Bytes behind the cursor that are known: strict decoding calls a
    // reference beyond them damage.
    std::uint64_t Reach() const { return m_total - m_floor; }
    // The oldest output still held.
    std::uint64_t Oldest() const { return m_total - std::min<std::uint64_t>(m_total, m_fill - kWindowSize); }

    unsigned char At(std::uint64_t position) const { return m_buffer[m_fill - static_cast<std::size_t>(m_total - position)]; }
    const unsigned char* Data(std::uint64_t position) const { return &m_buffer[m_fill - static_cast<std::size_t>(m_total - position)]; }

    // Makes room for one symbol's output (or a run of placeholders of up to
    // kLongestMatch); output from keepFrom on stays unwritten.
    void Reserve(std::uint64_t keepFrom)
    {
        if (m_fill + kLongestMatch > m_buffer.size())
            Flush(keepFrom);
    }

    void Literal(unsigned value)
    {
        m_buffer[m_fill++] = static_cast<unsigned char>(value);
        ++m_total;
    }

    void Copy(unsigned distance, unsigned length)
    {
        unsigned char* to = m_buffer.data() + m_fill;
        const unsigned char* from = to - distance;
        if (m_total - m_floor < distance) {
            // Reaching below the floor: those bytes are unknown.
            const std::uint64_t unknown = std::min<std::uint64_t>(length, m_floor + distance - m_total);
            for (unsigned k = 0; k < length; ++k)
                to[k] = k < unknown ? kPlaceholder : from[k];
        } else if (distance >= length) {
            std::memcpy(to, from, length);
        } else {
            for (unsigned k = 0; k < length; ++k)
                to[k] = from[k];
        }
        m_fill += length;
        m_total += length;
    }

    // Takes back the output from position on (still unwritten and held).
    void Rewind(std::uint64_t position)
    {
        m_fill -= static_cast<std::size_t>(m_total - position);
        m_total = position;
        m_floor = std::min(m_floor, position);
    }

    // Lost bytes of known number.
    void Placeholders(std::uint64_t count, std::uint64_t keepFrom) { Append(nullptr, count, keepFrom); }

    // Bytes already decoded, placed again.
    void Bytes(const unsigned char* bytes, std::uint64_t count, std::uint64_t keepFrom) { Append(bytes, count, keepFrom); }

    // The history behind the cursor is unknown from here on.
    void Forget() { m_floor = m_total; }

    // Writes everything decoded so far.
    void Finish() { Write(m_total); }

private:
    // Appends count bytes, placeholders where bytes is null.
    void Append(const unsigned char* bytes, std::uint64_t count, std::uint64_t keepFrom)
    {
        while (count > 0) {
            Reserve(keepFrom);
            const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(count, kLongestMatch));
            if (bytes) {
                std::memcpy(m_buffer.data() + m_fill, bytes, run);
                bytes += run;
            } else {
                std::memset(m_buffer.data() + m_fill, kPlaceholder, run);
            }
            m_fill += run;
            m_total += run;
            count -= run;
        }
    }

    void Write(std::uint64_t upTo)
    {
        if (upTo > m_written && !m_failed)
            m_failed = !m_output.Write(Data(m_written), static_cast<std::size_t>(upTo - m_written));
        m_written = std::max(m_written, upTo);
    }

    void Flush(std::uint64_t keepFrom)
    {
        keepFrom = std::clamp(keepFrom, Oldest(), m_total);
        Write(keepFrom);
        // Keep the window behind what is kept, for copies and for repairs.
        const std::size_t keep = static_cast<std::size_t>(m_total - keepFrom) + kWindowSize;
        std::memmove(m_buffer.data(), m_buffer.data() + m_fill - keep, keep);
        m_fill = keep;
    }

    BufferedOutput& m_output;
    std::vector<unsigned char> m_buffer;
    std::size_t m_fill = kWindowSize; // the cursor
    std::uint64_t m_total = 0;        // output decoded so far
    std::uint64_t m_written = 0;      // output before this went to the file
    std::uint64_t m_floor = 0;
    std::uint64_t m_limit;
    bool m_failed = false;
};

// One decoded symbol, kept while a repair may still need it.
struct DeflateSalvage::LogEntry {
    std::uint64_t bit;      // where its code starts (a stored block: its header)
    std::uint64_t block;    // where its block's header starts
    std::uint64_t output;   // where its output starts
    std::uint16_t length;   // bytes it produced
    std::uint16_t distance; // 0 for literal bytes
    Fit fit;                // a copy's judgement
    bool stored;            // a whole stored block
    // The same with the text decoded since the repair under way began as a
    // yardstick too: whether the text after a suspected start is text.
    Fit ownFit;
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
            codeLengths[deflate_format::kBitLengthOrder[k]] = static_cast<std::uint8_t>(take(3));
        if (over)
            return Parse::Exhausted;
        HuffmanCode& lengthCode = literals; // borrowed until the lengths are read
        // Most positions in damaged data fail here, on the counts of the code
        // lengths, before any table is built.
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
                         std::uint64_t outputLimit, BufferedOutput& output)
{
    // Running out of memory ends the entry where it stands: nothing more is
    // recovered, but nothing failed either.
    try {
        return Salvage(package, dataStart, dataSize, outputLimit, output);
    } catch (const std::bad_alloc&) {
        return true;
    }
}

bool DeflateSalvage::Salvage(platform::File& package, std::uint64_t dataStart, std::uint64_t dataSize,
                             std::uint64_t outputLimit, BufferedOutput& output)
{
    m_input = std::make_unique<Input>(package, dataStart, dataSize);
    m_history = std::make_unique<History>(output, outputLimit);
    m_block = std::make_unique<Block>();
    m_probe = std::make_unique<Block>();
    m_next = std::make_unique<Block>();
    m_budget = kWorkPerBit * dataSize * 8 + kWorkBase;
    m_work = 0;
    m_reentry.clear();
    m_reentryBlock = UINT64_MAX;
    m_endChecks.clear();
    m_searched = 0;
    m_position = 0;
    m_reenter = false;
    m_strict = true;
    m_log.clear();
    m_unjudged = 0;
    if (!m_seen)
        m_seen = std::make_unique<NgramSet>();
    m_seen->Clear();
    m_fed = 0;
    if (!m_recent)
        m_recent = std::make_unique<RecentNgrams>();
    m_recent->Clear();
    m_recentFed = 0;
    m_trigrams = 0;
    m_calibration = FitCalibration();
    m_weights = FitWeights();
    m_calibrated = 0;
    m_alarm = 0;
    m_quietUntil = 0;
    m_repairing = false;
    m_resumedOutput = 0;
    m_resumedOnce = false;
    m_dismissed = 0;
    m_plainEnd = kNowhere;
    m_jumped = 0;

    // Decoding ends at the end of the data or of the stream; evidence
    // gathered for a repair up to there is weighed then, and where the text
    // is decoded again from an earlier symbol, decoding goes on.
    do
        Decode();
    while (!m_history->Failed() && m_repairing && Repair(true));
    m_history->Finish();
    return !m_history->Failed();
}

void DeflateSalvage::Decode()
{
    bool haveCodes = m_reenter; // the last block read had codes that can be re-entered
    std::uint64_t lastEnd = kNowhere;     // where the last block ended
    std::uint64_t lastEndCode = kNowhere; // where its end-of-block code began
    while (!m_history->Full()) {
        std::uint64_t newBlocksFrom = kNowhere;
        std::uint64_t reentryFrom = kNowhere;
        bool damaged = false;
        if (!m_reenter) {
            m_input->Ensure(m_position, m_position);
            if (m_position >= m_input->DataEndBit())
                break;
            // A header that fails to decode would spoil the codes of the
            // block in hand, which re-entering it needs: read into scratch.
            ++m_work;
            const Block::Parse parse = m_probe->Read(*m_input, m_position);
            if (parse == Block::Parse::Ok)
                std::swap(m_block, m_probe);
            if (parse == Block::Parse::Exhausted)
                break;
            if (parse == Block::Parse::Invalid) {
                // A damaged header, or a false end of the block before it,
                // whose symbols may then go on right here.
                damaged = true;
                newBlocksFrom = m_position + 1;
                if (haveCodes && lastEnd == m_position)
                    reentryFrom = lastEndCode + 1;
            } else if (m_block->type == 0) {
                haveCodes = false;
                m_position = CopyStored();
                if (m_position == kNowhere || m_block->last)
                    break;
                lastEnd = m_position;
                if (Watch()) {
                    haveCodes = m_reenter;
                    lastEnd = kNowhere;
                }
                continue;
            } else {
                haveCodes = true;
                m_position = m_block->data;
            }
        }
        if (!damaged) {
            m_reenter = false;
            std::uint64_t symbolStart = m_position;
            const Ending ending = EmitSymbols(m_position, symbolStart);
            if (ending == Ending::End) {
                lastEnd = m_position;
                lastEndCode = symbolStart;
                if (!m_block->last)
                    continue;
                if (m_strict || m_input->DataEndBit() - m_position <= kEndSlackBits)
                    break;
                // A last block that ends far before the data does is made by damage.
                newBlocksFrom = m_position;
                reentryFrom = symbolStart + 1;
            } else if (ending == Ending::Resumed) {
                // A repair decodes again from an earlier symbol.
                haveCodes = m_reenter;
                lastEnd = kNowhere;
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
        // A decoder error: a plain decoder stops here. Decoding goes on where
        // the data makes sense again, as it stands, while the evidence for a
        // repair is gathered.
        m_strict = false;
        // A repair raised by misfitting copies that meets an error: unless
        // the text from where it placed the damage misfits beyond doubt, the
        // alarm was false or early, and the damage is the error's.
        if (!m_repairing || (!m_repairStopped && (MisfitFrom(m_repairEntry) < kDecisive || m_calibrated < kCalibrated)))
            StartRepair(true);
        if (!m_repairStopped)
            m_errorOutput = m_history->Total(); // where a plain decoder stops
        m_plainEnd = std::min(m_plainEnd, m_history->Total());
        m_repairStopped = true;
        // Decoding may have gone astray since the damage began, past block
        // headers it never saw: new blocks are looked for from there on.
        if (m_repairEntry < m_log.size())
            newBlocksFrom = std::min(newBlocksFrom, m_log[m_repairEntry].bit + 1);
        const std::uint64_t found = Search(std::max(newBlocksFrom, m_searched), reentryFrom, m_reenter);
        if (found == kNowhere)
            break;
        m_position = found;
        m_jumped = m_log.size(); // the symbols logged so far cannot be decoded again from here
        lastEnd = kNowhere;
    }
}

std::uint64_t DeflateSalvage::CopyStored()
{
    std::uint64_t at = m_block->data;
    Log(m_block->header, static_cast<unsigned>(m_block->storedLength), 0, true);
    for (unsigned remaining = m_block->storedLength; remaining > 0; --remaining) {
        m_input->Ensure(at, at);
        if (at + 8 > m_input->DataEndBit() || m_history->Full()) {
            m_log.back().length = static_cast<std::uint16_t>(m_block->storedLength - remaining);
            return kNowhere;
        }
        m_history->Reserve(KeepFrom());
        m_history->Literal(static_cast<unsigned>(m_input->Peek(at) & 0xFF));
        at += 8;
    }
    return at;
}

DeflateSalvage::Ending DeflateSalvage::EmitSymbols(std::uint64_t& position, std::uint64_t& symbolStart)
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
        history.Reserve(KeepFrom());
        symbolStart = position;
        Symbol s;
        ++m_work;
        const Step step = DecodeStep(input.Peek(position), literals, distances, s);
        if (step == Step::Invalid)
            return Ending::Damaged;
        if (position + s.bits > dataEnd)
            return Ending::Exhausted;
        if (step == Step::Literal) {
            Log(position, 1, 0, false);
            history.Literal(s.value);
        } else if (step == Step::End) {
            position += s.bits;
            return Ending::End;
        } else {
            if (m_strict && s.distance > history.Reach())
                return Ending::Damaged;
            Log(position, s.value, s.distance, false);
            history.Copy(s.distance, s.value);
        }
        position += s.bits;
        if (Watch())
            return Ending::Resumed;
    }
}

// ---------------------------------------------------------------- repair

// Output before this stays unwritten, for a repair to take back.
std::uint64_t DeflateSalvage::KeepFrom() const
{
    if (m_repairing)
        return m_repairStart;
    const std::uint64_t total = m_history->Total();
    return total > kLookback ? total - kLookback : 0;
}

void DeflateSalvage::Log(std::uint64_t bit, unsigned length, unsigned distance, bool stored)
{
    if (m_log.size() >= kLogCapacity) {
        // Entries older than anything a repair may reach back to go, all at
        // once: a repair under way pins at most its own span of them.
        const std::uint64_t keep = KeepFrom();
        const std::size_t most = std::min(m_unjudged, m_repairing ? m_repairEntry : m_log.size());
        const auto last = std::partition_point(m_log.begin(), m_log.begin() + static_cast<std::ptrdiff_t>(most),
                                               [&](const LogEntry& e) { return e.output + kLookback < keep; });
        std::size_t drop = static_cast<std::size_t>(last - m_log.begin());
        if (drop < kLogCapacity / 4)
            drop = std::min(most, kLogCapacity / 4); // cannot happen with the spans above; bounds the log all the same
        m_log.erase(m_log.begin(), m_log.begin() + static_cast<std::ptrdiff_t>(drop));
        m_jumped = m_jumped > drop ? m_jumped - drop : 0;
        m_unjudged -= drop;
        if (m_repairing)
            m_repairEntry -= drop;
    }
    m_log.push_back({bit, m_block->header, m_history->Total(), static_cast<std::uint16_t>(length),
                     static_cast<std::uint16_t>(distance), Fit::Unknown, stored, Fit::Unknown});
}

// Judges the copies whose edges are complete, enters the trigrams of output
// that lags far enough behind, raises the alarm where copies stop fitting,
// and weighs a repair under way at its checkpoints. Returns true when a
// repair resumed decoding at an earlier symbol.
bool DeflateSalvage::Watch()
{
    History& history = *m_history;
    const std::uint64_t total = history.Total();
    while (m_unjudged < m_log.size()) {
        LogEntry& entry = m_log[m_unjudged];
        if (entry.distance != 0) {
            if (total < entry.output + entry.length + 2)
                break;
            entry.fit = Judge(entry, 0);
            entry.ownFit = entry.fit;
            if (m_repairing) {
                FeedRecent(entry.output);
                entry.ownFit = Judge(entry, 0, m_recent.get());
            }
            // Copies near damage not repaired are out of step: they teach nothing.
            if (m_trigrams >= kWarmUp && !m_repairing && total >= m_quietUntil) {
                m_calibration.InStep(entry.fit);
                m_calibration.OutOfStep(Judge(entry, kNearControl));
                m_calibration.OutOfStep(Judge(entry, kFarControl));
                if (++m_calibrated % 128 == 0)
                    m_weights = m_calibration.Weights();
            }
            if (m_calibrated >= kCalibrated)
                m_alarm = std::max(0, m_alarm - m_weights.weight[static_cast<std::size_t>(entry.fit)]);
        }
        ++m_unjudged;
    }
    // Text decoded since damage began is no yardstick for it.
    const std::uint64_t feedTo = std::min(total > kNgramLag ? total - kNgramLag : 0, m_repairing ? m_repairStart : total);
    if (m_fed < feedTo) {
        const std::uint64_t floor = history.Floor();
        for (; m_fed < feedTo; ++m_fed) {
            if (m_fed < 2 || (m_fed - 2 < floor && m_fed >= floor))
                continue; // no trigram across the start or a loss of history
            const unsigned char a = history.At(m_fed - 2);
            const unsigned char b = history.At(m_fed - 1);
            const unsigned char c = history.At(m_fed);
            if (a != kPlaceholder && b != kPlaceholder && c != kPlaceholder) {
                m_seen->Add(a, b, c);
                ++m_trigrams;
            }
        }
    }
    if (m_repairing)
        return total >= m_repairCheck && Repair(total - m_repairStart >= kRepairSpanLimit);
    if (m_alarm >= kAlarm && total >= m_quietUntil && m_calibrated >= kCalibrated && m_budget > 0)
        StartRepair(false);
    return false;
}

// Enters the n-grams of the text since the repair began up to the one that
// ends at output upTo, exclusive: a copy starting there is judged against
// all the text before it, none of its own edges.
void DeflateSalvage::FeedRecent(std::uint64_t upTo)
{
    const History& history = *m_history;
    const std::uint64_t floor = history.Floor();
    const std::uint64_t oldest = history.Oldest();
    m_recentFed = std::max({m_recentFed, m_repairStart, oldest + 2, std::uint64_t{2}});
    for (; m_recentFed < upTo; ++m_recentFed) {
        if (m_recentFed - 2 < floor && m_recentFed >= floor)
            continue; // no trigram across a loss of history
        const unsigned char a = history.At(m_recentFed - 2);
        const unsigned char b = history.At(m_recentFed - 1);
        const unsigned char c = history.At(m_recentFed);
        if (a != kPlaceholder && b != kPlaceholder && c != kPlaceholder)
            m_recent->Add(a, b, c);
    }
}

// Judges a copy from the output around it; with its source moved by
// sourceMove bytes, as if it were out of step by that much.
Fit DeflateSalvage::Judge(const LogEntry& copy, std::int64_t sourceMove, const RecentNgrams* recent) const
{
    if (m_trigrams < kWarmUp)
        return Fit::Unknown;
    const History& history = *m_history;
    const std::uint64_t floor = history.Floor();
    const std::int64_t lowest = std::max<std::int64_t>(0, static_cast<std::int64_t>(history.Oldest()) - static_cast<std::int64_t>(kWindowSize));
    const std::int64_t total = static_cast<std::int64_t>(history.Total());
    const auto byte = [&](std::int64_t position) -> int {
        // Before a loss of history lies text that was never next to this.
        if (position < lowest || position >= total || (static_cast<std::uint64_t>(position) < floor && copy.output >= floor))
            return -1;
        const unsigned char value = history.At(static_cast<std::uint64_t>(position));
        return value == kPlaceholder ? -1 : value;
    };
    const std::int64_t at = static_cast<std::int64_t>(copy.output);
    const std::int64_t length = copy.length;
    // Where the copied bytes are read: the copy itself, or its moved source.
    const std::int64_t from = sourceMove == 0 ? at : at - copy.distance + sourceMove;
    if (sourceMove != 0 && (from < lowest || from + length > total))
        return Fit::Unknown;
    const int edges[8] = {byte(at - 2),          byte(at - 1),          byte(from),          byte(from + 1),
                          byte(from + length - 2), byte(from + length - 1), byte(at + length), byte(at + length + 1)};
    return JudgeCopy(*m_seen, edges, recent);
}

// Damage showed (copies stopped fitting, or a decoder error): it began where
// the judgements of the recent copies turn from fitting to misfitting, a
// symbol or two earlier for safety.
void DeflateSalvage::StartRepair(bool stopped)
{
    const History& history = *m_history;
    m_repairing = true;
    m_repairStopped = stopped;
    m_errorOutput = stopped ? history.Total() : kNowhere;
    m_alarm = 0;
    // Out of step, a copy may reach further back than what was decoded: the
    // decoder goes on as the damaged data leads it.
    m_strict = false;
    const std::uint64_t lowest = std::max({history.Floor(), history.Written(), history.Oldest(), m_resumedOutput, m_dismissed});
    std::size_t first = m_log.size() > kLocateEntries ? m_log.size() - kLocateEntries : 0;
    while (first < m_log.size() && m_log[first].output < lowest)
        ++first;
    std::int64_t sum = 0;
    std::int64_t least = 0;
    std::size_t start = first;
    for (std::size_t k = first; k < m_log.size(); ++k) {
        sum -= m_weights.weight[static_cast<std::size_t>(m_log[k].ownFit)];
        if (sum <= least) {
            least = sum;
            start = k + 1;
        }
    }
    // Before a decoder error the text decoded as a plain decoder has it:
    // damage is placed before the error only where the copies there misfit
    // beyond doubt.
    if (stopped && (sum - least < kDecisive || m_calibrated < kCalibrated))
        start = m_log.size();
    // The damaged symbol may have decoded as a literal that judged nothing.
    for (std::size_t k = 0; k < kSafetySymbols && start > first && m_log[start - 1].distance == 0 && !m_log[start - 1].stored; ++k)
        --start;
    m_repairEntry = start;
    m_repairStart = start < m_log.size() ? m_log[start].output : history.Total();
    m_repairCheck = m_repairStart + kFirstCheck;
    // The damage is suspected where this alarm's own evidence puts it, also
    // soon after a false alarm: the copies since that one's start fitted as
    // decoded, and that text is what a plain decoder keeps.
    m_suspectStart = m_repairStart;
    m_recent->Clear();
    m_recentFed = m_repairStart;
}

// How much the copies from log entry `from` on misfit as decoded: the
// weight against that text being in step.
std::int64_t DeflateSalvage::MisfitFrom(std::size_t from) const
{
    std::int64_t misfit = 0;
    for (std::size_t k = from; k < m_log.size(); ++k)
        misfit -= m_weights.weight[static_cast<std::size_t>(m_log[k].ownFit)];
    return misfit;
}

// The evidence gathered since the damage began: what GapAligner weighs.
GapEvidence DeflateSalvage::Evidence()
{
    const History& history = *m_history;
    const std::uint64_t start = m_repairStart;
    m_symbols.clear();
    for (std::size_t k = m_repairEntry; k < m_log.size(); ++k) {
        const LogEntry& e = m_log[k];
        m_symbols.push_back({static_cast<std::uint32_t>(e.output - start), e.length, e.distance});
    }
    const std::uint64_t held = history.Oldest() > kWindowSize ? history.Oldest() - kWindowSize : 0;
    const std::uint64_t beforeStart = std::max(held, start > kWindowSize ? start - kWindowSize : 0);
    m_before.clear();
    for (std::uint64_t p = beforeStart; p < start; ++p) {
        const unsigned char value = history.At(p);
        m_before.push_back(p < history.Floor() || value == kPlaceholder ? std::int16_t{-1} : std::int16_t{value});
    }
    GapEvidence evidence;
    evidence.seen = m_seen.get();
    evidence.weights = m_weights;
    evidence.before = &m_before;
    evidence.decoded = history.Data(start);
    evidence.size = static_cast<std::size_t>(history.Total() - start);
    evidence.symbols = &m_symbols;
    evidence.firstResumable = m_jumped > m_repairEntry ? m_jumped - m_repairEntry : 0;
    return evidence;
}

// Moves the start of the repair to a symbol.
void DeflateSalvage::RepairFrom(std::size_t entry)
{
    m_repairEntry = entry;
    m_repairStart = entry < m_log.size() ? m_log[entry].output : m_history->Total();
}

// m_movedGain[k - from], summed from `from` up to k (at most `last`): how
// much better the copies among the symbols from `from` to `copiesEnd` that
// lie at k or after it and reach back before it read with their source
// moved by the shift than as decoded. Each copy counts for the symbols
// after the one its source lies in, up to its own.
void DeflateSalvage::MovedGains(std::int64_t shift, std::size_t from, std::size_t last, std::size_t copiesEnd)
{
    const std::uint64_t lastOutput = m_log[last].output;
    m_movedGain.assign(last - from + 2, 0);
    m_work += copiesEnd - from;
    for (std::size_t c = from; c < copiesEnd; ++c) {
        const LogEntry& copy = m_log[c];
        if (copy.distance == 0)
            continue;
        const std::uint64_t source = copy.output - copy.distance;
        if (source >= lastOutput)
            continue;
        const std::int64_t gain = WeightOf(Judge(copy, shift)) - WeightOf(copy.fit);
        if (gain == 0)
            continue;
        const std::size_t to = std::min(c, last);
        const auto after = std::upper_bound(m_log.begin() + static_cast<std::ptrdiff_t>(from), m_log.begin() + static_cast<std::ptrdiff_t>(to),
                                            source, [](std::uint64_t value, const LogEntry& e) { return value < e.output; });
        m_movedGain[static_cast<std::size_t>(after - m_log.begin()) - from] += gain;
        m_movedGain[to + 1 - from] -= gain;
    }
}

// With the shift and the first symbol in step after the damage known, where
// the damage began shows sharply: the symbols before it fit as decoded, and
// the copies after the resumed symbol that reach back across it fit moved
// by the shift. Moves the start of the repair there; returns whether it moved.
bool DeflateSalvage::Relocate(std::int64_t shift, std::size_t resume)
{
    const std::size_t first = m_repairEntry;
    const std::size_t end = m_log.size();
    // gain[k - first]: what starting the damage at symbol k adds over starting it at k - 1.
    m_crossing.assign(resume - first + 2, 0);
    for (std::size_t j = first; j < resume; ++j)
        m_crossing[j + 1 - first] += WeightOf(m_log[j].fit); // kept as decoded once the start lies after it
    const std::uint64_t resumeOutput = m_log[resume].output;
    for (std::size_t j = resume; j < end; ++j) {
        const LogEntry& copy = m_log[j];
        if (copy.distance == 0)
            continue;
        const std::uint64_t source = copy.output - copy.distance;
        if (source >= resumeOutput)
            continue; // within the text kept: as decoded whatever the start
        const std::int64_t moved = WeightOf(Judge(copy, shift));
        if (moved == 0)
            continue;
        // It reaches back across every start after the symbol its source lies in.
        const auto after = std::upper_bound(m_log.begin() + static_cast<std::ptrdiff_t>(first), m_log.begin() + static_cast<std::ptrdiff_t>(resume),
                                            source, [](std::uint64_t value, const LogEntry& e) { return value < e.output; });
        m_crossing[static_cast<std::size_t>(after - m_log.begin()) - first] += moved;
    }
    // Damage is placed well before where the evidence first put it only
    // across text whose copies misfit as decoded beyond doubt, or that the
    // plain decoder does not have anyway. A little before it, where the
    // stream went on by itself, only across text that the damage put out of
    // step: its copies reaching back before the start read better moved by
    // the shift than as decoded. Text from before the damage reads worse
    // moved; a start placed before the damage would move it, and every
    // later copy of it, out of step.
    const std::size_t suspect = static_cast<std::size_t>(
        std::lower_bound(m_log.begin() + static_cast<std::ptrdiff_t>(first), m_log.begin() + static_cast<std::ptrdiff_t>(resume),
                         m_suspectStart, [](const LogEntry& e, std::uint64_t value) { return e.output < value; }) -
        m_log.begin());
    std::int64_t fitToSuspect = 0; // weight of the symbols from first to the suspected start, as decoded
    for (std::size_t j = first; j < suspect; ++j)
        fitToSuspect += WeightOf(m_log[j].ownFit);
    // How much better the copies from k to the suspected start that reach
    // back before k read moved by the shift than as decoded.
    if (!m_repairStopped)
        MovedGains(shift, first, suspect, suspect);
    else
        m_movedGain.assign(suspect - first + 2, 0);
    std::int64_t movedGain = 0;
    std::int64_t sum = 0;
    std::int64_t fitBefore = 0; // the same from first to k
    std::int64_t best = INT64_MIN;
    std::size_t at = first;
    for (std::size_t k = first; k <= resume; ++k) {
        sum += m_crossing[k - first];
        if (k < suspect)
            movedGain += m_movedGain[k - first];
        const bool plainKeeps = m_log[k].output < m_plainEnd &&
                                (m_suspectStart > m_log[k].output + kShortStretch || (!m_repairStopped && movedGain <= 0));
        const bool allowed = k >= suspect || !plainKeeps ||
                             (fitToSuspect - fitBefore <= -kDecisive && m_calibrated >= kCalibrated);
        if (sum >= best && allowed) { // the latest of equals keeps most as decoded
            best = sum;
            at = k;
        }
        if (k < resume)
            fitBefore += WeightOf(m_log[k].ownFit);
    }
    if (at >= resume)
        return false;
    RepairFrom(at);
    return true;
}

// An alignment replaces the text from where the damage began to the first
// symbol kept. Up to the first decoder error that text is what a plain
// decoder keeps: it is given up only where its copies show it to be junk,
// and the start moves to where the misfit begins. Returns whether the
// alignment stands (placed anew when its start moved).
bool DeflateSalvage::ReplacesOnlyDamage(GapChoice& choice)
{
    const std::size_t resumeEntry = m_repairEntry + choice.resume;
    const std::uint64_t plainEnd = std::min({m_log[resumeEntry].output, m_errorOutput, m_plainEnd});
    if (plainEnd <= m_repairStart)
        return true; // nothing a plain decoder has is given up
    const std::size_t end = static_cast<std::size_t>(
        std::lower_bound(m_log.begin() + static_cast<std::ptrdiff_t>(m_repairEntry), m_log.begin() + static_cast<std::ptrdiff_t>(resumeEntry),
                         plainEnd, [](const LogEntry& e, std::uint64_t value) { return e.output < value; }) -
        m_log.begin());
    const auto weightOf = [&](std::size_t k) { return WeightOf(m_log[k].ownFit); };
    // The start after which the text up to plainEnd misfits most; the
    // latest of equals keeps most as decoded.
    std::int64_t misfit = 0;
    std::int64_t most = 0;
    std::size_t at = end;
    for (std::size_t k = end; k-- > m_repairEntry;) {
        misfit -= weightOf(k);
        if (misfit > most) {
            most = misfit;
            at = k;
        }
    }
    std::int64_t fitting = 0;
    std::int64_t misfitting = 0;
    for (std::size_t k = at; k < end; ++k)
        (weightOf(k) > 0 ? fitting : misfitting) += std::abs(weightOf(k));
    // Junk decoded from damage: its copies misfit, and hardly any fits, or
    // it is text so far out of step that it no longer reads. Text only a
    // little out of step (its copies fit each other, those reaching back
    // across the damage land a few bytes off) reads as the plain decoder
    // has it. A short stretch goes when its copies misfit rather than fit.
    // Where the stream went on by itself, no decoder error, the decoder fell
    // back into step with the data soon after the damage: however far its
    // copies reaching back land off, the text in between (its letters and
    // the copies within it) reads as the plain decoder has it, so only
    // decisive junk goes.
    const std::uint64_t from = at < end ? m_log[at].output : plainEnd;
    const bool farOut = std::abs(choice.shift) > kReadableShift && m_repairStopped;
    const bool junk = (most >= kDecisive && m_calibrated >= kCalibrated && (fitting * kJunkRatio <= misfitting || farOut)) ||
                      (plainEnd <= from + kShortStretch && fitting <= misfitting);
    if (!junk)
        return false;
    if (at == m_repairEntry)
        return true;
    const std::int64_t shift = choice.shift;
    RepairFrom(at);
    choice = m_aligner.Place(Evidence(), shift);
    return choice.kind == GapChoice::Kind::Align;
}

// Weighs the evidence gathered since the damage began. Returns true when
// the text is decoded again from an earlier symbol.
bool DeflateSalvage::Repair(bool final)
{
    History& history = *m_history;
    const std::uint64_t weighed = history.Total() - m_repairStart + (m_log.size() - m_repairEntry) + 1;
    m_work += weighed;
    if (!Spend(weighed)) {
        m_repairing = false; // out of budget: what was decoded stays
        return false;
    }
    // Far shifts, costly to look for, are looked for at the first check and
    // the last only.
    GapEvidence evidence = Evidence();
    evidence.far = final || history.Total() - m_repairStart < 2 * kFirstCheck;
    GapChoice choice = m_aligner.Choose(evidence, m_repairStopped, final);
    if (choice.kind == GapChoice::Kind::Align) {
        // Where the damage began was a first guess: with the shift known,
        // the symbols are placed again from a little earlier, and the start
        // is found between there and the first symbol kept.
        const std::size_t entry = m_repairEntry;
        std::size_t earlier = entry;
        const std::uint64_t lowest = std::max({history.Floor(), history.Written(), history.Oldest(), m_resumedOutput,
                                               m_repairStart > kRelocateSpan ? m_repairStart - kRelocateSpan : 0});
        while (earlier > 0 && m_log[earlier - 1].output >= lowest)
            --earlier;
        RepairFrom(earlier);
        const GapChoice placed = m_aligner.Place(Evidence(), choice.shift);
        if (placed.kind == GapChoice::Kind::Align && Relocate(choice.shift, earlier + placed.resume))
            choice = m_aligner.Place(Evidence(), choice.shift);
        else
            RepairFrom(entry);
        if (choice.kind != GapChoice::Kind::Align) {
            RepairFrom(entry);
            choice = m_aligner.Choose(Evidence(), m_repairStopped, final);
        }
        if (choice.kind == GapChoice::Kind::Align && !ReplacesOnlyDamage(choice)) {
            // The plain decoder's text is kept: nothing more is known than
            // what it decoded.
            RepairFrom(entry);
            choice = GapChoice();
            if (final)
                choice.kind = m_repairStopped ? GapChoice::Kind::Lose : GapChoice::Kind::Keep;
            if (choice.kind == GapChoice::Kind::Lose)
                choice.resume = m_jumped > m_repairEntry ? m_jumped - m_repairEntry : m_log.size() - m_repairEntry;
        }
    }
    const std::uint64_t start = m_repairStart;
    const std::uint64_t span = history.Total() - start;
    switch (choice.kind) {
    case GapChoice::Kind::Undecided:
        m_repairCheck = start + std::min<std::uint64_t>(kRepairSpanLimit, std::max<std::uint64_t>(kFirstCheck, 4 * span));
        return false;
    case GapChoice::Kind::InStep:
        // A false alarm: the alarm starts afresh from here.
        m_repairing = false;
        m_dismissed = history.Total();
        return false;
    case GapChoice::Kind::Keep:
        // Copies keep reaching back across the damage for a window's length.
        m_repairing = false;
        m_quietUntil = history.Total() + kQuietSpan;
        return false;
    case GapChoice::Kind::Align:
    case GapChoice::Kind::Lose:
        break;
    }
    m_repairing = false;
    if (choice.resume >= m_log.size() - m_repairEntry)
        return false;
    // Where the stream went on by itself, the damage may be one flipped bit:
    // flipped back, it costs no text at all.
    if (choice.kind == GapChoice::Kind::Align && !m_repairStopped && UndoFlip(choice.shift, m_repairEntry + choice.resume))
        return true;
    const std::size_t resumeEntry = m_repairEntry + choice.resume;
    const LogEntry resume = m_log[resumeEntry];
    if (m_resumedOnce && resume.bit <= m_resumedBit)
        return false; // decoding goes forward only
    // From here on the text is no longer the plain decoder's.
    m_plainEnd = std::min(m_plainEnd, choice.kind == GapChoice::Kind::Align ? start : resume.output);
    if (choice.kind == GapChoice::Kind::Align) {
        // Where the stream went on by itself and the damage added a few
        // bytes, as a flipped length bit does, every byte of the gap is text
        // a plain decoder has, at most that far out of step: it fills the
        // gap, less the added bytes where the damage is placed, so that none
        // of it is given up to placeholders that later copies would pass on.
        // Elsewhere the gap holds bytes that nothing decoded.
        std::uint64_t refilled = 0;
        if (!m_repairStopped && choice.shift < 0 && choice.shift >= -kFlipLengthChange) {
            const unsigned char* text = history.Data(start + static_cast<std::uint64_t>(-choice.shift));
            m_gapText.assign(text, text + choice.gap);
            refilled = choice.gap;
        }
        m_log.resize(m_repairEntry);
        history.Rewind(start);
        history.Bytes(m_gapText.data(), refilled, start);
        history.Placeholders(choice.gap - refilled, start);
        m_fed = std::min(m_fed, start);
    } else {
        // No length stands out for what was lost: what was decoded before
        // stays as a plain decoder has it (but is no yardstick for text), and
        // the history is unknown from the symbol in step on.
        m_log.resize(resumeEntry);
        history.Rewind(resume.output);
        history.Forget();
        m_fed = std::max(m_fed, resume.output);
    }
    m_unjudged = std::min(m_unjudged, m_log.size());
    m_jumped = std::min(m_jumped, m_log.size());
    m_alarm = 0;
    m_strict = false;
    m_resumedOnce = true;
    m_resumedBit = resume.bit;
    m_resumedOutput = history.Total();
    if (resume.stored) {
        m_position = resume.block;
        m_reenter = false;
    } else {
        if (resume.block != m_block->header) {
            m_input->Ensure(resume.block, resume.block);
            ++m_work;
            m_block->Read(*m_input, resume.block);
        }
        m_position = resume.bit;
        m_input->Ensure(m_position, m_position); // the search may have moved the window past it
        m_reenter = true;
    }
    return true;
}

// Decodes the block's symbols from the logged symbol `first` on with bit
// `flipped` inverted. Searching (meetBit 0): until the path meets the start
// of a logged symbol (from entry `after` on) past the flipped bit, where
// decoding falls back into the logged symbols; returns that entry, or
// SIZE_MAX where the path fails to decode or meets none within a few
// symbols; m_flipPath receives its symbols. Applying: the symbols go to the
// output and the log, up to meetBit. produced receives the path's output.
std::size_t DeflateSalvage::FlipPath(const LogEntry& first, std::size_t after, std::uint64_t flipped, std::uint64_t meetBit,
                                     std::uint64_t& produced)
{
    constexpr unsigned kFlipSymbols = 64;
    const HuffmanCode& literals = *m_block->literalCode;
    const HuffmanCode& distances = *m_block->distanceCode;
    History& history = *m_history;
    const Input& input = *m_input;
    const bool apply = meetBit != 0;
    std::uint64_t position = first.bit;
    const std::uint64_t reach = first.output - history.Floor();
    // The path runs within the data, and within the stretch of it UndoFlip
    // loaded (a path that leaves it meets no logged symbol anyway): past
    // the end of the data lie only the few zero bytes after the window.
    const std::uint64_t lowest = input.StartBit();
    const std::uint64_t dataEnd = input.DataEndBit();
    const std::uint64_t limit = input.AtDataEnd() ? dataEnd : std::min(dataEnd, input.EndBit() - 63);
    produced = 0;
    m_flipPath.clear();
    for (unsigned n = 0; n < kFlipSymbols; ++n) {
        if (apply && position == meetBit)
            return 0;
        if (position < lowest || position >= limit)
            return SIZE_MAX;
        std::uint64_t bits = input.Peek(position);
        if (flipped >= position && flipped < position + 57)
            bits ^= std::uint64_t{1} << (flipped - position);
        Symbol sym;
        ++m_work;
        if (!apply && !Spend(1))
            return SIZE_MAX;
        const Step step = DecodeStep(bits, literals, distances, sym);
        if (step == Step::Invalid || step == Step::End || (step == Step::Match && sym.distance > reach + produced))
            return SIZE_MAX;
        const unsigned length = step == Step::Literal ? 1 : sym.value;
        if (apply) {
            history.Reserve(KeepFrom());
            if (step == Step::Literal) {
                Log(position, 1, 0, false);
                history.Literal(sym.value);
            } else {
                Log(position, sym.value, sym.distance, false);
                history.Copy(sym.distance, sym.value);
            }
        } else {
            m_flipPath.push_back({static_cast<std::uint32_t>(produced), static_cast<std::uint16_t>(sym.value),
                                  static_cast<std::uint16_t>(step == Step::Literal ? 0 : sym.distance)});
        }
        produced += length;
        position += sym.bits;
        if (!apply) {
            // The logged symbols are passed in step with the path.
            while (after < m_log.size() && m_log[after].bit < position)
                ++after;
            if (position > flipped && after < m_log.size() && m_log[after].bit == position && m_log[after].block == first.block &&
                !m_log[after].stored)
                return after;
        }
    }
    return SIZE_MAX;
}

// How much better the text fits with the symbols of the last path searched
// in place of the logged symbols from `replaced` to `meets`: the path's
// copies judged where they land, less the copies they replace as those were
// judged.
std::int64_t DeflateSalvage::PathFit(const LogEntry& first, std::size_t replaced, std::size_t meets)
{
    const History& history = *m_history;
    const std::uint64_t low = std::max(history.Floor(), history.Oldest());
    const auto held = [&](std::uint64_t at) -> int {
        if (at < low || at >= history.Total())
            return -1;
        const unsigned char value = history.At(at);
        return value == kPlaceholder ? -1 : value;
    };
    // The path's text, its copies read from the output before it or from itself.
    m_flipBytes.clear();
    for (const DecodedSymbol& sym : m_flipPath) {
        if (sym.distance == 0) {
            m_flipBytes.push_back(static_cast<std::int16_t>(sym.length));
            continue;
        }
        for (unsigned k = 0; k < sym.length; ++k) {
            const std::int64_t from = static_cast<std::int64_t>(m_flipBytes.size()) - sym.distance;
            m_flipBytes.push_back(static_cast<std::int16_t>(
                from >= 0 ? m_flipBytes[static_cast<std::size_t>(from)] : held(first.output + m_flipBytes.size() - sym.distance)));
        }
    }
    m_work += m_flipBytes.size();
    // The text with the path in place: the output before it, the path, then
    // the logged symbols from where it meets them.
    const std::uint64_t pathEnd = first.output + m_flipBytes.size();
    const auto byteAt = [&](std::uint64_t at) -> int {
        if (at < first.output)
            return held(at);
        if (at < pathEnd)
            return m_flipBytes[static_cast<std::size_t>(at - first.output)];
        return held(m_log[meets].output + (at - pathEnd));
    };
    std::int64_t fit = 0;
    for (const DecodedSymbol& sym : m_flipPath) {
        if (sym.distance == 0)
            continue;
        const std::uint64_t at = first.output + sym.offset;
        const std::uint64_t end = at + sym.length;
        const int edges[8] = {byteAt(at - 2), byteAt(at - 1), byteAt(at), byteAt(at + 1),
                              byteAt(end - 2), byteAt(end - 1), byteAt(end), byteAt(end + 1)};
        fit += WeightOf(JudgeCopy(*m_seen, edges));
    }
    for (std::size_t k = replaced; k < meets; ++k)
        if (m_log[k].distance != 0)
            fit -= WeightOf(m_log[k].fit);
    return fit;
}

// Where the stream went on by itself, damage is often one flipped bit: the
// symbols decoded from it are junk, and decoding falls back into step a few
// symbols on, the text after it moved by as many bytes as the junk added or
// lost. Decoding with that bit flipped back then meets the logged symbols
// with the text moved by exactly the shift the copies reaching back across
// the damage show, and the path fits where it lands. Among the bits of the
// symbols before `resume` (from a short stretch before where the damage is
// suspected, and not past text whose copies misfit beyond doubt: a bit
// flipped back within junk would leave the junk before it), the one that
// does so and places the damage best (the copies after it that reach back
// before it read best moved by the shift) is flipped back, and the text is
// decoded again from it, whole. Returns whether it was.
bool DeflateSalvage::UndoFlip(std::int64_t shift, std::size_t resume)
{
    History& history = *m_history;
    const std::uint64_t lowest = std::max({history.Floor(), history.Written(), history.Oldest(), m_resumedOutput,
                                           m_repairStart > kShortStretch ? m_repairStart - kShortStretch : 0});
    std::size_t from = std::max(m_jumped, m_repairEntry);
    while (from > m_jumped && m_log[from - 1].output >= lowest)
        --from;
    if (from >= resume || shift == 0)
        return false;
    // The input in memory moves on when a block runs past its end, and may
    // since have left the symbols searched behind: they are loaded again,
    // with the logged symbols after them that the paths meet, so that a
    // flip is found wherever the window happened to end.
    m_input->Ensure(std::max(m_log[from].bit, m_log.back().bit), m_log[from].bit);
    // How much better the copies from k on that reach back before k read
    // moved by the shift than as decoded.
    MovedGains(shift, from, resume, m_log.size());

    std::int64_t gain = 0;
    std::int64_t junk = 0; // misfit of the symbols from the repair's start to j, as decoded
    std::int64_t best = INT64_MIN;
    std::int64_t pathFit = 0;
    std::size_t found = SIZE_MAX;
    std::size_t foundMeets = 0;
    std::uint64_t foundBit = 0;
    for (std::size_t j = from; j < resume; ++j) {
        gain += m_movedGain[j - from];
        if (j > m_repairEntry)
            junk -= WeightOf(m_log[j - 1].ownFit);
        if (junk >= kDecisive)
            break;
        const LogEntry& e = m_log[j];
        if (e.stored || e.block != m_block->header || m_log[j + 1].block != e.block)
            continue;
        for (std::uint64_t b = e.bit; b < m_log[j + 1].bit; ++b) {
            std::uint64_t produced = 0;
            const std::size_t meets = FlipPath(e, j + 1, b, 0, produced);
            if (meets == SIZE_MAX)
                continue;
            const std::int64_t moved = static_cast<std::int64_t>(e.output + produced) - static_cast<std::int64_t>(m_log[meets].output);
            if (moved != shift || gain <= best)
                continue;
            best = gain;
            found = j;
            foundMeets = meets;
            foundBit = b;
            pathFit = PathFit(e, j, meets);
        }
        if (m_budget == 0)
            return false;
    }
    // The bit must also bear itself out where it is: the path decoded with
    // it flipped back fits at least as well as the symbols it replaces, and
    // better where the copies after it do not speak for it.
    if (found == SIZE_MAX || pathFit < 0 || (pathFit == 0 && best <= 0))
        return false;

    // Decode again from the symbol that holds the bit: the path, then on
    // from where it meets the logged symbols, with the block's codes.
    const LogEntry first = m_log[found];
    const std::uint64_t meetBit = m_log[foundMeets].bit;
    if (m_resumedOnce && meetBit <= m_resumedBit)
        return false; // decoding goes forward only
    m_log.resize(found);
    history.Rewind(first.output);
    m_unjudged = std::min(m_unjudged, m_log.size());
    m_jumped = std::min(m_jumped, m_log.size());
    m_fed = std::min(m_fed, first.output);
    m_plainEnd = std::min(m_plainEnd, first.output);
    std::uint64_t produced = 0;
    FlipPath(first, 0, foundBit, meetBit, produced);
    m_alarm = 0;
    m_strict = false;
    m_resumedOnce = true;
    m_resumedBit = meetBit;
    m_resumedOutput = history.Total();
    m_position = meetBit;
    m_input->Ensure(m_position, m_position);
    m_reenter = true;
    return true;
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
        ++m_work;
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
        ++m_work;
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
    ++m_work;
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
        ++m_work;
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
    ++m_work;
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
