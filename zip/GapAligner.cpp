#include "zip/GapAligner.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace zip {

namespace {

constexpr std::int32_t kLiteral = INT32_MIN;
constexpr int kChainSteps = 64;             // copies of copies followed back to their source
constexpr std::int64_t kNearShifts = 256;   // shifts screened one by one: flipped bits gain or lose few bytes
constexpr std::size_t kPairScreenCopies = 48; // copies whose edge pairs screen every shift
constexpr std::size_t kPairCandidates = 16;   // shifts they favour, judged on more copies in full
constexpr std::size_t kScreenCopies = 128;    // copies those are judged on
constexpr std::size_t kCandidates = 6;        // shifts weighed on all the evidence
constexpr std::uint32_t kWindow = 32768;      // how far back copies reach
constexpr std::int64_t kFarShifts = kWindow;  // shifts voted for: the window's length either way
constexpr std::size_t kVoteCopies = 48;       // copies that vote
constexpr std::size_t kVoteWork = 8192;       // places one copy weighs at the most
constexpr std::uint16_t kMinVotes = 4;        // votes a far shift needs to be weighed
constexpr std::size_t kFarCandidates = 16;    // far shifts with most votes, judged in full
constexpr std::int64_t kClearScore = 64;      // a near shift judged this well makes far ones needless
// Weights are in quarters of a natural log of the odds.
constexpr std::int64_t kAcrossMargin = 56;  // weight of fitting copies across the damage an alignment needs
constexpr std::int64_t kEarlyMargin = 80;   // the same while more evidence may come
constexpr std::int64_t kBetterMargin = 12;  // how much better than the plain decoder's it must be
constexpr std::size_t kFittingRun = 3;      // fitting copies reaching back across that start what is kept
constexpr std::uint64_t kGeneration = 2u << 20; // trigrams a generation of the n-gram set takes in
constexpr std::uint32_t kCalibrationSpan = 8192; // judgements a calibration weighs, the recent ones most

// Keeps `count` of the items, spread evenly over them.
void Spread(std::vector<const DecodedSymbol*>& items, std::size_t count)
{
    if (items.size() <= count)
        return;
    std::vector<const DecodedSymbol*> kept;
    for (std::size_t k = 0; k < count; ++k)
        kept.push_back(items[k * items.size() / count]);
    items.swap(kept);
}

} // namespace

NgramSet::NgramSet()
{
    for (int k = 0; k < 2; ++k) {
        m_trigrams[k].assign(std::size_t{1} << 18, 0);
        m_pairs[k].assign(1024, 0);
    }
}

void NgramSet::Clear()
{
    for (int k = 0; k < 2; ++k) {
        std::fill(m_trigrams[k].begin(), m_trigrams[k].end(), 0);
        std::fill(m_pairs[k].begin(), m_pairs[k].end(), 0);
    }
    m_added = 0;
}

void NgramSet::Add(unsigned a, unsigned b, unsigned c)
{
    if (++m_added > kGeneration) {
        m_trigrams[0].swap(m_trigrams[1]);
        m_pairs[0].swap(m_pairs[1]);
        std::fill(m_trigrams[0].begin(), m_trigrams[0].end(), 0);
        std::fill(m_pairs[0].begin(), m_pairs[0].end(), 0);
        m_added = 1;
    }
    Set(m_trigrams[0], a << 16 | b << 8 | c);
    Set(m_pairs[0], b << 8 | c);
}

RecentNgrams::RecentNgrams() : m_trigrams(std::size_t{1} << 18, 0), m_pairs(1024, 0) {}

void RecentNgrams::Clear()
{
    for (const std::uint32_t word : m_touched)
        m_trigrams[word] = 0;
    m_touched.clear();
    std::fill(m_pairs.begin(), m_pairs.end(), 0);
}

void RecentNgrams::Add(unsigned a, unsigned b, unsigned c)
{
    const std::uint32_t key = a << 16 | b << 8 | c;
    std::uint64_t& word = m_trigrams[key >> 6];
    if (word == 0)
        m_touched.push_back(key >> 6);
    word |= std::uint64_t{1} << (key & 63);
    const std::uint32_t pair = b << 8 | c;
    m_pairs[pair >> 6] |= std::uint64_t{1} << (pair & 63);
}

Fit JudgeCopy(const NgramSet& seen, const int (&edges)[8], const RecentNgrams* recent)
{
    const auto known = [&](int from, int count) {
        for (int k = from; k < from + count; ++k)
            if (edges[k] < 0)
                return false;
        return true;
    };
    int pairs = 0;
    int foreignPairs = 0;
    for (const int k : {1, 5}) { // the pairs that straddle the edges
        if (known(k, 2)) {
            ++pairs;
            const unsigned a = static_cast<unsigned>(edges[k]);
            const unsigned b = static_cast<unsigned>(edges[k + 1]);
            foreignPairs += !seen.HasPair(a, b) && !(recent && recent->HasPair(a, b));
        }
    }
    int trigrams = 0;
    int unseen = 0;
    for (const int k : {0, 1, 4, 5}) {
        if (known(k, 3)) {
            ++trigrams;
            const unsigned a = static_cast<unsigned>(edges[k]);
            const unsigned b = static_cast<unsigned>(edges[k + 1]);
            const unsigned c = static_cast<unsigned>(edges[k + 2]);
            unseen += !seen.HasTrigram(a, b, c) && !(recent && recent->HasTrigram(a, b, c));
        }
    }
    if (pairs == 0 && trigrams == 0)
        return Fit::Unknown;
    if (foreignPairs > 0)
        return Fit::Foreign;
    if (unseen >= 2)
        return Fit::Poor;
    return unseen == 1 || trigrams < 2 ? Fit::Fair : Fit::Good;
}

void FitCalibration::Count(std::uint32_t (&counts)[kFitGrades], Fit fit)
{
    if (fit == Fit::Unknown)
        return;
    ++counts[static_cast<std::size_t>(fit)];
    std::uint32_t total = 0;
    for (const std::uint32_t c : counts)
        total += c;
    if (total >= kCalibrationSpan)
        for (std::uint32_t& c : counts)
            c /= 2;
}

FitWeights FitCalibration::Weights() const
{
    FitWeights weights;
    double inStep = kFitGrades;
    double outOfStep = kFitGrades;
    for (std::size_t k = 1; k < kFitGrades; ++k) {
        inStep += m_inStep[k];
        outOfStep += m_outOfStep[k];
    }
    for (std::size_t k = 1; k < kFitGrades; ++k) {
        const double odds = ((m_inStep[k] + 1) / inStep) / ((m_outOfStep[k] + 1) / outOfStep);
        weights.weight[k] = static_cast<int>(std::lround(std::clamp(4.0 * std::log(odds), -16.0, 16.0)));
    }
    return weights;
}

int GapAligner::Before(std::int64_t index) const
{
    const std::int64_t at = static_cast<std::int64_t>(m_evidence.before->size()) + index;
    return at >= 0 ? (*m_evidence.before)[static_cast<std::size_t>(at)] : -1;
}

// The byte at a decoded offset once the symbols from the first kept one on
// are placed `shift` bytes further than decoded: a literal's own byte, or,
// for a copy, its source's byte, followed back through copies of copies to
// a literal or to the text before the damage. Decoded bytes that a shift
// leaves no place for, and bytes of the lost stretch, are not known.
int GapAligner::ByteAt(std::int64_t shift, std::int64_t offset) const
{
    if (offset < 0)
        return shift == 0 ? Before(offset) : -1;
    if (shift < 0 && offset < -shift)
        return -1;
    for (int step = 0; step < kChainSteps && offset < static_cast<std::int64_t>(m_evidence.size); ++step) {
        const std::int32_t source = m_origin[static_cast<std::size_t>(offset)];
        if (source == kLiteral) {
            const unsigned char value = m_evidence.decoded[offset];
            return value == kPlaceholder ? -1 : value;
        }
        if (source + shift < 0)
            return Before(source + shift);
        if (source < 0)
            return -1;
        offset = source;
    }
    return -1;
}

// Judges every copy with the symbols placed `shift` bytes on, and finds the
// first symbol to keep: the one after which the judgements weigh most. A
// copy reaching across the damage counts wherever it is kept; one whose
// source was decoded after the damage counts only while its source is kept.
GapAligner::Outcome GapAligner::Weigh(std::int64_t shift)
{
    const std::vector<DecodedSymbol>& symbols = *m_evidence.symbols;
    const std::size_t n = symbols.size();
    m_weights.assign(2 * (n + 1), 0);
    std::int64_t* const weights = m_weights.data();
    std::int64_t* const across = weights + (n + 1);
    for (const std::uint32_t j : m_copies) {
        const DecodedSymbol& copy = symbols[j];
        const std::int64_t at = copy.offset;
        const std::int64_t source = at - copy.distance;
        const std::int64_t weight = WeightAt(shift, copy);
        if (weight == 0)
            continue;
        if (source + shift < 0) {
            weights[j] += weight;
            across[j] += weight;
        } else if (source >= 0) {
            weights[m_symbolOf[static_cast<std::size_t>(source)]] += weight;
        }
    }
    // Suffix sums: the weight of everything from symbol r on.
    Outcome best;
    std::int64_t score = 0;
    std::int64_t acrossScore = 0;
    best.resume = n;
    for (std::size_t r = n; r-- > 0;) {
        score += weights[r];
        acrossScore += across[r];
        if ((shift < 0 && symbols[r].offset < -shift) || r < m_evidence.firstResumable)
            break; // the lost stretch cannot be shorter than nothing
        if (score >= best.score) {
            best.score = score;
            best.resume = r;
            best.across = acrossScore;
        }
    }
    for (std::size_t r = 0; r < n; ++r)
        best.acrossAll += across[r];
    return best;
}

// Far shifts (a stretch of garbage or a lost block loses or adds many bytes)
// are voted for: copies between literals (whose neighbours are the same
// whatever the shift) each vote for every place in the text before where
// their bytes would fit those neighbours.
void GapAligner::VoteFar(std::vector<std::pair<std::int64_t, std::int64_t>>& ranked)
{
    const std::vector<std::int16_t>& before = *m_evidence.before;
    const std::int64_t size = static_cast<std::int64_t>(before.size());
    const NgramSet& seen = *m_evidence.seen;
    const std::vector<DecodedSymbol>& symbols = *m_evidence.symbols;
    // Where each byte value stands in the text before.
    m_places.assign(before.size(), 0);
    std::uint32_t firstPlace[257] = {};
    for (const std::int16_t b : before)
        if (b >= 0)
            ++firstPlace[b + 1];
    for (std::size_t k = 1; k < 257; ++k)
        firstPlace[k] += firstPlace[k - 1];
    {
        std::uint32_t next[256];
        std::copy(firstPlace, firstPlace + 256, next);
        for (std::int64_t q = 0; q < size; ++q)
            if (before[static_cast<std::size_t>(q)] >= 0)
                m_places[next[before[static_cast<std::size_t>(q)]]++] = static_cast<std::uint32_t>(q);
    }
    const auto decodedAt = [&](std::int64_t offset) -> int {
        if (offset < 0 || offset >= static_cast<std::int64_t>(m_evidence.size))
            return -1;
        return m_evidence.decoded[offset] == kPlaceholder ? -1 : m_evidence.decoded[offset];
    };
    std::vector<const DecodedSymbol*> voters;
    for (const std::uint32_t j : m_copies) {
        const DecodedSymbol& copy = symbols[j];
        if (j >= m_evidence.firstResumable && j > 0 && j + 1 < symbols.size() && symbols[j - 1].distance == 0 &&
            symbols[j + 1].distance == 0 && copy.length >= 2 && decodedAt(copy.offset - 1) >= 0 &&
            decodedAt(copy.offset + copy.length) >= 0)
            voters.push_back(&copy);
    }
    Spread(voters, kVoteCopies);
    m_votes.assign(2 * kFarShifts + 1, 0);
    const auto seenTrigram = [&](int a, int b, int c) { // an unknown byte weighs nothing
        return a < 0 || b < 0 || c < 0 || seen.HasTrigram(static_cast<unsigned>(a), static_cast<unsigned>(b), static_cast<unsigned>(c));
    };
    for (const DecodedSymbol* voter : voters) {
        const std::int64_t length = voter->length;
        const std::int64_t source = static_cast<std::int64_t>(voter->offset) - voter->distance;
        const int left = decodedAt(voter->offset - 1);
        const int right = decodedAt(voter->offset + length);
        std::size_t work = 0;
        for (unsigned b = 0; b < 256 && work < kVoteWork; ++b) {
            if (!seen.HasPair(static_cast<unsigned>(left), b))
                continue;
            for (std::uint32_t i = firstPlace[b]; i < firstPlace[b + 1]; ++i, ++work) {
                const std::int64_t q = m_places[i];
                if (q + length > size)
                    continue;
                const int second = before[static_cast<std::size_t>(q + 1)];
                const int beforeLast = before[static_cast<std::size_t>(q + length - 2)];
                const int last = before[static_cast<std::size_t>(q + length - 1)];
                if (last < 0 || !seen.HasPair(static_cast<unsigned>(last), static_cast<unsigned>(right)) ||
                    !seenTrigram(left, static_cast<int>(b), second) || !seenTrigram(beforeLast, last, right))
                    continue;
                const std::int64_t shift = q - size - source;
                if (shift >= -kFarShifts && shift <= kFarShifts && (shift < -kNearShifts || shift > kNearShifts))
                    ++m_votes[static_cast<std::size_t>(shift + kFarShifts)];
            }
        }
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> voted;
    for (std::size_t k = 0; k < m_votes.size(); ++k)
        if (m_votes[k] >= kMinVotes)
            voted.emplace_back(m_votes[k], static_cast<std::int64_t>(k) - kFarShifts);
    const std::size_t top = std::min(kFarCandidates, voted.size());
    std::partial_sort(voted.begin(), voted.begin() + static_cast<std::ptrdiff_t>(top), voted.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    ranked.insert(ranked.end(), voted.begin(), voted.begin() + static_cast<std::ptrdiff_t>(top));
}

// The shifts worth weighing in full: those under which the first copies
// that may reach back across the damage fit best. The pairs across their
// edges screen every near shift cheaply, votes bring in far ones; they are
// then judged in full on more copies.
std::vector<std::int64_t> GapAligner::Candidates()
{
    // Copies spread over the evidence: the first ones after the damage may
    // all have been decoded from it.
    std::vector<const DecodedSymbol*> screened;
    for (const std::uint32_t j : m_copies) {
        const DecodedSymbol& copy = (*m_evidence.symbols)[j];
        if (j >= m_evidence.firstResumable && static_cast<std::int64_t>(copy.offset) - copy.distance < kNearShifts)
            screened.push_back(&copy);
    }
    Spread(screened, kScreenCopies);
    const NgramSet& seen = *m_evidence.seen;
    const auto pairFits = [&](int a, int b) {
        if (a < 0 || b < 0)
            return 0;
        return seen.HasPair(static_cast<unsigned>(a), static_cast<unsigned>(b)) ? 1 : -4;
    };
    std::vector<std::pair<std::int64_t, std::int64_t>> ranked; // score, shift
    for (std::int64_t shift = -kNearShifts; shift <= kNearShifts; ++shift) {
        if (shift == 0)
            continue;
        std::int64_t score = 0;
        for (std::size_t k = 0; k < screened.size(); k += screened.size() / kPairScreenCopies + 1) {
            const std::int64_t at = screened[k]->offset;
            const std::int64_t length = screened[k]->length;
            if (at - screened[k]->distance + shift < 0)
                score += pairFits(ByteAt(shift, at - 1), ByteAt(shift, at)) +
                         pairFits(ByteAt(shift, at + length - 1), ByteAt(shift, at + length));
        }
        if (score > 0)
            ranked.emplace_back(score, shift);
    }
    const auto best = [](std::vector<std::pair<std::int64_t, std::int64_t>>& list, std::size_t count) {
        count = std::min(count, list.size());
        std::partial_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count), list.end(),
                          [](const auto& a, const auto& b) { return a.first > b.first; });
        list.resize(count);
    };
    best(ranked, kPairCandidates);
    const auto judge = [&](std::pair<std::int64_t, std::int64_t>& candidate) {
        const std::int64_t shift = candidate.second;
        std::int64_t score = 0;
        for (const DecodedSymbol* copy : screened)
            if (static_cast<std::int64_t>(copy->offset) - copy->distance + shift < 0)
                score += WeightAt(shift, *copy);
        candidate.first = score;
    };
    std::int64_t nearBest = 0;
    for (auto& candidate : ranked) {
        judge(candidate);
        nearBest = std::max(nearBest, candidate.first);
    }
    // Far shifts are looked for only where no near one stands out.
    if (m_evidence.far && nearBest < kClearScore) {
        const std::size_t near = ranked.size();
        VoteFar(ranked);
        for (std::size_t k = near; k < ranked.size(); ++k)
            judge(ranked[k]);
    }
    ranked.erase(std::remove_if(ranked.begin(), ranked.end(), [](const auto& r) { return r.first <= 0; }), ranked.end());
    best(ranked, kCandidates);
    std::vector<std::int64_t> shifts;
    for (const auto& r : ranked)
        shifts.push_back(r.second);
    return shifts;
}

// The weight of a copy's fit with the symbols placed `shift` bytes on.
int GapAligner::WeightAt(std::int64_t shift, const DecodedSymbol& copy) const
{
    const std::int64_t at = copy.offset;
    const std::int64_t end = at + copy.length;
    const int edges[8] = {ByteAt(shift, at - 2),  ByteAt(shift, at - 1), ByteAt(shift, at),   ByteAt(shift, at + 1),
                          ByteAt(shift, end - 2), ByteAt(shift, end - 1), ByteAt(shift, end), ByteAt(shift, end + 1)};
    return m_evidence.weights.weight[static_cast<std::size_t>(JudgeCopy(*m_evidence.seen, edges))];
}

void GapAligner::Prepare(const GapEvidence& evidence)
{
    m_evidence = evidence;
    const std::vector<DecodedSymbol>& symbols = *m_evidence.symbols;
    m_origin.assign(m_evidence.size, kLiteral);
    m_symbolOf.assign(m_evidence.size, 0);
    m_copies.clear();
    for (std::uint32_t j = 0; j < symbols.size(); ++j) {
        const DecodedSymbol& s = symbols[j];
        const std::size_t end = std::min<std::size_t>(m_evidence.size, static_cast<std::size_t>(s.offset) + s.length);
        for (std::size_t k = s.offset; k < end; ++k) {
            m_symbolOf[k] = j;
            if (s.distance != 0)
                m_origin[k] = static_cast<std::int32_t>(k) - s.distance;
        }
        if (s.distance != 0 && s.offset + s.length <= m_evidence.size)
            m_copies.push_back(j);
    }
}

// Junk decoded from damaged bits may fit by chance, and text kept from it
// would be copied on: the first symbol kept is moved past any copy reaching
// back across the damage that does not fit, until a few in a row do. Reads
// the judgements of the last Weigh, which must have been of this shift.
GapChoice GapAligner::Aligned(std::size_t resume, std::int64_t shift)
{
    GapChoice choice;
    const std::vector<DecodedSymbol>& symbols = *m_evidence.symbols;
    const std::int64_t* const across = m_weights.data() + (symbols.size() + 1);
    std::size_t fitting = 0;
    for (std::size_t k = resume; k < symbols.size() && fitting < kFittingRun; ++k) {
        if (across[k] < 0) {
            resume = k + 1;
            fitting = 0;
        } else if (across[k] > 0) {
            ++fitting;
        }
    }
    if (resume >= symbols.size() || (shift < 0 && symbols[resume].offset < -shift))
        return choice;
    choice.kind = GapChoice::Kind::Align;
    choice.resume = resume;
    choice.gap = static_cast<std::uint64_t>(static_cast<std::int64_t>(symbols[resume].offset) + shift);
    choice.shift = shift;
    return choice;
}

GapChoice GapAligner::Place(const GapEvidence& evidence, std::int64_t shift)
{
    Prepare(evidence);
    return Aligned(Weigh(shift).resume, shift);
}

GapChoice GapAligner::Choose(const GapEvidence& evidence, bool stopped, bool final)
{
    Prepare(evidence);
    const std::vector<DecodedSymbol>& symbols = *m_evidence.symbols;
    GapChoice choice;
    const Outcome plain = Weigh(0);
    // The plain decoder keeps everything: its weight is that of all judgements.
    std::int64_t plainScore = 0;
    for (std::size_t k = 0; k < symbols.size(); ++k)
        plainScore += m_weights[k];

    const std::int64_t margin = final ? kAcrossMargin : kEarlyMargin;
    if (!stopped && plain.acrossAll >= margin) {
        // The copies reaching back across fit as decoded: the text is in step.
        choice.kind = GapChoice::Kind::InStep;
        return choice;
    }
    // An alignment must fit better than the text as decoded and than the
    // text with its history lost: the copies reaching back across the
    // damage must fit where it puts them.
    const Outcome lost = Weigh(kLost);
    const std::int64_t baseline = std::max(stopped ? plain.score : plainScore, lost.score) + kBetterMargin;
    Outcome best;
    std::int64_t bestShift = 0;
    bool found = false;
    for (const std::int64_t shift : Candidates()) {
        const Outcome o = Weigh(shift);
        if (o.across < margin || o.score < baseline || o.resume >= symbols.size())
            continue;
        if (!found || o.score > best.score) {
            best = o;
            bestShift = shift;
            found = true;
        }
    }
    if (found) {
        Weigh(bestShift); // the loop's last weighing may have been of another shift
        return Aligned(best.resume, bestShift);
    }
    if (!final)
        return choice;
    if (!stopped) {
        choice.kind = GapChoice::Kind::Keep;
        return choice;
    }
    choice.kind = GapChoice::Kind::Lose;
    // Decoding jumped past the error to where the data decodes convincingly
    // again: from there on it is in step, as far as anything can tell.
    choice.resume = m_evidence.firstResumable > 0 || lost.score <= 0 ? m_evidence.firstResumable : lost.resume;
    return choice;
}

} // namespace zip
