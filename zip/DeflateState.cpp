#include "zip/DeflateState.h"

#include <algorithm>
#include <bit>
#include <cstring>

using namespace deflate_format;

namespace {

// Search effort per level: (good length, lazy length, nice length, chain).
// A previous match of the good length cuts the chain search to a quarter;
// no lazy search follows a match of the lazy length; a match of the nice
// length ends the search. Levels 1 to 3 would match greedily.
struct Tuning {
    unsigned goodLength;
    unsigned maxLazy;
    unsigned niceLength;
    unsigned maxChain;
};
constexpr Tuning kTuning[10] = {
    {0, 0, 0, 0},          {4, 4, 8, 4},         {4, 5, 16, 8},         {4, 6, 32, 32},
    {4, 4, 16, 16},        {8, 16, 32, 32},      {8, 16, 128, 128},     {8, 32, 128, 256},
    {32, 128, 258, 1024},  {32, 258, 258, 4096},
};

constexpr unsigned kInputEnded = 0xFFFFFFFFu;

inline std::uint16_t Load16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline std::uint32_t Load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline std::uint64_t Load64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Number of equal bytes at a and b, at most 256, eight at a time.
inline unsigned CommonLength256(const std::uint8_t* a, const std::uint8_t* b)
{
    for (unsigned i = 0; i < 256; i += 8) {
        const std::uint64_t diff = Load64(a + i) ^ Load64(b + i);
        if (diff) {
            if constexpr (std::endian::native == std::endian::little)
                return i + (static_cast<unsigned>(__builtin_ctzll(diff)) >> 3);
            else
                return i + (static_cast<unsigned>(__builtin_clzll(diff)) >> 3);
        }
    }
    return 256;
}

} // namespace

DeflateState::DeflateState() : m_bits(), m_coder(m_bits, &m_errorText)
{
    std::memset(m_window, 0, sizeof m_window);
    std::memset(m_prev, 0, sizeof m_prev);
    std::memset(m_head, 0, sizeof m_head);
    std::memset(m_rank, 0, sizeof m_rank);
    std::memset(m_count, 0, sizeof m_count);
}

void DeflateState::Setup(void* owner, int level, ReadCallback read, FlushCallback flush, std::uint8_t* outputBuffer,
                         unsigned bufferSize)
{
    m_owner = owner;
    m_level = level;
    m_read = read;
    m_errorText = nullptr;
    m_bits.Setup(owner, flush, outputBuffer, bufferSize, &m_errorText);
}

void DeflateState::ct_init()
{
    m_coder.Init(m_level);
}

void DeflateState::InitMatcher(int level, std::uint16_t* flags)
{
    if (level < 1 || level > 8) {
        m_errorText = "bad pack level";
        level = std::clamp(level, 1, 8);
    }
    // Only the chain heads need clearing: links are written before they are
    // read, and counts are only ever compared or subtracted.
    std::memset(m_head, 0, sizeof m_head);

    const Tuning& row = kTuning[level];
    m_goodMatch = row.goodLength;
    m_maxLazy = row.maxLazy;
    m_niceMatch = row.niceLength;
    m_maxChain = row.maxChain;

    // Bit 1 marks maximum compression, bit 2 the fastest.
    if (level <= 2)
        *flags |= 4;
    else if (level >= 8)
        *flags |= 2;

    m_strStart = 0;
    m_blockStart = 0;
    m_matchStart = 0;
    m_prevLength = kMinMatch - 1;
    m_eof = false;

    unsigned got = m_read(this, m_window, kWindowSize);
    if (got == 0 || got == kInputEnded) {
        got = 0;
        m_eof = true;
    }
    m_lookahead = got;
    // Window bytes past the input may be left from an earlier stream. They
    // never change the output: while input remains, 262 bytes of it lie
    // ahead of every search; near its end, the nice length drops to the
    // lookahead, so a search stops at the first candidate that reaches it.
    if (m_eof)
        return;
    if (m_lookahead < kMinLookahead)
        FillWindow();
}

void DeflateState::SlideWindow()
{
    std::memcpy(m_window, m_window + kWindowHalf, kWindowHalf);
    m_matchStart -= kWindowHalf;
    m_strStart -= kWindowHalf;
    m_blockStart -= kWindowHalf;
    // Positions in the lower half are gone; 0 stands for "no string".
    auto rebase = [](std::uint16_t v) -> std::uint16_t {
        return v >= kWindowHalf ? static_cast<std::uint16_t>(v - kWindowHalf) : 0;
    };
    for (std::uint16_t& head : m_head)
        head = rebase(head);
    for (std::uint16_t& prev : m_prev)
        prev = rebase(prev);
}

// Reads until a whole longest match and its lazy successor lie ahead of the
// current position, sliding the window first when the position nears its end.
void DeflateState::FillWindow()
{
    while (m_lookahead < kMinLookahead && !m_eof) {
        unsigned room = kWindowSize - m_lookahead - m_strStart;
        if (m_strStart >= kSlidePoint) {
            SlideWindow();
            room += kWindowHalf;
        }
        if (room < 2)
            m_errorText = "more < 2";
        const unsigned got = m_read(this, m_window + m_strStart + m_lookahead, room);
        if (got == 0 || got == kInputEnded)
            m_eof = true;
        else
            m_lookahead += got;
    }
}

// Walks the hash chain from candidate and returns the longest match found at
// the current position that beats the previous one (or the previous length);
// its start goes to m_matchStart. Of equally long matches the nearest wins.
//
// Most candidates of a long chain share a few bytes with the current string
// and then fail on the bytes that a better match needs. Once the best match
// has length L, only candidates that agree on bytes 0 to L can win, so they
// agree on the three bytes at every offset o up to L - 3: shifted by o, they
// all lie on the hash chain of the current string's piece at o. The search
// then follows that chain for the piece seen least often, which passes the
// same candidates in the same order with far fewer of the others between
// them. The chain budget is kept by rank: a candidate's rank in its own hash
// chain tells how many links down the original walk it lies. The offset is
// at most the distance of the candidate the detour starts from, so that
// every string it passes has been entered already.
unsigned DeflateState::LongestMatch(unsigned candidate)
{
    unsigned chainLength = m_maxChain;
    const std::uint8_t* const scan = m_window + m_strStart;
    unsigned bestLen = m_prevLength;
    const unsigned limit = m_strStart > kMaxDistance ? m_strStart - kMaxDistance : 0;

    if (m_prevLength >= m_goodMatch)
        chainLength >>= 2; // a good match already: look less hard
    if (m_strStart > kWindowSize - kMinLookahead && !m_eof)
        m_errorText = "insufficient lookahead";

    // A candidate can only beat bestLen if it agrees at bestLen - 1 and
    // bestLen, and it must agree on the first two bytes; the third is equal
    // whenever the first two are, since the chain holds one hash only.
    const std::uint16_t scanStart = Load16(scan);
    std::uint16_t scanEnd = Load16(scan + bestLen - 1);

    // Other chains are taken only while a whole longest match lies ahead, so
    // that no comparison that decides anything looks past the input.
    const bool mayTakeOtherChains = m_lookahead >= kMinLookahead && !m_plainChainWalk;
    const unsigned budget = chainLength;
    const std::uint16_t firstRank = m_rank[candidate & kChainMask];
    const std::uint32_t scanQuad = Load32(scan);
    unsigned offset; // of the chain taken instead
    unsigned link;   // candidate + offset, a string on that chain

    // With a match of 4 or more to beat from the start, take another chain at
    // once: offset at most the first candidate's distance, so that every
    // candidate's string at the offset has been entered.
    if (mayTakeOtherChains && bestLen >= 4 && candidate > limit) {
        offset = RarestOffset(std::min(bestLen - 3, m_strStart - candidate));
        // (The chain at offset 0 has the current string at its head.)
        link = offset ? m_head[Hash(m_strStart + offset)] : candidate;
        goto examine;
    }

    do {
        if (candidate >= m_strStart) {
            m_errorText = "no future";
            break;
        }
        {
            const std::uint8_t* const match = m_window + candidate;
            if (Load16(match + bestLen - 1) != scanEnd || Load16(match) != scanStart)
                continue;
            const unsigned len = 2 + CommonLength256(scan + 2, match + 2);
            if (len <= bestLen)
                continue;
            m_matchStart = candidate;
            bestLen = len;
            if (len >= m_niceMatch)
                goto done;
            scanEnd = Load16(scan + bestLen - 1);
            if (mayTakeOtherChains && bestLen >= 4) {
                // This candidate agrees on bytes 0 to bestLen - 1, so its
                // string at the offset is on the new chain, and has been
                // entered (as have older candidates') if the offset is at
                // most its distance.
                offset = RarestOffset(std::min(bestLen - 3, m_strStart - candidate));
                link = candidate + offset;
                goto next;
            }
        }
    } while ((candidate = m_prev[candidate & kChainMask]) > limit && --chainLength != 0);
    goto done;

next:
    link = m_prev[link & kChainMask];
examine:
    if (link <= limit + offset)
        goto done; // out of reach (or the chain's end, 0)
    candidate = link - offset;
    {
        const std::uint8_t* const match = m_window + candidate;
        // Not sharing the first four bytes: not on the original chain, or no
        // match longer than 3 there.
        if (Load32(match) != scanQuad)
            goto next;
        if (static_cast<std::uint16_t>(firstRank - m_rank[candidate & kChainMask]) >= budget)
            goto done; // past the chain budget, as is every older candidate
        if (Load16(match + bestLen - 1) != scanEnd)
            goto next;
        const unsigned len = 2 + CommonLength256(scan + 2, match + 2);
        if (len <= bestLen)
            goto next;
        m_matchStart = candidate;
        bestLen = len;
        if (len >= m_niceMatch)
            goto done;
        scanEnd = Load16(scan + bestLen - 1);
        offset = RarestOffset(std::min(bestLen - 3, m_strStart - candidate));
        link = candidate + offset;
        goto next;
    }

done:
    if (m_strStart + bestLen > kWindowSize + kWindowMargin)
        m_errorText = "wild scan";
    return bestLen;
}

// The offset, at most maxOffset, of the current string's 3-byte piece seen
// least often so far: its hash chain is the shortest road to the candidates.
unsigned DeflateState::RarestOffset(unsigned maxOffset) const
{
    const unsigned step = maxOffset / 8 + 1;
    unsigned best = 0;
    std::uint32_t fewest = m_count[Hash(m_strStart)];
    for (unsigned offset = step; offset <= maxOffset; offset += step) {
        const std::uint32_t count = m_count[Hash(m_strStart + offset)];
        if (count < fewest) {
            fewest = count;
            best = offset;
        }
    }
    return best;
}

std::uint64_t DeflateState::FlushBlock(bool final)
{
    const std::uint8_t* input = m_blockStart >= 0 ? m_window + m_blockStart : nullptr;
    return m_coder.FlushBlock(input, static_cast<std::uint32_t>(m_strStart - m_blockStart), final);
}

std::uint64_t DeflateState::DeflateLazy()
{
    unsigned candidate = 0;
    bool matchAvailable = false; // a literal at m_strStart - 1 waits for its fate
    unsigned matchLength = kMinMatch - 1;

    while (m_lookahead != 0) {
        if (m_lookahead >= kMinMatch)
            candidate = InsertString(m_strStart);

        m_prevLength = matchLength;
        const unsigned prevMatch = m_matchStart;
        matchLength = kMinMatch - 1;

        if (candidate != 0 && m_prevLength < m_maxLazy && m_strStart - candidate <= kMaxDistance) {
            if (m_niceMatch > m_lookahead)
                m_niceMatch = m_lookahead;
            matchLength = std::min(LongestMatch(candidate), m_lookahead);
            // A 3-byte match this far back costs more than three literals.
            if (matchLength == kMinMatch && m_strStart - m_matchStart > kTooFar)
                matchLength = kMinMatch - 1;
        }

        if (m_prevLength >= kMinMatch && matchLength <= m_prevLength) {
            // The match found at the previous position is at least as long: take it.
            const bool flush = m_coder.Tally(m_strStart - 1 - prevMatch, m_prevLength - kMinMatch,
                                             static_cast<std::int64_t>(m_strStart) - m_blockStart);
            // Enter the strings inside the match, those with 3 bytes of input.
            const unsigned end = m_strStart + m_prevLength - 2;
            const unsigned lastInsertable = std::min(end, m_strStart + m_lookahead - kMinMatch);
            for (unsigned pos = m_strStart + 1; pos <= lastInsertable; pos++)
                candidate = InsertString(pos);
            m_lookahead -= m_prevLength - 1;
            m_strStart = end + 1;
            matchAvailable = false;
            matchLength = kMinMatch - 1;
            if (flush) {
                FlushBlock(false);
                m_blockStart = m_strStart;
            }
        } else if (matchAvailable) {
            // The previous position's match (if any) lost: its byte goes as a literal.
            if (m_coder.Tally(0, m_window[m_strStart - 1], static_cast<std::int64_t>(m_strStart) - m_blockStart)) {
                FlushBlock(false);
                m_blockStart = m_strStart;
            }
            m_strStart++;
            m_lookahead--;
        } else {
            matchAvailable = true;
            m_strStart++;
            m_lookahead--;
        }

        if (m_lookahead < kMinLookahead)
            FillWindow();
    }

    if (matchAvailable)
        m_coder.Tally(0, m_window[m_strStart - 1], static_cast<std::int64_t>(m_strStart) - m_blockStart);
    return FlushBlock(true);
}
