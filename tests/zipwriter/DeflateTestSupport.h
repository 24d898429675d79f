#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace deflate_test {

// One run of our compressor over a buffer, as the zip writer runs it.
struct Compressed {
    std::string stream;            // the bytes handed to the flush callback
    std::uint64_t returned = 0;    // the length DeflateLazy returned
    std::uint16_t flags = 0;       // the general-purpose flags after InitMatcher
    const char* error = nullptr;   // the state's error text
};
// plainChainWalk: every search walks its hash chain link by link.
Compressed Compress(std::string_view input, bool plainChainWalk = false, int level = 8);

// zlib's raw inflate (window bits -15); false when the stream is not a
// complete valid deflate stream or has bytes after its end.
bool ZlibInflateRaw(std::string_view stream, std::string& output);

// Our own reading of a deflate stream, down to its symbols, so that tests can
// see which blocks and matches the compressor chose.
struct Token {
    bool isMatch = false;
    unsigned literal = 0;
    unsigned length = 0;
    unsigned distance = 0;
};
struct Block {
    int type = 0; // 0 stored, 1 fixed, 2 dynamic
    bool final = false;
    std::vector<Token> tokens;
    unsigned storedLength = 0;
    int maxCodeLength = 0;     // longest literal/length or distance code of a dynamic block
    int maxCodeLengthCode = 0; // longest code of its code-length code
    std::vector<int> codeLengthSymbols = std::vector<int>(19); // how often each code-length symbol was sent
};
struct Decoded {
    bool ok = false;
    std::string error;
    std::string output;
    std::vector<Block> blocks;
};
Decoded Decode(std::string_view stream);

} // namespace deflate_test
