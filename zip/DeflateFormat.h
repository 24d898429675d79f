#pragma once

#include <cstdint>

// Numbers of the raw deflate format (RFC 1951) and the fixed sizes of our
// compressor's window, hash chains and block buffer.
namespace deflate_format {

inline constexpr int kLengthCodes = 29;     // codes 257..285
inline constexpr int kLiterals = 256;
inline constexpr int kEndOfBlock = 256;
inline constexpr int kLiteralCodes = kLiterals + 1 + kLengthCodes; // 286
inline constexpr int kDistanceCodes = 30;
inline constexpr int kBitLengthCodes = 19;
inline constexpr int kFixedLiteralCodes = 288; // the fixed code also defines 286 and 287
inline constexpr int kHeapSize = 2 * kLiteralCodes + 1;             // 573
inline constexpr int kMaxBits = 15;
inline constexpr int kMaxBitLengthBits = 7;

// Code-length alphabet: repeat the previous length 3-6 times, zeros 3-10 and 11-138 times.
inline constexpr int kRepeat3To6 = 16;
inline constexpr int kZeros3To10 = 17;
inline constexpr int kZeros11To138 = 18;

inline constexpr int kStoredBlock = 0;
inline constexpr int kFixedBlock = 1;
inline constexpr int kDynamicBlock = 2;

inline constexpr unsigned kMinMatch = 3;
inline constexpr unsigned kMaxMatch = 258;

inline constexpr unsigned kWindowHalf = 32768;                            // a slide moves this much
inline constexpr unsigned kWindowSize = 2 * kWindowHalf;                  // 65,536
inline constexpr unsigned kMinLookahead = kMaxMatch + kMinMatch + 1;      // 262
inline constexpr unsigned kMaxDistance = kWindowHalf - kMinLookahead;     // 32,506
inline constexpr unsigned kSlidePoint = kWindowHalf + kMaxDistance;       // 65,274
inline constexpr unsigned kTooFar = 4096; // a 3-byte match farther away costs more than its literals

inline constexpr unsigned kHashBits = 15;
inline constexpr unsigned kHashSize = 1u << kHashBits;
inline constexpr unsigned kHashMask = kHashSize - 1;
inline constexpr unsigned kHashShift = 5; // three shifts push a byte out of the 15 bits
inline constexpr unsigned kChainMask = kWindowHalf - 1;

inline constexpr unsigned kSymbolBufferSize = 32768;
inline constexpr unsigned kDistanceBufferSize = 32768;
inline constexpr unsigned kFlagBufferSize = kSymbolBufferSize / 8;

// Extra bits per length code, distance code and code-length code.
inline constexpr std::uint8_t kLengthExtraBits[kLengthCodes] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::uint8_t kDistanceExtraBits[kDistanceCodes] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr std::uint8_t kBitLengthExtraBits[kBitLengthCodes] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};

// The order in which a dynamic header sends the code-length code lengths.
inline constexpr std::uint8_t kBitLengthOrder[kBitLengthCodes] = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Reverses the low length bits of code (length at least 1): Huffman codes
// are sent from their most significant bit, every other field from its
// least significant one.
inline unsigned ReverseBits(unsigned code, int length)
{
    unsigned result = 0;
    do {
        result |= code & 1;
        code >>= 1;
        result <<= 1;
    } while (--length > 0);
    return result >> 1;
}

} // namespace deflate_format
