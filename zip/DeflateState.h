#pragma once

#include "zip/DeflateBitWriter.h"
#include "zip/DeflateBlockCoder.h"
#include "zip/DeflateFormat.h"

#include <cstdint>
#include <cstring>

// Everything the compressor needs for one raw deflate stream: the input
// window, the hash chains over its 3-byte strings, the block being gathered
// and the bit output. It pulls input through a read callback and pushes
// output through a flush callback, so neither is ever held whole.
//
// The matcher keeps 64 KiB of input and slides it by 32 KiB; matches reach
// back at most 32,506 bytes so that a whole longest match always lies ahead
// of the current position before the next slide. Matching is lazy: a match
// is only taken when the next position does not start a longer one.
//
// Its storage is fixed (about 510 KiB, nothing grows with the input) and can
// serve many streams one after the other: each stream gives the same output
// as it would from a new object.
class DeflateState {
public:
    // Places up to count bytes at buffer and returns how many; 0 or
    // 0xFFFFFFFF when the input has ended.
    using ReadCallback = unsigned (*)(DeflateState* state, std::uint8_t* buffer, unsigned count);
    using FlushCallback = DeflateBitWriter::FlushCallback;

    DeflateState();
    DeflateState(const DeflateState&) = delete;
    DeflateState& operator=(const DeflateState&) = delete;

    // Connects the state to its owner for one stream and clears the error.
    void Setup(void* owner, int level, ReadCallback read, FlushCallback flush, std::uint8_t* outputBuffer,
               unsigned bufferSize);
    void* Owner() const { return m_owner; }

    // Starts a stream's block coding; builds the code tables on first use.
    void ct_init();
    // Loads the tuning for level (1 to 8), marks the entry's general-purpose
    // flags with it and reads the first input.
    void InitMatcher(int level, std::uint16_t* flags);
    // Compresses the whole input; returns the stream's length in bytes, which
    // is what went through the flush callback.
    std::uint64_t DeflateLazy();

    // The first consistency check that failed, or null.
    const char* ErrorText() const { return m_errorText; }

    // Makes every search walk its hash chain link by link, for tests that
    // check that the shortcuts of LongestMatch change nothing.
    void UsePlainChainWalk(bool plain) { m_plainChainWalk = plain; }

private:
    // Window bytes past the 64 KiB that a match comparison may read when the
    // input ends close to the window's end; they stay zero.
    static constexpr unsigned kWindowMargin = 512;

    // The hash of the 3 bytes at pos: ((b0 << 10) ^ (b1 << 5) ^ b2) & 0x7FFF,
    // what rolling ((h << 5) ^ next) & 0x7FFF over them gives.
    unsigned Hash(unsigned pos) const
    {
        return ((unsigned{m_window[pos]} << (2 * deflate_format::kHashShift)) ^
                (unsigned{m_window[pos + 1]} << deflate_format::kHashShift) ^ m_window[pos + 2]) &
               deflate_format::kHashMask;
    }
    // Enters the string at pos into its hash chain and notes its rank there;
    // returns the previous string with the same hash (0 for none).
    unsigned InsertString(unsigned pos)
    {
        const unsigned slot = pos & deflate_format::kChainMask;
        const unsigned h = Hash(pos);
        const unsigned previous = m_head[h];
        m_prev[slot] = static_cast<std::uint16_t>(previous);
        m_rank[slot] = static_cast<std::uint16_t>(m_count[h]++);
        m_head[h] = static_cast<std::uint16_t>(pos);
        return previous;
    }
    void FillWindow();
    void SlideWindow();
    unsigned LongestMatch(unsigned candidate);
    unsigned RarestOffset(unsigned maxOffset) const;
    std::uint64_t FlushBlock(bool final);

    // Connection.
    void* m_owner = nullptr;
    int m_level = 0;
    ReadCallback m_read = nullptr;
    const char* m_errorText = nullptr;

    DeflateBitWriter m_bits;
    DeflateBlockCoder m_coder;

    // Matcher. Positions are window offsets below 65,536; 0 doubles as "no
    // string", so the string at window offset 0 is never matched.
    //
    // A search may look at the most recent strings of the current string's
    // hash chain, up to the chain budget. A string's rank (the count of
    // strings entered with its hash before it) tells how far down the chain
    // it lies, so the search may reach the chain's strings by another road:
    // see LongestMatch.
    alignas(64) std::uint8_t m_window[deflate_format::kWindowSize + kWindowMargin];
    alignas(64) std::uint16_t m_prev[deflate_format::kWindowHalf]; // previous string with the same hash
    alignas(64) std::uint16_t m_rank[deflate_format::kWindowHalf]; // its rank in its hash chain (low bits)
    alignas(64) std::uint16_t m_head[deflate_format::kHashSize];   // latest string per hash
    alignas(64) std::uint32_t m_count[deflate_format::kHashSize];  // strings entered per hash, ever
    std::int64_t m_blockStart = 0;   // negative once the block's first byte has slid out
    unsigned m_prevLength = 0;
    unsigned m_matchStart = 0;
    unsigned m_strStart = 0;
    unsigned m_lookahead = 0;
    bool m_eof = false;

    unsigned m_maxChain = 0;
    unsigned m_maxLazy = 0;
    unsigned m_goodMatch = 0;
    unsigned m_niceMatch = 0;
    bool m_plainChainWalk = false;
};
