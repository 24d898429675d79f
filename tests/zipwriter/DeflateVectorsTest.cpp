// The compressor's exact output on small inputs, and the matching rules that
// decide it, read back symbol by symbol.
#include "tests/zipwriter/DeflateTestSupport.h"
#include "tests/zipwriter/SampleData.h"

#include <gtest/gtest.h>

#include <string>

using namespace deflate_test;

namespace {

std::string Bytes(std::initializer_list<unsigned> values)
{
    std::string s;
    for (unsigned v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

std::string Hex(const std::string& s)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
        out += ' ';
    }
    return out;
}

// The token that produces output byte at, or null.
const Token* TokenAt(const Decoded& decoded, std::size_t at)
{
    std::size_t pos = 0;
    for (const Block& block : decoded.blocks) {
        if (block.type == 0) {
            pos += block.storedLength;
            continue;
        }
        for (const Token& token : block.tokens) {
            const std::size_t length = token.isMatch ? token.length : 1;
            if (at < pos + length)
                return at == pos ? &token : nullptr;
            pos += length;
        }
    }
    return nullptr;
}

} // namespace

TEST(DeflateVectors, SmallInputsGiveTheKnownStreams)
{
    const struct {
        const char* input;
        std::string expected;
    } cases[] = {
        {"", Bytes({0x03, 0x00})},
        {"a", Bytes({0x4B, 0x04, 0x00})},
        {"abc", Bytes({0x4B, 0x4C, 0x4A, 0x06, 0x00})},
        {"hello hello hello hello", Bytes({0xCB, 0x48, 0xCD, 0xC9, 0xC9, 0x57, 0xC8, 0x40, 0x27, 0x01})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("input \"") + c.input + "\"");
        const Compressed out = Compress(c.input);
        EXPECT_EQ(Hex(out.stream), Hex(c.expected));
        EXPECT_EQ(out.returned, c.expected.size());
        EXPECT_EQ(out.error, nullptr);
    }
}

TEST(DeflateVectors, RepeatedWordIsSevenLiteralsAndOneMatch)
{
    // The second 'h' stays a literal: the string at window offset 0 is never
    // matched, so the first match starts one byte later.
    const Decoded decoded = Decode(Compress("hello hello hello hello").stream);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    ASSERT_EQ(decoded.blocks.size(), 1u);
    EXPECT_EQ(decoded.blocks[0].type, 1);
    const auto& tokens = decoded.blocks[0].tokens;
    ASSERT_EQ(tokens.size(), 8u);
    for (int i = 0; i < 7; i++)
        EXPECT_FALSE(tokens[static_cast<std::size_t>(i)].isMatch) << i;
    EXPECT_TRUE(tokens[7].isMatch);
    EXPECT_EQ(tokens[7].length, 16u);
    EXPECT_EQ(tokens[7].distance, 6u);
}

TEST(DeflateVectors, MarksTheLevelInTheFlagsAndRefusesUnknownLevels)
{
    const struct {
        int level;
        std::uint16_t flags;
        const char* error;
    } cases[] = {
        {8, 2, nullptr},            // the writer's level: bit 1, maximum compression
        {2, 4, nullptr},            // bit 2 marks the fastest levels
        {5, 0, nullptr},
        {9, 2, "bad pack level"},
        {0, 4, "bad pack level"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const Compressed out = Compress("abc abc abc", false, c.level);
        EXPECT_EQ(out.flags, c.flags);
        if (c.error)
            EXPECT_STREQ(out.error, c.error);
        else
            EXPECT_EQ(out.error, nullptr);
        std::string inflated;
        EXPECT_TRUE(ZlibInflateRaw(out.stream, inflated));
        EXPECT_EQ(inflated, "abc abc abc");
    }
}

TEST(DeflateVectors, IncompressibleInputIsOneFinalStoredBlock)
{
    const std::string input = sample_data::RandomBytes(20000);
    const Compressed out = Compress(input);
    EXPECT_EQ(Hex(out.stream.substr(0, 5)), Hex(Bytes({0x01, 0x20, 0x4E, 0xDF, 0xB1})));
    EXPECT_EQ(out.stream.substr(5), input);
    EXPECT_EQ(out.returned, 20005u);
}

TEST(DeflateVectors, ZerosAcrossTheSlidePointStayWithinReach)
{
    const std::string input(100000, '\0');
    const Compressed out = Compress(input);
    EXPECT_EQ(out.error, nullptr);
    std::string inflated;
    ASSERT_TRUE(ZlibInflateRaw(out.stream, inflated));
    EXPECT_EQ(inflated, input);
    const Decoded decoded = Decode(out.stream);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    for (const Block& block : decoded.blocks)
        for (const Token& token : block.tokens)
            EXPECT_LE(token.distance, 32506u);
}

TEST(DeflateVectors, ThreeByteMatchOnlyUpTo4096Back)
{
    // "aQJXb" and, further on, "cQJXd": the strings share exactly QJX, and
    // the filler between them has none of these letters.
    for (const unsigned distance : {4096u, 4097u}) {
        SCOPED_TRACE(distance);
        std::string filler = sample_data::RandomBytes(distance - 5);
        for (char& c : filler)
            c = static_cast<char>('e' + static_cast<unsigned char>(c) % 10); // e..n
        const std::string input = "xyzaQJXb" + filler + "cQJXd" + "tail of the input";
        const std::size_t second = input.find("cQJX") + 1;
        ASSERT_EQ(second - input.find("aQJX") - 1, distance);

        const Decoded decoded = Decode(Compress(input).stream);
        ASSERT_TRUE(decoded.ok) << decoded.error;
        ASSERT_EQ(decoded.output, input);
        const Token* token = TokenAt(decoded, second);
        ASSERT_NE(token, nullptr);
        if (distance == 4096) {
            EXPECT_TRUE(token->isMatch);
            EXPECT_EQ(token->length, 3u);
            EXPECT_EQ(token->distance, 4096u);
        } else {
            EXPECT_FALSE(token->isMatch);
        }
    }
}

TEST(DeflateVectors, BlockIsStoredOnlyWhileItsInputIsInTheWindow)
{
    // 32,800 bytes without a repeated 3-byte string (pairs of a counter that
    // never repeats a byte pair) make a first block of exactly 32,767
    // literals. Random bytes follow. The second block starts below the
    // window's middle and slides out of the window before it ends, so it
    // cannot be stored and goes out coded even though that is larger; the
    // third block lies in the window again and is stored.
    std::string input;
    for (unsigned k = 256; k < 256 + 16400; k++) {
        input.push_back(static_cast<char>(k & 0xFF));
        input.push_back(static_cast<char>(k >> 8));
    }
    input += sample_data::RandomBytes(70000, 9);
    const Compressed out = Compress(input);
    const Decoded decoded = Decode(out.stream);
    ASSERT_TRUE(decoded.ok) << decoded.error;
    EXPECT_EQ(decoded.output, input);
    ASSERT_GE(decoded.blocks.size(), 3u);
    EXPECT_EQ(decoded.blocks[0].tokens.size(), 32767u);
    EXPECT_NE(decoded.blocks[1].type, 0);
    EXPECT_EQ(decoded.blocks[2].type, 0);
}
