#pragma once

#include "zip/DeflateBitWriter.h"
#include "zip/DeflateBlockCoder.h"
#include "zip/DeflateFormat.h"

#include <cstdint>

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
// Its storage is fixed (about 330 KB) and can serve many streams one after
// the other: each stream starts from the same state as a new object would.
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
    // flags with it, reads the first input and primes the hash.
    void InitMatcher(int level, std::uint16_t* flags);
    // Compresses the whole input; returns the stream's length in bytes, which
    // is what went through the flush callback.
    std::uint64_t DeflateLazy();

    // The first consistency check that failed, or null.
    const char* ErrorText() const { return m_errorText; }

private:
    // Window bytes past the 64 KiB that a match comparison may read when the
    // input ends close to the window's end; they stay zero.
    static constexpr unsigned kWindowMargin = 512;

    unsigned Hash(unsigned pos) const
    {
        return ((unsigned{m_window[pos]} << (2 * deflate_format::kHashShift)) ^
                (unsigned{m_window[pos + 1]} << deflate_format::kHashShift) ^ m_window[pos + 2]) &
               deflate_format::kHashMask;
    }
    // Enters the string at pos into its hash chain; returns the previous
    // string with the same hash (0 for none).
    unsigned InsertString(unsigned pos)
    {
        const unsigned h = Hash(pos);
        const unsigned head = m_head[h];
        m_prev[pos & deflate_format::kChainMask] = static_cast<std::uint16_t>(head);
        m_head[h] = static_cast<std::uint16_t>(pos);
        return head;
    }
    void FillWindow();
    void SlideWindow();
    unsigned LongestMatch(unsigned candidate);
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
    alignas(64) std::uint8_t m_window[deflate_format::kWindowSize + kWindowMargin];
    alignas(64) std::uint16_t m_prev[deflate_format::kWindowHalf]; // previous string with the same hash
    alignas(64) std::uint16_t m_head[deflate_format::kHashSize];   // latest string per hash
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
};
