#include "zip/DeflateBlockCoder.h"

#include <algorithm>
#include <iterator>

using namespace deflate_format;

DeflateBlockCoder::DeflateBlockCoder(DeflateBitWriter& bits, const char** errorText)
    : m_bits(bits), m_errorText(errorText),
      m_literalDesc{&m_literalTree, &m_fixedLiteralTree, kLengthExtraBits, kLiterals + 1, kLiteralCodes, kMaxBits, 0},
      m_distanceDesc{&m_distanceTree, &m_fixedDistanceTree, kDistanceExtraBits, 0, kDistanceCodes, kMaxBits, 0},
      m_bitLengthDesc{&m_bitLengthTree, nullptr, kBitLengthExtraBits, 0, kBitLengthCodes, kMaxBitLengthBits, 0}
{
}

void DeflateBlockCoder::Init(int level)
{
    m_level = level;
    m_compressedLen = 0;
    if (!m_tablesBuilt) {
        BuildTables();
        m_tablesBuilt = true;
    }
    // A fresh stream always starts with an empty block, also when the state
    // is reused after an earlier stream.
    InitBlock();
}

void DeflateBlockCoder::BuildTables()
{
    // Length code per length - 3, and the first length - 3 of every code.
    int length = 0;
    int code;
    for (code = 0; code < kLengthCodes - 1; code++) {
        m_baseLength[code] = length;
        for (int n = 0; n < (1 << kLengthExtraBits[code]); n++)
            m_lengthCode[length++] = static_cast<std::uint8_t>(code);
    }
    if (length != 256)
        *m_errorText = "ct_init: length != 256";
    // Length 258 could be sent as code 284 with extra bits 31, but has a code
    // of its own: overwrite its entry.
    m_lengthCode[255] = static_cast<std::uint8_t>(code);

    // Distance codes: the first 256 distances directly, the rest by distance / 128.
    int dist = 0;
    for (code = 0; code < 16; code++) {
        m_baseDistance[code] = dist;
        for (int n = 0; n < (1 << kDistanceExtraBits[code]); n++)
            m_distanceCode[dist++] = static_cast<std::uint8_t>(code);
    }
    if (dist != 256)
        *m_errorText = "ct_init: dist != 256";
    dist >>= 7;
    for (; code < kDistanceCodes; code++) {
        m_baseDistance[code] = dist << 7;
        for (int n = 0; n < (1 << (kDistanceExtraBits[code] - 7)); n++)
            m_distanceCode[256 + dist++] = static_cast<std::uint8_t>(code);
    }
    if (dist != 256)
        *m_errorText = "ct_init: 256+dist != 512";

    // The fixed literal/length code of RFC 1951 section 3.2.6.
    std::fill(std::begin(m_blCount), std::end(m_blCount), 0);
    int n = 0;
    while (n <= 143) m_fixedLiteralTree.len[n++] = 8, m_blCount[8]++;
    while (n <= 255) m_fixedLiteralTree.len[n++] = 9, m_blCount[9]++;
    while (n <= 279) m_fixedLiteralTree.len[n++] = 7, m_blCount[7]++;
    while (n <= 287) m_fixedLiteralTree.len[n++] = 8, m_blCount[8]++;
    GenCodes(m_fixedLiteralTree, kFixedLiteralCodes - 1);

    // The fixed distance code: 5 bits each (it does not fill its code space).
    for (n = 0; n < kDistanceCodes; n++) {
        m_fixedDistanceTree.len[n] = 5;
        m_fixedDistanceTree.code[n] = static_cast<std::uint16_t>(ReverseBits(static_cast<unsigned>(n), 5));
    }
}

void DeflateBlockCoder::InitBlock()
{
    std::fill_n(m_literalTree.freq, kLiteralCodes, 0);
    std::fill_n(m_distanceTree.freq, kDistanceCodes, 0);
    std::fill_n(m_bitLengthTree.freq, kBitLengthCodes, 0);
    m_literalTree.freq[kEndOfBlock] = 1;
    m_optLen = 0;
    m_staticLen = 0;
    m_lastLit = 0;
    m_lastDist = 0;
    m_lastFlags = 0;
    m_flagByte = 0;
    m_flagBit = 1;
}

// Every 4,096 symbols: end the block early when its matches are few and a
// rough coded size is already below half its input, so that the trees of a
// compressible stretch are not diluted by what follows.
bool DeflateBlockCoder::MatchesPayOff(std::int64_t blockInput) const
{
    std::uint64_t outLength = std::uint64_t{m_lastLit} * 8;
    for (int code = 0; code < kDistanceCodes; code++)
        outLength += std::uint64_t{m_distanceTree.freq[code]} * (5 + kDistanceExtraBits[code]);
    outLength >>= 3;
    return m_lastDist < m_lastLit / 2 && static_cast<std::int64_t>(outLength) < blockInput / 2;
}

// Sifts the node at place k down the min-heap. Equal frequencies put the
// shallower subtree first, which keeps the trees flat.
void DeflateBlockCoder::HeapDown(const Tree& tree, int k)
{
    const int v = m_heap[k];
    int j = k << 1;
    while (j <= m_heapLen) {
        if (j < m_heapLen && Smaller(tree, m_heap[j + 1], m_heap[j]))
            j++;
        if (Smaller(tree, v, m_heap[j]))
            break;
        m_heap[k] = m_heap[j];
        k = j;
        j <<= 1;
    }
    m_heap[k] = v;
}

void DeflateBlockCoder::BuildTree(TreeDesc& desc)
{
    Tree& tree = *desc.tree;
    const Tree* fixed = desc.fixed;
    const int elems = desc.elems;
    int maxCode = -1;

    // Leaves with a frequency go into the heap in code order.
    m_heapLen = 0;
    m_heapMax = kHeapSize;
    for (int n = 0; n < elems; n++) {
        if (tree.freq[n] != 0) {
            m_heap[++m_heapLen] = maxCode = n;
            m_depth[n] = 0;
        } else {
            tree.len[n] = 0;
        }
    }

    // Deflate cannot send a code of a single symbol: pad to two leaves with
    // frequency 1. Their cost is taken out of the estimates again, since
    // they are never sent.
    while (m_heapLen < 2) {
        const int node = m_heap[++m_heapLen] = (maxCode < 2 ? ++maxCode : 0);
        tree.freq[node] = 1;
        m_depth[node] = 0;
        m_optLen--;
        if (fixed)
            m_staticLen -= fixed->len[node];
    }
    desc.maxCode = maxCode;

    for (int n = m_heapLen / 2; n >= 1; n--)
        HeapDown(tree, n);

    // Join the two least frequent nodes until one is left. Each joined pair
    // goes to the top end of the heap array, so that the array ends up
    // holding every node sorted by frequency, the root lowest.
    int node = elems;
    do {
        const int n = m_heap[1];
        m_heap[1] = m_heap[m_heapLen--];
        HeapDown(tree, 1);
        const int m = m_heap[1];

        m_heap[--m_heapMax] = n;
        m_heap[--m_heapMax] = m;

        tree.freq[node] = static_cast<std::uint16_t>(tree.freq[n] + tree.freq[m]);
        m_depth[node] = static_cast<std::uint8_t>(std::max(m_depth[n], m_depth[m]) + 1);
        tree.parent[n] = tree.parent[m] = static_cast<std::uint16_t>(node);

        m_heap[1] = node++;
        HeapDown(tree, 1);
    } while (m_heapLen >= 2);
    m_heap[--m_heapMax] = m_heap[1];

    GenBitLengths(desc);
    GenCodes(tree, maxCode);
}

// Turns the tree into code lengths, cut to the alphabet's maximum, and adds
// the block's costs in both codings. Lengths cut at the maximum leave the
// code over-subscribed; the length counts are then rebalanced and the leaves
// given their lengths again, the least frequent the longest.
void DeflateBlockCoder::GenBitLengths(TreeDesc& desc)
{
    Tree& tree = *desc.tree;
    const Tree* fixed = desc.fixed;
    const int maxCode = desc.maxCode;
    const int maxLength = desc.maxLength;
    int overflow = 0;

    std::fill(std::begin(m_blCount), std::end(m_blCount), 0);

    // Walk down from the root: every node is one longer than its parent.
    tree.len[m_heap[m_heapMax]] = 0;
    int h;
    for (h = m_heapMax + 1; h < kHeapSize; h++) {
        const int n = m_heap[h];
        int bits = tree.len[tree.parent[n]] + 1;
        if (bits > maxLength) {
            bits = maxLength;
            overflow++;
        }
        tree.len[n] = static_cast<std::uint16_t>(bits);
        if (n > maxCode)
            continue; // an internal node
        m_blCount[bits]++;
        const int xbits = n >= desc.extraBase ? desc.extraBits[n - desc.extraBase] : 0;
        const std::int64_t f = tree.freq[n];
        m_optLen += f * (bits + xbits);
        if (fixed)
            m_staticLen += f * (fixed->len[n] + xbits);
    }
    if (overflow == 0)
        return;

    // Move a leaf from the deepest level below the maximum down one level,
    // making room for two there, one of them from the overflow.
    do {
        int bits = maxLength - 1;
        while (m_blCount[bits] == 0)
            bits--;
        m_blCount[bits]--;
        m_blCount[bits + 1] += 2;
        m_blCount[maxLength]--;
        overflow -= 2;
    } while (overflow > 0);

    // Hand the lengths out again, longest first, from the least frequent leaf.
    for (int bits = maxLength; bits != 0; bits--) {
        int n = m_blCount[bits];
        while (n != 0) {
            const int m = m_heap[--h];
            if (m > maxCode)
                continue;
            if (tree.len[m] != bits) {
                m_optLen += (static_cast<std::int64_t>(bits) - tree.len[m]) * tree.freq[m];
                tree.len[m] = static_cast<std::uint16_t>(bits);
            }
            n--;
        }
    }
}

// Canonical codes from the length counts (RFC 1951 section 3.2.2).
void DeflateBlockCoder::GenCodes(Tree& tree, int maxCode)
{
    unsigned nextCode[kMaxBits + 1];
    unsigned code = 0;
    for (int bits = 1; bits <= kMaxBits; bits++)
        nextCode[bits] = code = (code + m_blCount[bits - 1]) << 1;
    if (code + m_blCount[kMaxBits] - 1 != (1u << kMaxBits) - 1)
        *m_errorText = "inconsistent bit counts";

    for (int n = 0; n <= maxCode; n++) {
        const int len = tree.len[n];
        if (len == 0)
            continue;
        tree.code[n] = static_cast<std::uint16_t>(ReverseBits(nextCode[len]++, len));
    }
}

namespace {

// Splits a tree's code lengths into the runs that the code-length code sends:
// a run of one length becomes repeat codes, runs of zeros the two zero-run
// codes. Calls visit(length, previous run's length, run size) per run, so that
// counting and sending walk the lengths exactly alike.
template <class Visit>
void ForEachLengthRun(const std::uint16_t* len, int maxCode, Visit visit)
{
    int prevLen = -1;
    int nextLen = len[0];
    int count = 0;
    int maxCount = 7;
    int minCount = 4;
    if (nextLen == 0)
        maxCount = 138, minCount = 3;

    for (int n = 0; n <= maxCode; n++) {
        const int curLen = nextLen;
        nextLen = n < maxCode ? len[n + 1] : -1; // past the last: differs from every length
        if (++count < maxCount && curLen == nextLen)
            continue;
        visit(curLen, prevLen, count, minCount);
        count = 0;
        prevLen = curLen;
        if (nextLen == 0)
            maxCount = 138, minCount = 3;
        else if (curLen == nextLen)
            maxCount = 6, minCount = 3;
        else
            maxCount = 7, minCount = 4;
    }
}

} // namespace

// Counts the code-length symbols that SendTree will send for a tree.
void DeflateBlockCoder::ScanTree(const Tree& tree, int maxCode)
{
    ForEachLengthRun(tree.len, maxCode, [this](int curLen, int prevLen, int count, int minCount) {
        if (count < minCount)
            m_bitLengthTree.freq[curLen] = static_cast<std::uint16_t>(m_bitLengthTree.freq[curLen] + count);
        else if (curLen != 0) {
            if (curLen != prevLen)
                m_bitLengthTree.freq[curLen]++;
            m_bitLengthTree.freq[kRepeat3To6]++;
        } else if (count <= 10)
            m_bitLengthTree.freq[kZeros3To10]++;
        else
            m_bitLengthTree.freq[kZeros11To138]++;
    });
}

void DeflateBlockCoder::SendTree(const Tree& tree, int maxCode)
{
    ForEachLengthRun(tree.len, maxCode, [this](int curLen, int prevLen, int count, int minCount) {
        if (count < minCount) {
            do
                SendCode(curLen, m_bitLengthTree);
            while (--count != 0);
        } else if (curLen != 0) {
            if (curLen != prevLen) {
                SendCode(curLen, m_bitLengthTree);
                count--;
            }
            if (count < 3 || count > 6)
                *m_errorText = " 3_6?";
            SendCode(kRepeat3To6, m_bitLengthTree);
            m_bits.SendBits(static_cast<unsigned>(count - 3), 2);
        } else if (count <= 10) {
            SendCode(kZeros3To10, m_bitLengthTree);
            m_bits.SendBits(static_cast<unsigned>(count - 3), 3);
        } else {
            SendCode(kZeros11To138, m_bitLengthTree);
            m_bits.SendBits(static_cast<unsigned>(count - 11), 7);
        }
    });
}

// Builds the code-length code and returns the last place, in the header's
// order, whose code-length code is in use (at least 3: four are always sent).
int DeflateBlockCoder::BuildBitLengthTree()
{
    ScanTree(m_literalTree, m_literalDesc.maxCode);
    ScanTree(m_distanceTree, m_distanceDesc.maxCode);
    BuildTree(m_bitLengthDesc);

    int maxIndex;
    for (maxIndex = kBitLengthCodes - 1; maxIndex >= 3; maxIndex--) {
        if (m_bitLengthTree.len[kBitLengthOrder[maxIndex]] != 0)
            break;
    }
    // HLIT, HDIST, HCLEN, and 3 bits per code-length code length.
    m_optLen += 3 * (maxIndex + 1) + 5 + 5 + 4;
    return maxIndex;
}

void DeflateBlockCoder::SendAllTrees(int lcodes, int dcodes, int blcodes)
{
    if (lcodes < 257 || dcodes < 1 || blcodes < 4)
        *m_errorText = "not enough codes";
    if (lcodes > kLiteralCodes || dcodes > kDistanceCodes || blcodes > kBitLengthCodes)
        *m_errorText = "too many codes";
    m_bits.SendBits(static_cast<unsigned>(lcodes - 257), 5);
    m_bits.SendBits(static_cast<unsigned>(dcodes - 1), 5);
    m_bits.SendBits(static_cast<unsigned>(blcodes - 4), 4);
    for (int rank = 0; rank < blcodes; rank++)
        m_bits.SendBits(m_bitLengthTree.len[kBitLengthOrder[rank]], 3);
    SendTree(m_literalTree, lcodes - 1);
    SendTree(m_distanceTree, dcodes - 1);
}

void DeflateBlockCoder::CompressBlock(const Tree& literals, const Tree& distances)
{
    unsigned lx = 0;
    unsigned dx = 0;
    unsigned fx = 0;
    unsigned flag = 0;
    for (; lx < m_lastLit; lx++, flag >>= 1) {
        if ((lx & 7) == 0)
            flag = m_flags[fx++];
        const unsigned lc = m_symbols[lx];
        if ((flag & 1) == 0) {
            m_bits.PutBits(literals.code[lc], literals.len[lc]);
            continue;
        }
        // A match: length code and its extra bits, then distance code and its extra bits.
        unsigned code = m_lengthCode[lc];
        std::uint64_t field = literals.code[code + kLiterals + 1];
        unsigned fieldLength = literals.len[code + kLiterals + 1];
        if (kLengthExtraBits[code]) { // length 258 has a code of its own and no extra bits
            field |= std::uint64_t(lc - static_cast<unsigned>(m_baseLength[code])) << fieldLength;
            fieldLength += kLengthExtraBits[code];
        }
        m_bits.PutBits(field, fieldLength);

        const unsigned dist = m_distances[dx++];
        code = DistanceCode(dist);
        if (code >= kDistanceCodes) {
            *m_errorText = "bad d_code";
            continue;
        }
        field = distances.code[code];
        fieldLength = distances.len[code];
        field |= std::uint64_t(dist - static_cast<unsigned>(m_baseDistance[code])) << fieldLength;
        fieldLength += kDistanceExtraBits[code];
        m_bits.PutBits(field, fieldLength);
    }
    SendCode(kEndOfBlock, literals);
}

std::uint64_t DeflateBlockCoder::FlushBlock(const std::uint8_t* input, std::uint32_t inputLength, bool final)
{
    m_flags[m_lastFlags] = m_flagByte; // the flag byte being built

    BuildTree(m_literalDesc);
    BuildTree(m_distanceDesc);
    const int maxIndex = BuildBitLengthTree();

    // Whole bytes of each coding, the 3-bit block header included.
    const std::uint64_t dynamicBytes = (static_cast<std::uint64_t>(m_optLen) + 3 + 7) >> 3;
    const std::uint64_t fixedBytes = (static_cast<std::uint64_t>(m_staticLen) + 3 + 7) >> 3;
    const std::uint64_t bestBytes = std::min(dynamicBytes, fixedBytes);

    const unsigned finalBit = final ? 1 : 0;
    if (input && std::uint64_t{inputLength} + 4 <= bestBytes && inputLength <= 0xFFFF) {
        // Stored: LEN and NLEN after the byte boundary, then the bytes as they are.
        m_bits.SendBits((kStoredBlock << 1) + finalBit, 3);
        m_compressedLen = (m_compressedLen + 3 + 7) & ~std::uint64_t{7};
        m_compressedLen += (std::uint64_t{inputLength} + 4) << 3;
        m_bits.CopyBlock(input, inputLength);
    } else if (fixedBytes == bestBytes) {
        m_bits.SendBits((kFixedBlock << 1) + finalBit, 3);
        CompressBlock(m_fixedLiteralTree, m_fixedDistanceTree);
        m_compressedLen += 3 + static_cast<std::uint64_t>(m_staticLen);
    } else {
        m_bits.SendBits((kDynamicBlock << 1) + finalBit, 3);
        SendAllTrees(m_literalDesc.maxCode + 1, m_distanceDesc.maxCode + 1, maxIndex + 1);
        CompressBlock(m_literalTree, m_distanceTree);
        m_compressedLen += 3 + static_cast<std::uint64_t>(m_optLen);
    }
    if (m_compressedLen != m_bits.BitsSent())
        *m_errorText = "bad compressed size";

    InitBlock();
    if (final) {
        m_bits.FlushBits();
        m_compressedLen += 7; // the padding of the last byte
    }
    return m_compressedLen >> 3;
}
