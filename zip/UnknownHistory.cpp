#include "zip/UnknownHistory.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zip {

namespace {

constexpr std::size_t kWindowSize = 32768;
constexpr std::size_t kReferenceSize = 2 * kWindowSize; // text kept from before the unknowns
constexpr std::size_t kAlignEvidence = 2048;     // edges of lost bytes weighed per alignment
constexpr std::size_t kAlignMinimum = 24;        // edges needed before an alignment is believed
constexpr std::int64_t kNearShifts = 64;         // small shifts always weighed
constexpr std::size_t kVotedShifts = 256;        // shifts with most votes weighed
constexpr std::size_t kBaselineShifts = 256;     // shifts spread over the range, for comparison
constexpr double kStandsOut = 1.3;               // how much better than the baseline the best must be

} // namespace

UnknownHistory::UnknownHistory(std::string_view reference, Loss loss) : m_reference(reference)
{
    Restart(loss);
}

void UnknownHistory::Restart(Loss loss)
{
    AlignStretches();
    m_stretchStart = static_cast<std::int64_t>(m_cells.size());
    if (m_nextUnknown > (1u << 31))
        m_nextUnknown = kFirstUnknown; // so many losses that unknowns are named again
    m_stretchUnknowns = m_nextUnknown;
    m_nextUnknown += kWindowSize;
    m_stretches.push_back({m_stretchUnknowns, m_stretchStart, loss.unreliable, loss.inPlace, false});
}

void UnknownHistory::Copy(unsigned distance, unsigned length)
{
    for (unsigned k = 0; k < length; ++k) {
        const std::int64_t from = static_cast<std::int64_t>(m_cells.size()) - distance;
        if (from >= m_stretchStart) {
            m_cells.push_back(m_cells[static_cast<std::size_t>(from)]);
        } else {
            // A byte of the lost history: distance 1 is its last byte.
            const std::int64_t back = m_stretchStart - from;
            m_cells.push_back(m_stretchUnknowns + static_cast<std::uint32_t>(kWindowSize - back));
        }
    }
}

bool UnknownHistory::Write(BufferedOutput& output, bool final)
{
    AlignStretches();
    const std::size_t keep = final ? 0 : std::min(kWindowSize, m_cells.size());
    const std::size_t count = m_cells.size() - keep;
    std::string bytes(count, '?');
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t cell = m_cells[i];
        if (cell < kFirstUnknown) {
            bytes[i] = static_cast<char>(cell);
        } else if (const auto inferred = m_inferred.find(cell); inferred != m_inferred.end()) {
            bytes[i] = static_cast<char>(inferred->second);
        }
    }
    m_cells.erase(m_cells.begin(), m_cells.begin() + static_cast<std::ptrdiff_t>(count));
    m_stretchStart -= static_cast<std::int64_t>(count);
    for (Stretch& stretch : m_stretches)
        stretch.start -= static_cast<std::int64_t>(count);
    // Stretches that no cell refers to any more are done with.
    m_stretches.erase(std::remove_if(m_stretches.begin(), m_stretches.end(),
                                     [&](const Stretch& s) { return s.aligned && s.start + static_cast<std::int64_t>(kWindowSize) < 0; }),
                      m_stretches.end());
    m_reference.append(bytes);
    if (m_reference.size() > kReferenceSize)
        m_reference.erase(0, m_reference.size() - kReferenceSize);
    return bytes.empty() || output.Write(bytes.data(), bytes.size());
}

} // namespace zip

namespace zip {

void UnknownHistory::AlignStretches()
{
    for (std::size_t k = 0; k < m_stretches.size(); ++k) {
        if (m_stretches[k].aligned)
            continue;
        const std::int64_t end = k + 1 < m_stretches.size() ? m_stretches[k + 1].start : static_cast<std::int64_t>(m_cells.size());
        Align(m_stretches[k], end);
        m_stretches[k].aligned = true;
    }
}

// Where damage only destroyed a stretch in the middle (garbage, flipped
// bits), the lost history is mostly the text decoded just before the damage,
// shifted by how much more or less was lost than decoded from garbage. Each
// shift is weighed by how well the text it puts at the edges of copied
// unknowns pairs with the known bytes beside them there; the best shift, when
// clearly better than the others, gives those unknowns their bytes.
void UnknownHistory::Align(const Stretch& stretch, std::int64_t end)
{
    // The text before the stretch: earlier cells, then the reference before them.
    std::vector<std::int16_t> before;
    const std::int64_t first = std::max<std::int64_t>(0, stretch.start - static_cast<std::int64_t>(2 * kWindowSize));
    const std::size_t fromReference = static_cast<std::size_t>(std::max<std::int64_t>(0, 2 * kWindowSize - (stretch.start - first)));
    const std::size_t referenceTail = std::min(fromReference, m_reference.size());
    for (std::size_t i = m_reference.size() - referenceTail; i < m_reference.size(); ++i)
        before.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(m_reference[i])));
    const auto valueOf = [&](std::uint32_t cell) -> int {
        if (cell < kFirstUnknown)
            return static_cast<int>(cell);
        const auto inferred = m_inferred.find(cell);
        return inferred == m_inferred.end() ? -1 : inferred->second;
    };
    for (std::int64_t i = first; i < stretch.start; ++i)
        before.push_back(static_cast<std::int16_t>(valueOf(m_cells[static_cast<std::size_t>(i)])));
    std::vector<std::int16_t> decoded = before;
    const std::size_t unreliable = std::min(stretch.unreliable, before.size());
    std::fill(before.end() - static_cast<std::ptrdiff_t>(unreliable), before.end(), std::int16_t{-1});
    std::int64_t shift = 0;
    if (!BestShift(stretch, end, before, shift)) {
        if (!stretch.inPlace)
            return;
        // The stream itself went on here: where nothing better is found, the
        // history is what it decoded, as a plain decoder has it.
        shift = 0;
        before.swap(decoded);
    }
    const std::int64_t size = static_cast<std::int64_t>(before.size());
    for (std::int64_t j = 0; j < static_cast<std::int64_t>(kWindowSize); ++j) {
        const std::int64_t at = size - static_cast<std::int64_t>(kWindowSize) + shift + j;
        if (at >= 0 && at < size && before[static_cast<std::size_t>(at)] >= 0)
            m_inferred.emplace(stretch.unknowns + static_cast<std::uint32_t>(j), static_cast<unsigned char>(before[static_cast<std::size_t>(at)]));
    }
}

bool UnknownHistory::BestShift(const Stretch& stretch, std::int64_t end, const std::vector<std::int16_t>& before,
                               std::int64_t& bestShift) const
{
    const auto valueOf = [&](std::uint32_t cell) -> int {
        if (cell < kFirstUnknown)
            return static_cast<int>(cell);
        const auto inferred = m_inferred.find(cell);
        return inferred == m_inferred.end() ? -1 : inferred->second;
    };
    if (before.size() < kWindowSize / 4)
        return false;

    // Edges: an unknown of this stretch right after two known bytes. In text
    // decoded in step, a copy mostly continues its source's context: the two
    // bytes before the copy are the two before its source too. Each edge
    // votes for every shift that puts those two bytes right before it.
    // Where each pair of bytes stands: the places of pair k are
    // places[firstPlace[k] .. firstPlace[k + 1]).
    const auto pairAt = [&](std::size_t q) { return static_cast<std::size_t>(before[q - 1] << 8 | before[q]); };
    const auto known = [&](std::size_t q) { return before[q - 1] >= 0 && before[q] >= 0; };
    std::vector<std::uint32_t> firstPlace(65537, 0);
    for (std::size_t q = 1; q + 1 < before.size(); ++q)
        if (known(q))
            ++firstPlace[pairAt(q) + 1];
    for (std::size_t k = 1; k < firstPlace.size(); ++k)
        firstPlace[k] += firstPlace[k - 1];
    std::vector<std::int32_t> places(firstPlace.back());
    {
        std::vector<std::uint32_t> next(firstPlace.begin(), firstPlace.end() - 1);
        for (std::size_t q = 1; q + 1 < before.size(); ++q)
            if (known(q))
                places[next[pairAt(q)]++] = static_cast<std::int32_t>(q);
    }
    const std::int64_t size = static_cast<std::int64_t>(before.size());
    // Shift s puts lost byte j at before[size - 32768 + s + j]: s is how many
    // bytes more were lost than were decoded from damaged data before the
    // damage showed.
    const std::int64_t lowest = 1 - size;
    std::vector<std::uint32_t> votes(static_cast<std::size_t>(static_cast<std::int64_t>(kWindowSize) - lowest), 0);
    const std::uint32_t low = stretch.unknowns;
    const std::uint32_t high = stretch.unknowns + static_cast<std::uint32_t>(kWindowSize);
    std::size_t edges = 0;
    for (std::int64_t i = std::max<std::int64_t>(stretch.start, 2); i < end && edges < kAlignEvidence; ++i) {
        const std::uint32_t cell = m_cells[static_cast<std::size_t>(i)];
        if (cell < low || cell >= high)
            continue;
        const int firstByte = valueOf(m_cells[static_cast<std::size_t>(i - 2)]);
        const int secondByte = valueOf(m_cells[static_cast<std::size_t>(i - 1)]);
        if (firstByte < 0 || secondByte < 0)
            continue;
        ++edges;
        const std::int64_t j = cell - low;
        const std::size_t pair = static_cast<std::size_t>(firstByte << 8 | secondByte);
        for (std::uint32_t k = firstPlace[pair]; k < firstPlace[pair + 1]; ++k) {
            const std::int32_t q = places[k];
            const std::int64_t shift = q + 1 - size + static_cast<std::int64_t>(kWindowSize) - j;
            if (shift >= lowest && shift < static_cast<std::int64_t>(kWindowSize))
                ++votes[static_cast<std::size_t>(shift - lowest)];
        }
    }
    if (edges < kAlignMinimum)
        return false;

    // The candidates: the shifts with most votes and the small ones (a few
    // flipped bits lose or add a few bytes). Each is then weighed by how
    // usual the byte pairs are that it makes at the edges of copied unknowns.
    std::vector<std::int64_t> candidates;
    for (std::int64_t shift = -kNearShifts; shift <= kNearShifts; ++shift)
        if (shift >= lowest)
            candidates.push_back(shift);
    std::vector<std::size_t> order(votes.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    const std::size_t top = std::min(kVotedShifts, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(top), order.end(),
                      [&](std::size_t a, std::size_t b) { return votes[a] > votes[b]; });
    for (std::size_t k = 0; k < top && votes[order[k]] > 0; ++k)
        candidates.push_back(lowest + static_cast<std::int64_t>(order[k]));
    // A baseline of shifts spread evenly over the range.
    const std::int64_t range = static_cast<std::int64_t>(kWindowSize) - lowest;
    std::vector<std::int64_t> baseline;
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(kBaselineShifts); ++k)
        baseline.push_back(lowest + k * range / static_cast<std::int64_t>(kBaselineShifts));

    std::vector<std::uint32_t> pairs(65536, 0);
    for (std::size_t q = 1; q < before.size(); ++q)
        if (before[q - 1] >= 0 && before[q] >= 0)
            ++pairs[static_cast<std::size_t>(before[q - 1] << 8 | before[q])];
    for (std::int64_t i = std::max<std::int64_t>(stretch.start, 1); i < end; ++i) {
        const int a = valueOf(m_cells[static_cast<std::size_t>(i - 1)]);
        const int b = valueOf(m_cells[static_cast<std::size_t>(i)]);
        if (a >= 0 && b >= 0)
            ++pairs[static_cast<std::size_t>(a << 8 | b)];
    }
    struct Edge {
        std::int32_t unknown;
        std::int16_t left;
        std::int16_t right;
    };
    std::vector<Edge> sides;
    for (std::int64_t i = std::max<std::int64_t>(stretch.start, 1); i + 1 < end && sides.size() < kAlignEvidence; ++i) {
        const std::uint32_t cell = m_cells[static_cast<std::size_t>(i)];
        if (cell < low || cell >= high)
            continue;
        const int left = valueOf(m_cells[static_cast<std::size_t>(i - 1)]);
        const int right = valueOf(m_cells[static_cast<std::size_t>(i + 1)]);
        if (left >= 0 || right >= 0)
            sides.push_back({static_cast<std::int32_t>(cell - low), static_cast<std::int16_t>(left), static_cast<std::int16_t>(right)});
    }
    const auto score = [&](std::int64_t shift) {
        double sum = 0;
        std::size_t terms = 0;
        for (const Edge& edge : sides) {
            const std::int64_t at = size - static_cast<std::int64_t>(kWindowSize) + shift + edge.unknown;
            if (at < 0 || at >= size || before[static_cast<std::size_t>(at)] < 0)
                continue;
            const int b = before[static_cast<std::size_t>(at)];
            if (edge.left >= 0) {
                sum += std::log1p(static_cast<double>(pairs[static_cast<std::size_t>(edge.left << 8 | b)]));
                ++terms;
            }
            if (edge.right >= 0) {
                sum += std::log1p(static_cast<double>(pairs[static_cast<std::size_t>(b << 8 | edge.right)]));
                ++terms;
            }
        }
        return terms < kAlignMinimum ? -1.0 : sum / static_cast<double>(terms);
    };
    double usual = 0;
    std::size_t counted = 0;
    for (const std::int64_t shift : baseline) {
        const double value = score(shift);
        if (value >= 0) {
            usual += value;
            ++counted;
        }
    }
    double bestScore = -1;
    for (const std::int64_t shift : candidates) {
        const double value = score(shift);
        if (value > bestScore) {
            bestScore = value;
            bestShift = shift;
        }
    }
    // The lost history was the text before only when one shift stands out.
    return counted > 0 && bestScore >= kStandsOut * (usual / static_cast<double>(counted));
}

} // namespace zip
