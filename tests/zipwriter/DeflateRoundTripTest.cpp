// Every stream the compressor makes must inflate, with an independent
// decoder, to exactly its input, and be as long as the length it reports.
#include "tests/zipwriter/DeflateTestSupport.h"
#include "tests/zipwriter/SampleData.h"

#include "zip/DeflateBitWriter.h"
#include "zip/DeflateBlockCoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <string>

using namespace deflate_test;

namespace {

// Compresses the input, then expects no error text, a reported length equal to the bytes actually
// written, and a zlib inflation that gives back the input. The size is asserted before the
// contents so that a mismatch reports two lengths. The contents are compared with EXPECT_TRUE,
// which keeps large strings out of the failure message.
void ExpectRoundTrip(const std::string& input)
{
    const Compressed out = Compress(input);
    EXPECT_EQ(out.error, nullptr) << out.error;
    EXPECT_EQ(out.returned, out.stream.size());
    std::string inflated;
    ASSERT_TRUE(ZlibInflateRaw(out.stream, inflated));
    ASSERT_EQ(inflated.size(), input.size());
    EXPECT_TRUE(inflated == input);
}

std::string Mixed()
{
    // Changes of character inside one stream: text, noise, a long run, text.
    return sample_data::DocumentXml(70000, 11) + sample_data::RandomBytes(40000, 12) + std::string(70000, 'z') +
           sample_data::StylesXml(30000, 13);
}

} // namespace

TEST(DeflateRoundTrip, VariedInputs)
{
    // Each input is built through a std::function only when its own case runs, so the 20 MB and 1
    // MB inputs exist one at a time.
    const struct {
        const char* name;
        std::function<std::string()> make;
    } cases[] = {
        {"XML 1 KB", [] { return sample_data::DocumentXml(1000); }},
        {"XML 100 KB", [] { return sample_data::DocumentXml(100'000); }},
        {"XML 1 MB", [] { return sample_data::DocumentXml(1'000'000); }},
        {"XML 20 MB", [] { return sample_data::DocumentXml(20'000'000); }},
        {"styles 50 KB", [] { return sample_data::StylesXml(50'000); }},
        {"bitmap picture", [] { return sample_data::BitmapImage(400, 300); }},
        {"random 1 MB", [] { return sample_data::RandomBytes(1'000'000); }},
        {"run of 258", [] { return std::string(258, 'a'); }},
        {"run of 259", [] { return std::string(259, 'a'); }},
        {"run of 65,536", [] { return std::string(65536, '\xFF'); }},
        {"run of 300,000", [] { return std::string(300'000, 'q'); }},
        {"mixed", Mixed},
        {"two-byte cycle", [] {
             // Characters alternate 'y', 'x', 'y', … because i & 1 is 0 for even i. This gives
             // 200,000 bytes that match at distance 2 throughout.
             std::string s;
             for (int i = 0; i < 200'000; i++)
                 s += (i & 1) ? 'x' : 'y';
             return s;
         }},
    };
    for (const auto& c : cases) {
        // The trace puts the case name on every failure raised inside ExpectRoundTrip.
        SCOPED_TRACE(c.name);
        ExpectRoundTrip(c.make());
    }
}

TEST(DeflateRoundTrip, SearchShortcutsFindWhatThePlainChainWalkFinds)
{
    // Searches may skip chain links that cannot give a longer match; the
    // output must be that of walking every link.
    std::string tags;
    // Both strings take one pick per byte of the same noise. For example, byte 0x0D picks piece 13
    // % 8 = 5 ("world ") for tags and letter 13 & 1 = 1 ('b') for ab.
    std::string ab;
    const std::string noise = sample_data::RandomBytes(400'000, 71);
    static const char* const kPieces[] = {"<w:r>", "<w:t>", "</w:t>", "</w:r>", "hello ", "world ", "x", "y"};
    for (std::size_t i = 0; i < 120'000; i++) {
        tags += kPieces[static_cast<unsigned char>(noise[i]) % 8];
        ab += "ab"[static_cast<unsigned char>(noise[i]) & 1];
    }
    const struct {
        const char* name;
        std::string input;
    } cases[] = {
        {"XML 3 MB", sample_data::DocumentXml(3'000'000, 72)},
        {"styles", sample_data::StylesXml(300'000, 73)},
        {"bitmap picture", sample_data::BitmapImage(500, 400, 74)},
        {"shuffled tags", tags},
        {"two letters", ab},
        {"mixed", Mixed()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second argument to Compress selects the plain chain walk. The test therefore
        // requires identical streams and identical reported lengths, not just two streams that
        // both inflate.
        const Compressed fast = Compress(c.input);
        const Compressed plain = Compress(c.input, true);
        EXPECT_EQ(fast.returned, plain.returned);
        EXPECT_TRUE(fast.stream == plain.stream);
    }
}

TEST(DeflateRoundTrip, EverySizeUpToAFewHundredBytes)
{
    const std::string text = sample_data::DocumentXml(2000, 21);
    const std::string noise = sample_data::RandomBytes(400, 22);
    // Size 0 covers the empty input. Each size is tried on text, on noise and on a run of one byte
    // value.
    for (std::size_t size = 0; size <= 400; size++) {
        SCOPED_TRACE(size);
        ExpectRoundTrip(text.substr(0, size));
        ExpectRoundTrip(noise.substr(0, size));
        ExpectRoundTrip(std::string(size, '\x07'));
    }
}

TEST(DeflateRoundTrip, InputsEndingAnywhereNearTheWindowEnd)
{
    // The last bytes land within a match's reach of the 64 KiB window's end.
    const std::string text = sample_data::DocumentXml(70000, 31);
    // Sizes run from 65,236 to 65,556 in steps of 7, crossing 65,536.
    for (std::size_t size = 65536 - 300; size <= 65536 + 20; size += 7) {
        SCOPED_TRACE(size);
        ExpectRoundTrip(text.substr(0, size));
    }
    const std::string longer = sample_data::DocumentXml(200000, 32);
    // The 98,304 here is one and a half times 65,536. Sizes run from 98,004 to 98,324 in steps of
    // 11.
    for (std::size_t size = 98304 - 300; size <= 98304 + 20; size += 11) {
        SCOPED_TRACE(size);
        ExpectRoundTrip(longer.substr(0, size));
    }
}

namespace {

// Depth of an optimal Huffman tree without a length limit.
int UnlimitedDepth(const std::vector<long>& freqs)
{
    using Node = std::pair<long, int>; // frequency, depth
    // A min-heap of (frequency, depth) pairs: each merge of the two smallest nodes gives a node
    // one deeper than the deeper of the two, so the root's depth is the longest code. For example,
    // {1, 1, 2} merges to (2, 1), then to (4, 2), giving depth 2.
    std::priority_queue<Node, std::vector<Node>, std::greater<>> heap;
    for (long f : freqs)
        if (f > 0)
            heap.push({f, 0});
    // With zero or one used symbol there is nothing to merge, and the result is 1 because a single
    // code still takes one bit.
    if (heap.size() < 2)
        return 1;
    while (heap.size() > 1) {
        const Node a = heap.top();
        heap.pop();
        const Node b = heap.top();
        heap.pop();
        heap.push({a.first + b.first, std::max(a.second, b.second) + 1});
    }
    return heap.top().second;
}

struct Sink {
    std::string bytes;
};

// Matches the flush callback handed to DeflateBitWriter::Setup. It appends the *pending bytes from
// buffer and sets *pending to 0, as Flush in the support file does.
void CollectFlush(void* owner, const std::uint8_t* buffer, unsigned* pending)
{
    static_cast<Sink*>(owner)->bytes.append(reinterpret_cast<const char*>(buffer), *pending);
    *pending = 0;
}

} // namespace

TEST(DeflateRoundTrip, SkewedFrequenciesKeepCodesWithinTheirLimits)
{
    // Blocks of literals with steep frequency curves need Huffman codes
    // longer than deflate allows (15 bits, 7 for the code-length code); the
    // lengths must be cut down to a code that is still complete.
    bool literalLimitHit = false;
    for (int seed = 1; seed <= 300; seed++) {
        SCOPED_TRACE(seed);
        std::vector<long> freqs(256, 0);
        std::string literals;
        // A per-seed xorshift generator with a final multiply makes every seed's literals
        // reproducible.
        std::uint64_t r = static_cast<std::uint64_t>(seed) * 0x9E3779B97F4A7C15ull;
        auto next = [&] {
            r ^= r >> 12, r ^= r << 25, r ^= r >> 27;
            return (r * 0x2545F4914F6CDD1Dull) >> 11;
        };
        // From 10 to 249 symbol draws; with a growth factor between 1.2 and 1.799, counts rise
        // steeply.
        const unsigned symbols = 10 + static_cast<unsigned>(next() % 240);
        double f = 1;
        const double growth = 1.2 + static_cast<double>(next() % 600) / 1000.0;
        // Each drawn symbol gets f literals, and f grows geometrically; the count is truncated and
        // clamped so the total never exceeds 30,000. With growth 1.5 the counts run 1, 1, 2, 3, 5
        // and so on. A symbol drawn twice adds both counts to its frequency.
        for (unsigned s = 0; s < symbols && literals.size() < 30000; s++) {
            const auto count = static_cast<long>(std::min(f, 30000.0 - static_cast<double>(literals.size())));
            const unsigned symbol = static_cast<unsigned>(next() % 256);
            freqs[symbol] += count;
            literals.append(static_cast<std::size_t>(count), static_cast<char>(symbol));
            f *= growth;
        }
        std::vector<long> withEnd = freqs;
        // Records whether at least one seed's frequencies, end-of-block included, would need a
        // code longer than 15 bits without the limit.
        withEnd.push_back(1); // the end-of-block code
        literalLimitHit |= UnlimitedDepth(withEnd) > 15;

        // Drive the block coder directly: the literals, in shuffled order.
        for (std::size_t i = literals.size(); i > 1; i--)
            std::swap(literals[i - 1], literals[next() % i]);
        // The bit writer flushes into sink through a 16 KiB buffer. The block coder reports into
        // the same error pointer, so either one's failure shows up in the check below.
        Sink sink;
        std::uint8_t buffer[16384];
        const char* error = nullptr;
        DeflateBitWriter bits;
        bits.Setup(&sink, CollectFlush, buffer, sizeof buffer, &error);
        auto coder = std::make_unique<DeflateBlockCoder>(bits, &error);
        coder->Init(8);
        for (char c : literals)
            coder->Tally(0, static_cast<unsigned char>(c), 0);
        // The returned count must equal the bytes collected in sink, and the stream must pass both
        // zlib and the test decoder.
        const std::uint64_t returned = coder->FlushBlock(nullptr, static_cast<std::uint32_t>(literals.size()), true);

        EXPECT_EQ(error, nullptr);
        EXPECT_EQ(returned, sink.bytes.size());
        std::string inflated;
        ASSERT_TRUE(ZlibInflateRaw(sink.bytes, inflated));
        EXPECT_TRUE(inflated == literals);
        const Decoded decoded = Decode(sink.bytes);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        // Only dynamic blocks (type 2) carry transmitted trees whose code lengths the compressor
        // chose.
        for (const Block& block : decoded.blocks) {
            if (block.type != 2)
                continue;
            EXPECT_LE(block.maxCodeLength, 15);
            EXPECT_LE(block.maxCodeLengthCode, 7);
        }
    }
    EXPECT_TRUE(literalLimitHit); // the sweep did need the limit

    bool codeLengthLimitHit = false;
    // The trees of a picture's blocks need the code-length code's limit.
    const Compressed picture = Compress(sample_data::BitmapImage(400, 300));
    const Decoded decoded = Decode(picture.stream);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(picture.error, nullptr);
    for (const Block& block : decoded.blocks) {
        if (block.type != 2)
            continue;
        EXPECT_LE(block.maxCodeLength, 15);
        EXPECT_LE(block.maxCodeLengthCode, 7);
        // The decoder's per-block tally of code-length symbols serves as frequencies. An unlimited
        // tree deeper than 7 shows that this picture really needs the code-length code's limit.
        std::vector<long> cl(block.codeLengthSymbols.begin(), block.codeLengthSymbols.end());
        codeLengthLimitHit |= UnlimitedDepth(cl) > 7;
    }
    EXPECT_TRUE(codeLengthLimitHit);
}
