#pragma once

#include "platform/File.h"
#include "zip/BufferedOutput.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace zip {

// Canonical Huffman code of one deflate alphabet: the codes of up to ten bits
// are looked up in one step, longer ones (rare by their nature) are walked
// bit by bit.
struct HuffmanCode {
    static constexpr unsigned kFastBits = 10;
    std::uint16_t fast[1u << kFastBits]; // (symbol << 4) | code length; 0 where the code is longer or unused
    std::uint16_t count[16];             // codes of each length
    std::uint16_t symbols[288];          // symbols ordered by code

    // Builds the code from its code lengths. A complete code is required,
    // except that a code with one symbol of length 1 (or none at all) may
    // stand when `allowSingle` is set, as zlib allows for literals and
    // distances.
    bool Build(const std::uint8_t* lengths, unsigned n, bool allowSingle);

    // The symbol whose code starts the bits (first bit lowest), with its
    // length; -1 when no code matches.
    int Decode(std::uint64_t bits, unsigned& length) const;
};

// Decodes a raw deflate stream that may be damaged and goes on past the
// damage. Up to the first damage it decodes exactly as zlib does. After it,
// decoding resumes at the first bit position where either
//  - the symbol stream of the block in hand can be re-entered: decoding from
//    there with the block's own codes reaches its end-of-block symbol and a
//    convincing next block, or
//  - a new block starts convincingly: its header decodes, its symbols decode
//    cleanly up to its end and the next block's header decodes too.
// From a resumption on, the history is unknown: a back-reference into bytes
// that were never recovered yields '?', which cannot forge markup.
// The search is bounded by a work budget proportional to the data, so a long
// run of garbage costs linear time.
class DeflateSalvage {
public:
    DeflateSalvage();
    ~DeflateSalvage();
    DeflateSalvage(const DeflateSalvage&) = delete;
    DeflateSalvage& operator=(const DeflateSalvage&) = delete;

    // Decodes the dataSize bytes at dataStart in package. The first
    // alreadyWritten bytes of the output were written before (by a decoder
    // that stopped at the damage) and are not written again. Output ends at
    // outputLimit bytes. Returns false when the output could not be written.
    // With hunt set, the data decoded cleanly but not to what was packed:
    // where copies stop pairing with the text around them, the output has
    // gone out of step, and the history is treated as lost from there.
    bool Run(platform::File& package, std::uint64_t dataStart, std::uint64_t dataSize,
             std::uint64_t alreadyWritten, std::uint64_t outputLimit, bool hunt, BufferedOutput& output);

    // Symbols decoded and positions tested while searching, per input bit at
    // most (plus a constant): the bound on the cost of garbage.
    static constexpr std::uint64_t kWorkPerBit = 64;

private:
    class Input;
    class History;
    struct Block;
    enum class Outcome : std::uint8_t { Unknown, Fails, Holds };
    enum class Ending { End, Damaged, OutOfStep, Exhausted, Full };
    class StepWatch;

    bool Salvage(platform::File& package, std::uint64_t dataStart, std::uint64_t dataSize,
                 std::uint64_t alreadyWritten, std::uint64_t outputLimit, bool hunt, BufferedOutput& output);
    std::uint64_t CopyStored();
    Ending EmitSymbols(std::uint64_t& position, bool strict, std::uint64_t& symbolStart);
    std::uint64_t Search(std::uint64_t newBlocksFrom, std::uint64_t reentryFrom, bool& reenter);
    void PrepareReentry(std::uint64_t from);
    bool Reenters(std::uint64_t position);
    bool EndHolds(std::uint64_t end);
    bool ConvincingBlockAt(std::uint64_t position);
    bool BlockEndIsConvincing(std::uint64_t end, bool lastBlock, bool strong);
    bool Spend(std::uint64_t units);

    std::unique_ptr<StepWatch> m_watch; // only while hunting
    std::unique_ptr<Input> m_input;
    std::unique_ptr<History> m_history;
    std::unique_ptr<Block> m_block; // the block being decoded; its codes serve re-entry
    std::unique_ptr<Block> m_probe; // scratch for testing candidates
    std::unique_ptr<Block> m_next;  // scratch for the header after a candidate
    std::vector<Outcome> m_reentry; // outcome of re-entering at each bit of the region
    std::uint64_t m_reentryStart = 0;
    std::uint64_t m_reentryUsed = 0;
    std::uint64_t m_reentryBlock = UINT64_MAX; // header of the block the region belongs to
    std::uint64_t m_searched = 0; // positions before this were tested for new blocks
    std::unordered_map<std::uint64_t, bool> m_endChecks; // block ends already judged
    std::vector<std::uint64_t> m_path;
    std::uint64_t m_budget = 0;
};

} // namespace zip
