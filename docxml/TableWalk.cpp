/*
 * Walks a table's structural tags level by level, keeping a stack of Level entries for the open
 * tables and one TableExtent for each table met. Tag sets aside tags of tables nested past
 * kMaxLevels and the body end, then hands each tag to Handle for the innermost level. When Handle
 * finds that a tag proves that level's end tag lost, EndLost closes the level and the same tag is
 * tried again one level out. EndCell, EndRow and Add record ends and events as they go, and Events
 * sorts and trims the record once the stack is empty.
 */
#include "docxml/TableWalk.h"

#include <algorithm>
#include <array>

namespace docxml {

namespace {

// Each enumerator is the index of its rule in kRules, so the two lists must stay in the same
// order.
enum Rule : unsigned {
    kTable, kTableEnd, kRow, kRowEnd, kCell, kCellEnd, kParagraph, kEmptyParagraph, kParagraphEnd, kBodyEnd
};

// "<w:p" must be followed by white space or '>', so "<w:p/>" matches only kEmptyParagraph and
// "<w:pPr" matches neither rule.
constexpr TagRuleSet<10> kRules{std::array<TagRule, 10>{{
    {"<w:tbl>", TagFollow::None, 0},
    {"</w:tbl>", TagFollow::None, 0},
    {"<w:tr", TagFollow::WhiteSpaceOrClose, 0},
    {"</w:tr>", TagFollow::None, 0},
    {"<w:tc", TagFollow::WhiteSpaceOrClose, 0},
    {"</w:tc>", TagFollow::None, 0},
    {"<w:p", TagFollow::WhiteSpaceOrClose, 0},
    {"<w:p/", TagFollow::None, 0},
    {"</w:p>", TagFollow::None, 0},
    {"</w:body>", TagFollow::None, 0},
}}};

// The index Add returns when events are not kept; EndLost's drop skips it.
constexpr std::size_t kNoEvent = static_cast<std::size_t>(-1);

} // namespace

TagRuleView TableWalk::Rules()
{
    return kRules;
}

TableWalk::TableWalk(std::int64_t tableTag, bool keepEvents) : m_keepEvents(keepEvents)
{
    Push(tableTag);
}

std::size_t TableWalk::Add(TableEvent::Kind kind, std::int64_t position, bool supplied)
{
    if (!m_keepEvents)
        return kNoEvent;
    // TableEvent holds positions in 32 bits, so the offset is narrowed here.
    m_events.push_back(TableEvent{kind, supplied, static_cast<std::int32_t>(position)});
    return m_events.size() - 1;
}

void TableWalk::Push(std::int64_t position)
{
    // Past kMaxLevels no Level or TableExtent is made, and Tag only counts this table's nesting
    // through m_hidden until its end tag.
    if (m_levels.size() >= kMaxLevels) {
        ++m_hidden;
        return;
    }
    Level level;
    level.table = m_tables.size();
    m_tables.push_back(TableExtent{position, position, false, false, false});
    level.tableEvent = Add(TableEvent::Kind::TableStart, position);
    m_levels.push_back(level);
}

void TableWalk::EndCell(std::int64_t position, bool supplied, std::int64_t after)
{
    Level& level = m_levels.back();
    Add(TableEvent::Kind::CellEnd, position, supplied);
    level.inCell = false;
    level.rowHasCell = true;
    // after lies past the end tag: position + 7 for a real "</w:tc>", the position itself for a
    // supplied end. EndLost ends the table there.
    level.lastCellEnd = after;
}

void TableWalk::EndRow(std::int64_t position, bool supplied, std::int64_t after)
{
    Level& level = m_levels.back();
    Add(TableEvent::Kind::RowEnd, position, supplied);
    level.inRow = false;
    level.rowHasCell = false;
    level.lastRowEnd = after;
}

void TableWalk::EndLost()
{
    Level& level = m_levels.back();
    const auto drop = [&](std::size_t event) {
        if (event != kNoEvent)
            m_events[event].kind = TableEvent::Kind::Dropped;
    };
    // A cell still open is incomplete: its content belongs to what holds
    // the table, and so does a row without a complete cell.
    if (level.inCell)
        drop(level.cellEvent);
    // Example: a row that ended at 107 and a cell of the next row that ended at 207 give end 207.
    // A table with no complete row or cell keeps both at -1 and counts as empty.
    const std::int64_t end = std::max(level.lastRowEnd, level.lastCellEnd);
    // An open row with a complete cell gets a supplied RowEnd right after that cell; an open row
    // with none is dropped like the cell.
    if (level.inRow) {
        if (level.rowHasCell)
            Add(TableEvent::Kind::RowEnd, end, true);
        else
            drop(level.rowEvent);
    }
    TableExtent& table = m_tables[level.table];
    table.ended = true;
    if (end < 0) {
        table.empty = true;
        drop(level.tableEvent);
    } else {
        table.end = end;
        Add(TableEvent::Kind::TableEnd, end, true);
    }
    m_levels.pop_back();
}

bool TableWalk::Handle(unsigned rule, std::int64_t position)
{
    Level& level = m_levels.back();
    switch (rule) {
    case kTable:
        // A table may start only inside a cell. Anywhere else it shows this level's end tag lost,
        // and returning false hands the same tag to the level outside.
        if (!level.inCell) {
            EndLost();
            return false;
        }
        Push(position);
        return true;
    case kTableEnd: {
        // A real end tag closes the innermost level's open cell and row with supplied ends at its
        // own position, then pops only that level.
        if (level.inCell)
            EndCell(position, true, position);
        if (level.inRow)
            EndRow(position, true, position);
        Add(TableEvent::Kind::TableEnd, position);
        TableExtent& table = m_tables[level.table];
        table.end = position;
        table.endTag = true;
        table.ended = true;
        m_levels.pop_back();
        return true;
    }
    case kRow:
        // A row start while a row is open means that row's end tag, and its cell's, were lost:
        // both end at the new tag.
        if (level.inRow) {
            if (level.inCell)
                EndCell(position, true, position);
            EndRow(position, true, position);
        }
        level.rowEvent = Add(TableEvent::Kind::RowStart, position);
        level.inRow = true;
        level.rowHasCell = false;
        return true;
    case kRowEnd:
        if (!level.inRow) {
            EndLost();
            return false;
        }
        if (level.inCell)
            EndCell(position, true, position);
        // 7 is the length of "</w:tr>", so lastRowEnd points just past the tag.
        EndRow(position, false, position + 7);
        return true;
    case kCell:
        if (!level.inRow) {
            // A cell outside any row gets a supplied RowStart at its own position.
            level.rowEvent = Add(TableEvent::Kind::RowStart, position, true);
            level.inRow = true;
            level.rowHasCell = false;
        } else if (level.inCell) {
            EndCell(position, true, position);
        }
        level.cellEvent = Add(TableEvent::Kind::CellStart, position);
        level.inCell = true;
        return true;
    case kCellEnd:
        if (!level.inCell) {
            EndLost();
            return false;
        }
        EndCell(position, false, position + 7);
        return true;
    case kParagraph:
    case kEmptyParagraph:
        if (!level.inCell) {
            EndLost();
            return false;
        }
        if (rule == kParagraph)
            Add(TableEvent::Kind::ParagraphStart, position);
        return true;
    case kParagraphEnd:
        // A paragraph end outside a cell is ignored and is not taken as proof of a lost end.
        if (level.inCell)
            Add(TableEvent::Kind::ParagraphEnd, position);
        return true;
    // kBodyEnd never gets here, because Tag handles it first.
    default:
        return true;
    }
}

bool TableWalk::Tag(unsigned rule, std::int64_t position)
{
    if (Done())
        return false;
    // While tables beyond kMaxLevels are open, only their start and end tags count, to find where
    // the deepest followed level resumes; every other tag is ignored.
    if (m_hidden > 0) {
        if (rule == kTable)
            ++m_hidden;
        else if (rule == kTableEnd)
            --m_hidden;
        return true;
    }
    if (rule == kBodyEnd) {
        Finish(position);
        return false;
    }
    // Each false from Handle pops one level and tries the tag again outside it. The loop stops
    // when a level accepts the tag or when the walked table itself has ended.
    while (!m_levels.empty() && !Handle(rule, position)) {
    }
    return !m_levels.empty();
}

bool TableWalk::Tags(unsigned mask, std::int64_t position)
{
    // Rules are applied in increasing index order, and the loop ends once no set bit remains at or
    // above rule.
    for (unsigned rule = 0; mask >> rule; ++rule) {
        if ((mask >> rule & 1u) && !Tag(rule, position))
            return false;
    }
    return true;
}

void TableWalk::Finish(std::int64_t)
{
    // Hidden tables are abandoned, and every open level then ends after its last complete row or
    // cell. The position is not used.
    m_hidden = 0;
    while (!m_levels.empty())
        EndLost();
}

std::vector<TableEvent> TableWalk::Events()
{
    if (!m_keepEvents || !Done() || m_tables.empty() || m_tables.front().empty)
        return {};
    // An end put where a lost one belonged lies before the tags that showed
    // it lost: in document order it comes before them, and before a tag
    // that begins where it ends. A table whose tags are all whole is in
    // that order already.
    const auto documentOrder = [](const TableEvent& a, const TableEvent& b) {
        // Example: when an inner table's end tag is lost and the outer cell's real "</w:tc>" is at
        // 207, both events sit at 207 and the supplied TableEnd sorts first. A RowStart at 110
        // recorded before a supplied TableEnd at 107 moves behind it.
        return a.position != b.position ? a.position < b.position : (a.supplied && !b.supplied);
    };
    if (!std::is_sorted(m_events.begin(), m_events.end(), documentOrder))
        std::stable_sort(m_events.begin(), m_events.end(), documentOrder);
    // The events kept move to the front in place: a table of a million
    // cells is not copied.
    std::size_t kept = 0;
    // depth counts TableStart against TableEnd, so nested pairs pass through and the loop stops at
    // the first TableStart's TableEnd. Events that sort after it, such as paragraph tags of a cell
    // EndLost dropped, stay out.
    int depth = 0;
    for (const TableEvent& event : m_events) {
        if (event.kind == TableEvent::Kind::Dropped)
            continue;
        // kept never passes the loop's index, so writing in place never overwrites an event still
        // to be read.
        m_events[kept++] = event;
        if (event.kind == TableEvent::Kind::TableStart)
            ++depth;
        else if (event.kind == TableEvent::Kind::TableEnd && --depth == 0)
            break; // what follows the walked table is not in it
    }
    m_events.resize(kept);
    return std::move(m_events);
}

} // namespace docxml
