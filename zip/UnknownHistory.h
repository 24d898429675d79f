#pragma once

#include "zip/BufferedOutput.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zip {

// Output decoded after damage, where the 32 KiB of history that
// back-references reach into were never recovered. Each byte of that lost
// history is an unknown of its own, and a copy of it stays that same unknown
// wherever it is copied to, so that one inference fills every copy.
//
// Before the output is written, unknowns are inferred where damage destroyed
// only a stretch in the middle: the lost history is then mostly the text
// decoded before the damage, shifted by an amount that the byte pairs at the
// edges of copied unknowns reveal. Unknowns that nothing settles are written
// as '?', which cannot forge markup.
class UnknownHistory {
public:
    // How history was lost: the last `unreliable` bytes before were decoded
    // out of step; inPlace when the stream itself went on (decoding cleanly
    // but out of step), so that what it decoded is the history wherever
    // nothing better is found.
    struct Loss {
        std::size_t unreliable = 0;
        bool inPlace = false;
    };

    // reference: text decoded before the damage (the last 64 KiB count).
    UnknownHistory(std::string_view reference, Loss loss);

    // From here on the history is lost again: new unknowns.
    void Restart(Loss loss);

    // The byte `distance` back from the end, or -1 when it is unknown.
    int ValueBack(std::size_t distance) const
    {
        if (distance > m_cells.size())
            return -1;
        const std::uint32_t cell = m_cells[m_cells.size() - distance];
        return cell < kFirstUnknown ? static_cast<int>(cell) : -1;
    }

    void Literal(unsigned char value) { m_cells.push_back(value); }
    void Copy(unsigned distance, unsigned length);

    std::size_t Pending() const { return m_cells.size(); }

    // Infers what it can and writes the output, all of it when final, else
    // all but the last 32 KiB, which later copies still reach. Returns false
    // when the output could not be written.
    bool Write(BufferedOutput& output, bool final);

private:
    static constexpr std::uint32_t kFirstUnknown = 256;

    // One loss of history: its unknowns and where its output begins.
    struct Stretch {
        std::uint32_t unknowns;
        std::int64_t start;
        std::size_t unreliable;
        bool inPlace;
        bool aligned;
    };

    void AlignStretches();
    void Align(const Stretch& stretch, std::int64_t end);
    bool BestShift(const Stretch& stretch, std::int64_t end, const std::vector<std::int16_t>& before,
                   std::int64_t& shift) const;

    std::vector<std::uint32_t> m_cells; // a byte (below 256) or an unknown
    std::int64_t m_stretchStart = 0;    // index in m_cells where the latest loss of history happened
    std::uint32_t m_stretchUnknowns = kFirstUnknown; // the unknown of the oldest lost byte of it
    std::uint32_t m_nextUnknown = kFirstUnknown;
    std::vector<Stretch> m_stretches;
    std::unordered_map<std::uint32_t, unsigned char> m_inferred;
    std::string m_reference; // text written before the cells, for alignment
};

} // namespace zip
