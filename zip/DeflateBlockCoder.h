#pragma once

#include "zip/DeflateBitWriter.h"
#include "zip/DeflateFormat.h"

#include <cstdint>

// Gathers the literals and matches of one deflate block and sends the block
// in whichever coding is smallest: stored, fixed Huffman, or dynamic Huffman
// with trees built for the block. Sizes are computed, not tried.
//
// The symbols wait in three buffers until the block ends: a byte per symbol
// (the literal, or the match length - 3), a 16-bit distance - 1 per match,
// and a flag bit per symbol that tells the two apart.
class DeflateBlockCoder {
public:
    DeflateBlockCoder(DeflateBitWriter& bits, const char** errorText);

    // Resets the compressed length for a new stream and starts a block. The
    // code tables and fixed trees are built on the first call only.
    void Init(int level);

    // Records a literal (distance 0) or a match of length value + 3 at the
    // given distance. blockInput is the count of input bytes the block covers
    // so far. Returns true when the block should end here.
    bool Tally(unsigned distance, unsigned value, std::int64_t blockInput)
    {
        m_symbols[m_lastLit++] = static_cast<std::uint8_t>(value);
        if (distance == 0) {
            m_literalTree.freq[value]++;
        } else {
            const unsigned dist = distance - 1;
            if (dist >= deflate_format::kMaxDistance || value > deflate_format::kMaxMatch - deflate_format::kMinMatch) {
                *m_errorText = "ct_tally: bad match";
                if (dist >= deflate_format::kDistanceBufferSize)
                    return EndOfBlock(); // not representable; the entry fails anyway
            }
            m_literalTree.freq[m_lengthCode[value & 0xFF] + deflate_format::kLiterals + 1]++;
            m_distanceTree.freq[DistanceCode(dist)]++;
            m_distances[m_lastDist++] = static_cast<std::uint16_t>(dist);
            m_flagByte |= m_flagBit;
        }
        m_flagBit <<= 1;
        if ((m_lastLit & 7) == 0) {
            m_flags[m_lastFlags++] = m_flagByte;
            m_flagByte = 0;
            m_flagBit = 1;
        }
        if ((m_lastLit & 0xFFF) == 0 && m_level > 2 && MatchesPayOff(blockInput))
            return true;
        return EndOfBlock();
    }

    // Ends the block. input points at the block's bytes when they are all
    // still in the window, else it is null and the block cannot be stored.
    // Returns the stream's compressed length in bytes so far.
    std::uint64_t FlushBlock(const std::uint8_t* input, std::uint32_t inputLength, bool final);

    // Distance code of a distance - 1 (below 32,768).
    unsigned DistanceCode(unsigned dist) const
    {
        return dist < 256 ? m_distanceCode[dist] : m_distanceCode[256 + (dist >> 7)];
    }

private:
    struct Tree {
        std::uint16_t freq[deflate_format::kHeapSize];   // nodes: leaves, then internal nodes
        std::uint16_t parent[deflate_format::kHeapSize];
        std::uint16_t len[deflate_format::kHeapSize];
        std::uint16_t code[deflate_format::kFixedLiteralCodes]; // bit-reversed, to send low bit first
    };
    struct TreeDesc {
        Tree* tree;
        const Tree* fixed;             // null for the code-length tree
        const std::uint8_t* extraBits;
        int extraBase;                 // first code with extra bits
        int elems;                     // number of codes
        int maxLength;
        int maxCode;                   // largest code in use in the block
    };

    bool EndOfBlock() const
    {
        return m_lastLit == deflate_format::kSymbolBufferSize - 1 || m_lastDist == deflate_format::kDistanceBufferSize;
    }
    bool MatchesPayOff(std::int64_t blockInput) const;
    void BuildTables();
    void InitBlock();
    void BuildTree(TreeDesc& desc);
    void HeapDown(const Tree& tree, int k);
    bool Smaller(const Tree& tree, int n, int m) const
    {
        return tree.freq[n] < tree.freq[m] || (tree.freq[n] == tree.freq[m] && m_depth[n] <= m_depth[m]);
    }
    void GenBitLengths(TreeDesc& desc);
    void GenCodes(Tree& tree, int maxCode);
    void ScanTree(const Tree& tree, int maxCode);
    void SendTree(const Tree& tree, int maxCode);
    int BuildBitLengthTree();
    void SendAllTrees(int lcodes, int dcodes, int blcodes);
    void CompressBlock(const Tree& literals, const Tree& distances);
    void SendCode(int code, const Tree& tree) { m_bits.SendBits(tree.code[code], tree.len[code]); }

    DeflateBitWriter& m_bits;
    const char** m_errorText;
    int m_level = 0;
    bool m_tablesBuilt = false;

    Tree m_literalTree{};
    Tree m_distanceTree{};
    Tree m_bitLengthTree{};
    Tree m_fixedLiteralTree{};
    Tree m_fixedDistanceTree{};
    TreeDesc m_literalDesc;
    TreeDesc m_distanceDesc;
    TreeDesc m_bitLengthDesc;

    std::uint16_t m_blCount[deflate_format::kMaxBits + 1] = {};
    int m_heap[deflate_format::kHeapSize] = {};
    int m_heapLen = 0;
    int m_heapMax = 0;
    std::uint8_t m_depth[deflate_format::kHeapSize] = {};

    std::uint8_t m_lengthCode[256] = {};   // per match length - 3
    std::uint8_t m_distanceCode[512] = {}; // per distance - 1, see DistanceCode
    int m_baseLength[deflate_format::kLengthCodes] = {};
    int m_baseDistance[deflate_format::kDistanceCodes] = {};

    std::uint8_t m_symbols[deflate_format::kSymbolBufferSize] = {};
    std::uint16_t m_distances[deflate_format::kDistanceBufferSize] = {};
    std::uint8_t m_flags[deflate_format::kFlagBufferSize] = {};
    unsigned m_lastLit = 0;
    unsigned m_lastDist = 0;
    unsigned m_lastFlags = 0;
    std::uint8_t m_flagByte = 0;
    std::uint8_t m_flagBit = 1;

    std::int64_t m_optLen = 0;      // dynamic coding of the block, in bits
    std::int64_t m_staticLen = 0;   // fixed coding of the block, in bits
    std::uint64_t m_compressedLen = 0; // the stream so far, in bits
};
