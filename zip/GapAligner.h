#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zip {

// The byte written for text that was lost; it cannot forge markup.
constexpr unsigned char kPlaceholder = '?';

// Which byte pairs and trigrams the recent text holds: the yardstick for
// whether a copy fits the place it lands in. A copy decoded in step
// continues the text around it, so the pairs and trigrams across its edges
// were mostly seen before; a copy that lands out of step makes pairs never
// seen about every other time. The set forgets old text a generation at a
// time, so that it never fills up with all the trigrams a long entry makes.
class NgramSet {
public:
    NgramSet();

    void Clear();
    void Add(unsigned a, unsigned b, unsigned c);
    bool HasPair(unsigned a, unsigned b) const
    {
        const std::uint32_t key = a << 8 | b;
        return Get(m_pairs[0], key) || Get(m_pairs[1], key);
    }
    bool HasTrigram(unsigned a, unsigned b, unsigned c) const
    {
        const std::uint32_t key = a << 16 | b << 8 | c;
        return Get(m_trigrams[0], key) || Get(m_trigrams[1], key);
    }

private:
    static void Set(std::vector<std::uint64_t>& bits, std::uint32_t key) { bits[key >> 6] |= std::uint64_t{1} << (key & 63); }
    static bool Get(const std::vector<std::uint64_t>& bits, std::uint32_t key) { return (bits[key >> 6] >> (key & 63)) & 1; }

    // [0] the generation being filled, [1] the one before.
    std::vector<std::uint64_t> m_trigrams[2]; // one bit for each of the 2^24 trigrams
    std::vector<std::uint64_t> m_pairs[2];
    std::uint64_t m_added = 0; // to the generation being filled
};

// The pairs and trigrams of the text decoded since damage was suspected,
// which NgramSet does not take in (junk would teach it): beside it, the
// yardstick for whether that text is text at all. A change of language or
// script brings letters NgramSet never saw, yet its copies fit the text
// around them; junk decoded from damage fits neither. Cleared at each new
// suspicion, at the cost of what was entered.
class RecentNgrams {
public:
    RecentNgrams();

    void Clear();
    void Add(unsigned a, unsigned b, unsigned c);
    bool HasPair(unsigned a, unsigned b) const { return Get(m_pairs, a << 8 | b); }
    bool HasTrigram(unsigned a, unsigned b, unsigned c) const { return Get(m_trigrams, a << 16 | b << 8 | c); }

private:
    static bool Get(const std::vector<std::uint64_t>& bits, std::uint32_t key) { return (bits[key >> 6] >> (key & 63)) & 1; }

    std::vector<std::uint64_t> m_trigrams; // one bit for each of the 2^24 trigrams
    std::vector<std::uint64_t> m_pairs;
    std::vector<std::uint32_t> m_touched; // words of m_trigrams that hold a bit
};

// How well a copy fits where it lands, from worst to best: a pair across an
// edge never seen; two or more trigrams across the edges never seen; one; none.
enum class Fit : std::uint8_t { Unknown, Foreign, Poor, Fair, Good };
constexpr std::size_t kFitGrades = 5;

// Judges a copy by its edges. edges holds the two bytes before the copy, its
// first two, its last two and the two after it; -1 stands for a byte that is
// not known, and a pair or trigram with one is not weighed. An n-gram in
// recent, when given, counts as seen too.
Fit JudgeCopy(const NgramSet& seen, const int (&edges)[8], const RecentNgrams* recent = nullptr);

// How much each grade of fit weighs for a copy being in step (positive) or
// out of step (negative), in quarters of a natural log of the odds. Copies in
// step fit better the more text the n-grams were taken from, so the weights
// are learnt from the entry itself (see FitCalibration).
struct FitWeights {
    int weight[kFitGrades] = {0, -16, -6, 0, 8};
};

// Learns the weights: grades of the copies as decoded (nearly all in step)
// against grades of the same copies judged with their source moved a little
// and far (out of step by construction). Recent copies count most.
class FitCalibration {
public:
    void InStep(Fit fit) { Count(m_inStep, fit); }
    void OutOfStep(Fit fit) { Count(m_outOfStep, fit); }
    FitWeights Weights() const;

private:
    static void Count(std::uint32_t (&counts)[kFitGrades], Fit fit);

    std::uint32_t m_inStep[kFitGrades] = {};
    std::uint32_t m_outOfStep[kFitGrades] = {};
};

// One symbol decoded from where damage began, its output placed where a
// plain decoder places it.
struct DecodedSymbol {
    std::uint32_t offset;   // of its first byte, counted from where the damage began
    std::uint16_t length;   // bytes it produced
    std::uint16_t distance; // 0 for literal bytes
};

// What to make of the symbols decoded from where damage began.
struct GapChoice {
    enum class Kind {
        Undecided, // too little evidence yet
        InStep,    // as decoded: the copies reaching back across fit as they are (a false alarm)
        Keep,      // as decoded: no alignment stands out, and the stream went on by itself
        Align,     // `gap` lost bytes before the symbol `resume`, which is in step from there on
        Lose,      // the history before the symbol `resume` is unknown
    };
    Kind kind = Kind::Undecided;
    std::size_t resume = 0;
    std::uint64_t gap = 0;
    std::int64_t shift = 0; // Align: the symbols from `resume` on lie this much further in the text than decoded
};

// The evidence a GapAligner weighs: the text before the damage (its last
// byte last, -1 where not known), and the symbols decoded from where the
// damage began with the `size` bytes they made. Decoding can go on again from
// the symbols from firstResumable on only (before it, decoding jumped past an
// error).
struct GapEvidence {
    const NgramSet* seen = nullptr;
    FitWeights weights;
    const std::vector<std::int16_t>* before = nullptr;
    const unsigned char* decoded = nullptr;
    std::size_t size = 0;
    const std::vector<DecodedSymbol>* symbols = nullptr;
    std::size_t firstResumable = 0;
    bool far = true; // far shifts are looked for too (they cost most to find)
};

// Finds where damaged data went out of step and how much text it lost.
//
// Damage that overwrites compressed data keeps byte positions: after it the
// original symbols go on at the same bits, and a decoder falls back into
// them soon after. What it decoded from the damaged bits (junk) is longer or
// shorter than what those bits held, so every later copy that reaches back
// across the damage lands `shift` bytes off. For each shift worth weighing,
// the symbols after the damage are placed as if the lost stretch had its
// true length, the copies that reach back across it are judged against the
// text before it, and the copies within what was decoded after it against
// that; the first symbol kept is the one after which the judgements are
// best. A shift is taken only where the copies that reach back across the
// damage clearly fit there, and better than what the plain decoder made.
class GapAligner {
public:
    // stopped: the stream did not go on by itself (a decoder error), so
    // keeping what was decoded is no choice. final: no more evidence will come.
    GapChoice Choose(const GapEvidence& evidence, bool stopped, bool final);

    // Where the symbols are in step under a shift already chosen: the first
    // symbol to keep and the gap before it (an Align choice, or Undecided
    // when no symbol can be kept).
    GapChoice Place(const GapEvidence& evidence, std::int64_t shift);

    // Shift standing for a history lost beyond any alignment.
    static constexpr std::int64_t kLost = std::int64_t{1} << 40;

private:
    struct Outcome {
        std::int64_t score = 0;     // weight of the judgements from the first symbol kept on
        std::size_t resume = 0;     // the first symbol kept
        std::int64_t across = 0;    // weight of the copies reaching across the damage among them
        std::int64_t acrossAll = 0; // weight of all copies reaching across the damage
    };

    void Prepare(const GapEvidence& evidence);
    GapChoice Aligned(std::size_t resume, std::int64_t shift);
    int ByteAt(std::int64_t shift, std::int64_t offset) const;
    int Before(std::int64_t index) const;
    Outcome Weigh(std::int64_t shift);
    std::vector<std::int64_t> Candidates();
    void VoteFar(std::vector<std::pair<std::int64_t, std::int64_t>>& ranked);
    int WeightAt(std::int64_t shift, const DecodedSymbol& copy) const;

    GapEvidence m_evidence; // what is being weighed
    std::vector<std::int32_t> m_origin;   // per decoded byte: its copy's source offset, or kLiteral
    std::vector<std::uint32_t> m_symbolOf; // per decoded byte: the symbol that made it
    std::vector<std::uint32_t> m_copies;   // the symbols that are copies
    std::vector<std::int64_t> m_weights;   // per symbol, while weighing one shift
    std::vector<std::uint32_t> m_places;   // places in the text before, by byte value
    std::vector<std::uint16_t> m_votes;    // per far shift
};

} // namespace zip
