#pragma once

#include "platform/File.h"
#include "zip/BufferedOutput.h"
#include "zip/GapAligner.h"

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
// damage. Up to the first damage it decodes exactly as zlib does.
//
// Damage shows as a decoder error, or, since Huffman codes are complete and
// garbage decodes as well as anything, as copies that stop fitting the text
// they land in. From there the decoder goes on as a plain decoder would
// (after an error, at the first bit position where the block in hand can be
// re-entered with its own codes or where a new block starts convincingly)
// while it gathers evidence; then GapAligner finds where the damage began,
// the first symbol decoded in step after it, and, where the copies reaching
// back across it show it, how many bytes it destroyed. The text is decoded
// again from that symbol with that many placeholders in the lost stretch,
// or, where no length stands out, with the history before it unknown (after
// an error) or as decoded (where the stream went on by itself). A
// back-reference into bytes that were never recovered yields '?', which
// cannot forge markup. Where the stream went on by itself and one flipped
// bit explains the damage (decoded with it flipped back, the symbols fall
// back into step with the text moved by just the shift the copies show, and
// fit), the bit is flipped back instead and nothing is lost.
//
// What decodes cleanly stays as it decoded. Copies stop fitting for
// innocent reasons too (a change of script, a table of figures after prose),
// so the text before the first decoder error, which a plain decoder keeps,
// is given up to a repair only where its copies show it to be junk, judged
// with the text decoded since the suspicion as a yardstick as well; text
// that only went a few bytes out of step is kept as the plain decoder reads
// it.
//
// The search and the evidence are bounded by a work budget proportional to
// the data, so a long run of garbage costs linear time.
class DeflateSalvage {
public:
    DeflateSalvage();
    ~DeflateSalvage();
    DeflateSalvage(const DeflateSalvage&) = delete;
    DeflateSalvage& operator=(const DeflateSalvage&) = delete;

    // Decodes the dataSize bytes at dataStart in package into output, which
    // ends at outputLimit bytes. Returns false when the output could not be
    // written.
    bool Run(platform::File& package, std::uint64_t dataStart, std::uint64_t dataSize, std::uint64_t outputLimit,
             BufferedOutput& output);

    // Symbols decoded and positions tested while searching, per input bit at
    // most (plus a constant): the bound on the cost of garbage.
    static constexpr std::uint64_t kWorkPerBit = 64;
    static constexpr std::uint64_t kWorkBase = 1u << 22;

    // The work the last Run did, in the same units, counted where it is done
    // (every symbol decoded, block header read and position tested, and the
    // evidence a repair weighed) and apart from the budget that bounds it, so
    // that work the budget was not charged for shows too.
    std::uint64_t WorkDone() const { return m_work; }

private:
    class Input;
    class History;
    struct Block;
    struct LogEntry;
    enum class Outcome : std::uint8_t { Unknown, Fails, Holds };
    enum class Ending { End, Damaged, Resumed, Exhausted, Full };

    bool Salvage(platform::File& package, std::uint64_t dataStart, std::uint64_t dataSize, std::uint64_t outputLimit,
                 BufferedOutput& output);
    void Decode();
    std::uint64_t CopyStored();
    Ending EmitSymbols(std::uint64_t& position, std::uint64_t& symbolStart);
    std::uint64_t Search(std::uint64_t newBlocksFrom, std::uint64_t reentryFrom, bool& reenter);
    void PrepareReentry(std::uint64_t from);
    bool Reenters(std::uint64_t position);
    bool EndHolds(std::uint64_t end);
    bool ConvincingBlockAt(std::uint64_t position);
    bool BlockEndIsConvincing(std::uint64_t end, bool lastBlock, bool strong);
    bool Spend(std::uint64_t units);

    // Watching the output for damage, and mending it.
    std::uint64_t KeepFrom() const;
    void Log(std::uint64_t bit, unsigned length, unsigned distance, bool stored);
    bool Watch();
    void FeedRecent(std::uint64_t upTo);
    Fit Judge(const LogEntry& copy, std::int64_t sourceMove, const RecentNgrams* recent = nullptr) const;
    std::int64_t WeightOf(Fit fit) const { return m_weights.weight[static_cast<std::size_t>(fit)]; }
    std::int64_t MisfitFrom(std::size_t from) const;
    GapEvidence Evidence();
    void RepairFrom(std::size_t entry);
    bool ReplacesOnlyDamage(GapChoice& choice);
    void MovedGains(std::int64_t shift, std::size_t from, std::size_t last, std::size_t copiesEnd);
    bool Relocate(std::int64_t shift, std::size_t resume);
    std::size_t FlipPath(const LogEntry& first, std::size_t after, std::uint64_t flipped, std::uint64_t meetBit, std::uint64_t& produced);
    bool UndoFlip(std::int64_t shift, std::size_t resume);
    std::int64_t PathFit(const LogEntry& first, std::size_t replaced, std::size_t meets);
    void StartRepair(bool stopped);
    bool Repair(bool final);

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
    std::uint64_t m_work = 0; // counted apart from the budget

    // Decoding state between blocks.
    std::uint64_t m_position = 0;
    bool m_reenter = false; // go on with the block in hand's codes, without a header
    bool m_strict = true;   // until the first damage: exactly what zlib decodes

    // The recent symbols, the text's trigrams and the watch over copies.
    std::vector<LogEntry> m_log;
    std::size_t m_unjudged = 0; // first log entry whose copy is not judged yet
    std::unique_ptr<NgramSet> m_seen;
    std::uint64_t m_fed = 0;      // output before this has its n-grams in m_seen
    std::unique_ptr<RecentNgrams> m_recent; // the n-grams of the text decoded since the repair under way began
    std::uint64_t m_recentFed = 0;
    std::uint64_t m_trigrams = 0; // trigrams entered
    FitCalibration m_calibration;
    FitWeights m_weights;
    std::uint64_t m_calibrated = 0; // copies judged
    int m_alarm = 0;              // weight of recent misfits
    std::uint64_t m_quietUntil = 0;

    // A repair under way: damage began at output m_repairStart (log entry
    // m_repairEntry); the symbols after it are gathered as evidence.
    bool m_repairing = false;
    bool m_repairStopped = false;
    std::uint64_t m_repairStart = 0;
    std::size_t m_repairEntry = 0;
    std::uint64_t m_repairCheck = 0;
    std::uint64_t m_suspectStart = 0;  // where the evidence first placed the damage
    std::uint64_t m_errorOutput = 0;   // output at the repair's first decoder error
    // Output before this is what a plain decoder has: decoded up to the
    // entry's first decoder error, and not taken back by a repair.
    std::uint64_t m_plainEnd = UINT64_MAX;
    std::uint64_t m_resumedOutput = 0; // where the last repair resumed
    std::uint64_t m_resumedBit = 0;
    std::uint64_t m_dismissed = 0; // output where the last false alarm was dismissed
    std::size_t m_jumped = 0;      // first log entry after decoding last jumped past an error
    bool m_resumedOnce = false;
    GapAligner m_aligner;
    std::vector<DecodedSymbol> m_symbols;
    std::vector<std::int16_t> m_before;
    std::vector<std::int64_t> m_crossing;
    std::vector<std::int64_t> m_movedGain;
    std::vector<DecodedSymbol> m_flipPath; // the symbols of the last path searched with a bit flipped back
    std::vector<std::int16_t> m_flipBytes; // their text, -1 where not known
    std::vector<unsigned char> m_gapText;  // decoded text an alignment places again
};

} // namespace zip
