#pragma once

#include "docxml/TagScanner.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace docxml {

// Where one table of a damaged document begins and ends.
struct TableExtent {
    std::int64_t start = 0; // its "<w:tbl>"
    // Where its "</w:tbl>" begins; where that tag belonged when it was lost
    // (right after the last complete row or cell).
    std::int64_t end = 0;
    bool endTag = false; // end is the table's own end tag
    bool empty = false;  // its end tag lost, and not one cell complete: no table at all
    bool ended = false;  // the walk saw where it ends
};

// One structural tag of a table as the walk made the nesting whole: every
// start has its end, rows hold cells, cells hold paragraph tags and tables.
struct TableEvent {
    enum class Kind : std::uint8_t {
        TableStart, TableEnd, RowStart, RowEnd, CellStart, CellEnd, ParagraphStart, ParagraphEnd, Dropped
    };
    Kind kind = Kind::Dropped;
    bool supplied = false; // an end put where damage lost the tag
    // Of the tag, or where the lost end belonged; 32 bits like every offset
    // of the engine, so that a table of a million cells costs little.
    std::int32_t position = 0;
};

// Follows the tags of one table from its "<w:tbl>" on and decides where it
// ends: at its own end tag, nesting counted, or, where that tag is lost,
// after its last complete row (or cell). Word puts nothing but rows in a
// table and nothing but cells in a row, so a table's end tag is known lost
// as soon as a paragraph or table begins outside its cells, an end tag of a
// cell or row it does not have open arrives, or the body or the bytes end.
// A cell or row whose own end tag is lost ends where the next one begins.
// Nested tables are followed the same way, level by level, so the walk
// finds the extent of every table it passes, each exactly as a walk from
// that table's own start would.
//
// Feed Tag with every tag that Rules() finds after the "<w:tbl>", in
// document order, until it returns false; call Finish when the bytes end
// first. A stop between calls leaves the walk unfinished.
class TableWalk {
public:
    // The tags the walk looks at, each reported at its own position.
    static TagRuleView Rules();

    // tableTag: the position of the "<w:tbl>" the walk starts at. With
    // events, the walk keeps the structure it makes whole (see Events).
    TableWalk(std::int64_t tableTag, bool keepEvents);

    // The tag of rule index rule at position. False once the walked table
    // has ended: no later tag can change anything.
    bool Tag(unsigned rule, std::int64_t position);
    // The tags of every rule index set in mask, all at position, as a scan
    // reports them; false as Tag is.
    bool Tags(unsigned mask, std::int64_t position);
    // The bytes end at position with tables still open: each ends after
    // its last complete row or cell.
    void Finish(std::int64_t position);

    bool Done() const { return m_levels.empty(); }
    // Every table seen, in order of their starts; the first is the walked
    // one. A table not yet ended has ended false.
    const std::vector<TableExtent>& Tables() const { return m_tables; }
    // The walked table's structure, in document order, from its TableStart
    // to its TableEnd; nothing when the table is empty. Valid once Done,
    // and once: the walk hands over what it kept.
    std::vector<TableEvent> Events();

    // Nested tables deeper than this are not followed: their tags count
    // towards the nesting only.
    static constexpr std::size_t kMaxLevels = 256;

private:
    struct Level {
        std::size_t table = 0;       // in m_tables
        std::size_t tableEvent = 0;  // its TableStart in m_events
        std::size_t rowEvent = 0;    // the open row's RowStart
        std::size_t cellEvent = 0;   // the open cell's CellStart
        bool inRow = false;
        bool inCell = false;
        bool rowHasCell = false;     // a complete cell in the open row
        std::int64_t lastRowEnd = -1;  // after the last complete row's end tag
        std::int64_t lastCellEnd = -1; // after the last complete cell's end tag
    };

    // False when the tag ended the innermost table instead; it then belongs
    // to the level outside.
    bool Handle(unsigned rule, std::int64_t position);
    void EndCell(std::int64_t position, bool supplied, std::int64_t after);
    void EndRow(std::int64_t position, bool supplied, std::int64_t after);
    void Push(std::int64_t position);
    // The innermost table's end tag is lost: it ends after its last complete row or cell.
    void EndLost();
    std::size_t Add(TableEvent::Kind kind, std::int64_t position, bool supplied = false);

    bool m_keepEvents;
    std::vector<Level> m_levels;
    std::size_t m_hidden = 0; // tables open beyond kMaxLevels
    std::vector<TableExtent> m_tables;
    std::vector<TableEvent> m_events;
};

} // namespace docxml
