#include "docxml/DocumentXml.h"

#include "docxml/KeyValue.h"
#include "docxml/ParagraphNesting.h"
#include "docxml/TableWalk.h"
#include "docxml/TagScanner.h"
#include "docxml/TextElements.h"

#include <algorithm>
#include <array>
#include <new>

using docxml::TagFollow;
using docxml::TagRule;
using docxml::TagScanner;

namespace docxml {

std::vector<std::pair<std::int64_t, std::int64_t>> FallbackStretches(std::string_view bytes, std::int64_t base)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> stretches;
    std::size_t at = bytes.find(kFallbackStart);
    while (at != std::string_view::npos) {
        const std::size_t close = bytes.find(kFallbackEnd, at);
        if (close == std::string_view::npos)
            break;
        const std::size_t end = close + kFallbackEnd.size();
        stretches.emplace_back(base + static_cast<std::int64_t>(at), base + static_cast<std::int64_t>(end));
        at = bytes.find(kFallbackStart, end);
    }
    return stretches;
}

} // namespace docxml

namespace {

using docxml::Boundary;
using docxml::TableEvent;

// Extra bytes read after a range: the windows of a range's last offsets look
// up to 25 bytes beyond it.
constexpr std::int64_t kWindowReach = 32;

// Numbering properties mark a list item.
constexpr docxml::TagRuleSet<2> kListRules{std::array<TagRule, 2>{{
    {"<w:numPr>", TagFollow::None, 0},
    {"</w:numPr>", TagFollow::None, 9},
}}};

// The bytes [from, to) of a view that starts at file offset base, as text.
std::string_view TextAt(std::string_view bytes, std::int64_t base, std::int64_t from, std::int64_t to)
{
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    from = std::clamp<std::int64_t>(from - base, 0, size);
    to = std::clamp<std::int64_t>(to - base, from, size);
    return docxml::UpToFirstNul(bytes.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
}

void ValueOr(std::string_view text, std::string_view key, std::string& field, std::string_view absent)
{
    if (!docxml::FindKeyValue(text, key, field))
        field.assign(absent);
}

// text without the elements named element (with their content, or
// self-closing): a tracked change's record of the old properties. A change
// whose end tag is lost takes the rest of the text with it.
std::string_view Without(std::string_view text, std::string_view element, std::string& scratch)
{
    std::size_t at = text.find(element);
    if (at == std::string_view::npos)
        return text;
    const std::string end = "</" + std::string(element.substr(1)) + ">";
    scratch.clear();
    std::size_t from = 0;
    while (at != std::string_view::npos) {
        scratch.append(text.substr(from, at - from));
        const std::size_t close = text.find('>', at);
        if (close == std::string_view::npos) {
            from = text.size();
            break;
        }
        if (text[close - 1] == '/') {
            from = close + 1;
        } else {
            const std::size_t endTag = text.find(end, close);
            from = endTag == std::string_view::npos ? text.size() : endTag + end.size();
        }
        at = text.find(element, from);
    }
    scratch.append(text.substr(std::min(from, text.size())));
    return scratch;
}

// The boundary of a table event, with the offsets of the marker scan.
Boundary BoundaryOf(const TableEvent& event)
{
    switch (event.kind) {
    case TableEvent::Kind::ParagraphStart: return Boundary{Boundary::Kind::ParagraphStart, event.position};
    case TableEvent::Kind::ParagraphEnd: return Boundary{Boundary::Kind::ParagraphEnd, event.position - 12};
    case TableEvent::Kind::TableStart: return Boundary{Boundary::Kind::TableStart, event.position - 18};
    case TableEvent::Kind::TableEnd: return Boundary{Boundary::Kind::TableEnd, event.position - 25};
    default: return Boundary{};
    }
}

bool IsStart(TableEvent::Kind kind)
{
    return kind == TableEvent::Kind::TableStart || kind == TableEvent::Kind::RowStart ||
           kind == TableEvent::Kind::CellStart;
}

bool IsEnd(TableEvent::Kind kind)
{
    return kind == TableEvent::Kind::TableEnd || kind == TableEvent::Kind::RowEnd ||
           kind == TableEvent::Kind::CellEnd;
}

// The index of the end of the table, row or cell that starts at events[i].
std::size_t EndOf(std::span<const TableEvent> events, std::size_t i)
{
    int depth = 0;
    for (std::size_t j = i; j < events.size(); ++j) {
        if (IsStart(events[j].kind))
            ++depth;
        else if (IsEnd(events[j].kind) && --depth == 0)
            return j;
    }
    return events.size() - 1;
}

} // namespace

void DocumentXml::CountStart(int level)
{
    if (level == 0)
        ++m_startsVisited;
}

void DocumentXml::ReportCount(int level)
{
    if (level == 0 && m_progressMarkers > 0)
        Progress(WM_PROGRESS_SETPOS,
                 static_cast<platform::WParam>(m_startsVisited * 100 / static_cast<std::int64_t>(m_progressMarkers)),
                 0);
}

void DocumentXml::ExtractRuns()
{
    Progress(WM_PROGRESS_SETRANGE, 0, 100);
    Progress(WM_PROGRESS_SETPOS, 0, 0);
    m_startsVisited = 0;
    m_progressMarkers = m_markers.size();
    try {
        // With no markers at all (a garbled root, body and every paragraph),
        // the whole document is read as loose text.
        ExtractFlow<Marker>(m_markers, 0, DocumentLength(), 0, [&](std::size_t k) {
            ParseTable(m_markers[k].offset, m_markers[k + 1].offset);
        });
    } catch (const std::bad_alloc&) {
        // Out of memory: the runs extracted so far stand.
    }
    m_run.inTable = 0;
    m_rowNumber = m_cellNumber = m_run.row = m_run.column = 0;
}

template <class Item>
void DocumentXml::ExtractFlow(std::span<const Item> items, std::int64_t from, std::int64_t to, int level,
                              const TableReader& readTable)
{
    using Kind = Boundary::Kind;
    const bool body = level == 0;
    // Everything before this offset is read; a stretch between what the
    // flow's paragraphs and tables cover is read as loose text.
    std::int64_t readUpTo = from;
    const auto readLoose = [&](std::int64_t until) {
        if (until > readUpTo && KeepGoing())
            ReadLoose(readUpTo, until);
        readUpTo = std::max(readUpTo, until);
    };
    // Paired only once a paragraph turns out to hold others, which most
    // documents never need.
    std::vector<std::size_t> paragraphEnds;
    const std::size_t n = items.size();
    for (std::size_t k = 0; k < n; ++k) {
        if (!KeepGoing())
            return;
        const Boundary item = docxml::BoundaryOf(items[k]);
        const bool hasNext = k + 1 < n;
        const Boundary next = hasNext ? docxml::BoundaryOf(items[k + 1]) : Boundary{};
        if (item.kind == Kind::ParagraphStart) {
            CountStart(level);
            readLoose(item.TagPosition());
            if (hasNext && next.kind == Kind::ParagraphEnd) {
                ReportCount(level);
                ReadParagraph(item.offset, next.TagPosition(), body);
                AppendParagraphEnd();
                readUpTo = next.After();
                ++k;
            } else {
                if (hasNext && paragraphEnds.empty())
                    paragraphEnds = docxml::MatchParagraphEnds(items);
                const std::size_t end = hasNext ? paragraphEnds[k] : docxml::kNoParagraphEnd;
                if (end != docxml::kNoParagraphEnd && HoldsTextBox(item.offset, next.TagPosition())) {
                    // A paragraph around a text box: its own runs and the
                    // box's paragraphs and tables, in document order.
                    ReportCount(level);
                    ExtractHoldingParagraph(items.subspan(k, end - k + 1), k, level, readTable);
                    readUpTo = docxml::BoundaryOf(items[end]).After();
                    k = end;
                } else {
                    // A start tag whose end tag is lost: the paragraph runs up
                    // to whatever begins next (a paragraph tag that damage
                    // garbled ends it there, see ScanRuns).
                    const std::int64_t stop = hasNext ? next.TagPosition() : to;
                    ReportCount(level);
                    ReadParagraph(item.offset, stop, body);
                    AppendParagraphEnd();
                    readUpTo = stop;
                }
            }
            m_runProps.listParagraph = 0;
        } else if (item.kind == Kind::TableStart) {
            CountStart(level);
            if (hasNext && next.kind == Kind::TableEnd) {
                readLoose(item.TagPosition());
                ReportCount(level);
                readTable(k);
                readUpTo = std::max(readUpTo, next.TagPosition());
                ++k;
            }
            m_runProps.listParagraph = 0;
        }
        // Other boundaries (an end whose start is lost) lie in loose text.
    }
    readLoose(to);
}

void DocumentXml::ReadParagraph(std::int64_t start, std::int64_t stop, bool body)
{
    if (stop < start)
        return;
    // The paragraph's properties come first: the alignment and the list
    // mark are looked for no further than this into it, which a paragraph
    // whose end tag damage lost (running on for megabytes) needs.
    constexpr std::int64_t kPropertiesReach = 64 * 1024;
    const std::int64_t propertiesEnd = std::min(stop, start + kPropertiesReach);
    const std::string_view bytes = Fetch(start, propertiesEnd - start + kWindowReach);
    if (m_readFailed)
        return;
    ReadAlignment(TextAt(bytes, start, start, propertiesEnd));
    if (body)
        ListParagraphTest(start, propertiesEnd);
    ScanRuns(start, stop);
}

void DocumentXml::ReadAlignment(std::string_view paragraph)
{
    // The paragraph's own properties, without a tracked change's old ones:
    // the runs, and what a text box inside holds, have their own.
    const std::size_t properties = paragraph.find("</w:pPr>");
    if (properties != std::string_view::npos)
        paragraph = paragraph.substr(0, properties);
    std::string scratch;
    ValueOr(Without(paragraph, "<w:pPrChange", scratch), "<w:jc w:val=", m_runProps.alignment, "NULL");
}

void DocumentXml::ReadLoose(std::int64_t from, std::int64_t to)
{
    ResetRunProperties();
    m_runProps.alignment = "NULL";
    m_runProps.listParagraph = 0;
    const std::size_t before = m_runs.size();
    ScanRuns(from, to);
    if (m_runs.size() != before)
        AppendParagraphEnd();
}

void DocumentXml::ParseTable(int start, int end)
{
    const std::int64_t tableTag = std::int64_t{start} + 18;
    const std::int64_t endTag = std::int64_t{end} + 25;
    if (endTag < tableTag)
        return;
    docxml::TableWalk walk(tableTag, true);
    ScanTags(tableTag + 7, endTag + 8, docxml::TableWalk::Rules(),
             [&](std::int64_t position, unsigned mask) { return KeepGoing() && walk.Tags(mask, position); });
    if (!KeepGoing())
        return;
    walk.Finish(endTag + 8);
    const std::vector<TableEvent> events = walk.Events();
    if (!events.empty())
        ParseRows(events, 1);
}

void DocumentXml::ParseRows(TableEvents table, int level)
{
    const RunRecord outer = m_run;
    const int outerRow = m_rowNumber;
    const int outerCell = m_cellNumber;
    m_run.inTable = static_cast<std::uint8_t>(level);
    m_rowNumber = 0;
    for (std::size_t i = 1; i + 1 < table.size(); ++i) {
        if (!KeepGoing())
            break;
        if (table[i].kind != TableEvent::Kind::RowStart)
            continue;
        const std::size_t end = EndOf(table, i);
        ++m_rowNumber;
        m_run.row = m_rowNumber;
        ParseCells(table.subspan(i, end - i + 1), level);
        i = end;
    }
    m_run.inTable = outer.inTable;
    m_run.row = outer.row;
    m_run.column = outer.column;
    m_rowNumber = outerRow;
    m_cellNumber = outerCell;
}

void DocumentXml::ParseCells(TableEvents row, int level)
{
    m_cellNumber = 0;
    for (std::size_t i = 1; i + 1 < row.size(); ++i) {
        if (!KeepGoing())
            break;
        if (row[i].kind != TableEvent::Kind::CellStart)
            continue;
        const std::size_t end = EndOf(row, i);
        ++m_cellNumber;
        m_run.column = m_cellNumber;
        ParseCellRuns(row.subspan(i, end - i + 1), level);
        i = end;
    }
}

void DocumentXml::ParseCellRuns(TableEvents cell, int level)
{
    // The cell's flow: its paragraph tags and the tables it holds, each
    // table's events kept for reading it.
    std::vector<Boundary> items;
    std::vector<std::size_t> tableEvents; // per item: where its table starts in cell
    for (std::size_t i = 1; i + 1 < cell.size(); ++i) {
        const Boundary item = BoundaryOf(cell[i]);
        if (item.kind == Boundary::Kind::Other)
            continue;
        items.push_back(item);
        tableEvents.push_back(i);
        if (item.kind == Boundary::Kind::TableStart) {
            i = EndOf(cell, i);
            items.push_back(BoundaryOf(cell[i]));
            tableEvents.push_back(i);
        }
    }
    const std::size_t first = m_runs.size();
    const auto readTable = [&](std::size_t k) {
        const std::size_t start = tableEvents[k];
        const std::size_t end = tableEvents[k + 1];
        if (level >= kMaxTableLevel) {
            // Too deep to draw: its text is the cell's.
            ReadLoose(cell[start].position, cell[end].position);
            return;
        }
        // A cell's position is known from its own records: one goes before
        // a table that would come first.
        if (m_runs.size() == first || m_runs.back().inTable != level)
            AppendParagraphEnd();
        ParseRows(cell.subspan(start, end - start + 1), level + 1);
    };
    ExtractFlow<Boundary>(items, cell.front().position, cell.back().position, level, readTable);
    if (m_runs.size() == first && KeepGoing())
        AppendParagraphEnd();
}

template <class Item>
void DocumentXml::ExtractHoldingParagraph(std::span<const Item> held, std::size_t first, int level,
                                          const TableReader& readTable)
{
    using Kind = Boundary::Kind;
    const bool body = level == 0;
    // The paragraphs open at this point, innermost last: where the text of
    // each that is not yet read begins, and what its first piece set.
    struct Open {
        std::int64_t from = 0;
        bool read = false;
        bool ended = false;
        std::string alignment;
    };
    std::vector<Open> open;
    const Boundary front = docxml::BoundaryOf(held.front());
    open.push_back(Open{front.offset, false, false, {}});
    const auto fallbacks = FallbackStretches(front.offset, docxml::BoundaryOf(held.back()).TagPosition());
    std::size_t nextFallback = 0;

    // Reads the innermost paragraph's text from where it stopped up to the
    // tag at end. Its first piece is read like a whole paragraph (its
    // properties are there); later pieces keep that alignment and carry no
    // list mark. A piece that gave runs is a paragraph of its own on the page.
    const auto readPiece = [&](std::int64_t end, bool last) {
        Open& paragraph = open.back();
        const std::size_t before = m_runs.size();
        if (end >= paragraph.from) {
            if (!paragraph.read) {
                ReadParagraph(paragraph.from, end, body);
                paragraph.alignment = m_runProps.alignment;
                paragraph.read = true;
            } else {
                m_runProps.alignment = paragraph.alignment;
                m_runProps.listParagraph = 0;
                ScanRuns(paragraph.from, end);
            }
        }
        if (m_runs.size() != before || (last && !paragraph.ended)) {
            AppendParagraphEnd();
            paragraph.ended = true;
        }
        m_runProps.listParagraph = 0;
    };

    for (std::size_t j = 1; j < held.size() && !open.empty(); ++j) {
        if (!KeepGoing())
            break;
        const Boundary boundary = docxml::BoundaryOf(held[j]);
        // The second copy of a text box: the text before it is read, the
        // copy itself, paragraphs, tables and runs, is passed over.
        while (nextFallback < fallbacks.size() && fallbacks[nextFallback].second <= boundary.TagPosition())
            ++nextFallback;
        if (nextFallback < fallbacks.size() && fallbacks[nextFallback].first <= boundary.TagPosition() &&
            (boundary.kind == Kind::ParagraphStart || boundary.kind == Kind::TableStart)) {
            const auto [copyStart, copyEnd] = fallbacks[nextFallback];
            readPiece(copyStart, false);
            while (j + 1 < held.size() && docxml::BoundaryOf(held[j + 1]).TagPosition() < copyEnd)
                ++j;
            open.back().from = copyEnd;
            continue;
        }
        switch (boundary.kind) {
        case Kind::ParagraphStart:
            readPiece(boundary.TagPosition(), false);
            open.push_back(Open{boundary.offset, false, false, {}});
            break;
        case Kind::ParagraphEnd:
            readPiece(boundary.TagPosition(), true);
            open.pop_back();
            if (!open.empty())
                open.back().from = boundary.After();
            break;
        case Kind::TableStart:
            if (j + 1 < held.size() && docxml::BoundaryOf(held[j + 1]).kind == Kind::TableEnd) {
                readPiece(boundary.TagPosition(), false);
                readTable(first + j);
                ++j;
                open.back().from = docxml::BoundaryOf(held[j]).TagPosition();
            }
            break;
        default:
            break;
        }
    }
}

std::int64_t DocumentXml::FirstParagraphTag(std::int64_t from, std::int64_t to)
{
    std::int64_t found = to;
    ScanTags(from, to, docxml::kRunRules, [&](std::int64_t offset, unsigned mask) {
        if (!(mask & docxml::kParagraphTagMask))
            return true;
        found = offset;
        return false;
    });
    return found;
}

void DocumentXml::ListParagraphTest(std::int64_t start, std::int64_t end)
{
    if (end < start)
        return;
    const std::string_view bytes = Fetch(start, end - start + kWindowReach);
    std::int64_t numStart = 0;
    std::int64_t numEnd = 0;
    TagScanner::ForEach(bytes, start, start, end, kListRules, [&](std::int64_t offset, unsigned mask) {
        if (!KeepGoing())
            return false;
        if (mask & 1u)
            numStart = offset;
        if (mask & 2u)
            numEnd = offset;
        if (numStart != numEnd)
            m_runProps.listParagraph = 1;
        return true;
    });
}

void DocumentXml::AppendParagraphEnd()
{
    // inTable, row and column stay: a paragraph of a table cell ends in its cell.
    m_run.paragraphEnd = 1;
    m_runs.Append(ParagraphEndProps(), kParagraphEndText, m_run);
}

void DocumentXml::ParseRuns(int start, int end)
{
    if (end < start)
        return;
    ReadParagraph(start, std::int64_t{end} + 12, false);
}

void DocumentXml::ScanRuns(std::int64_t from, std::int64_t to)
{
    using docxml::kRunRules;
    if (to <= from)
        return;

    int propertyDepth = 0; // property blocks nest inside a tracked change's
    std::int64_t propertyStart = 0;
    std::size_t paragraphFirst = m_runs.size(); // the paragraph being read begins here
    std::size_t runFirst = m_runs.size();       // and the run being read here
    bool paragraphTag = false;                  // a paragraph tag since the last text
    // Tabs and breaks of the run not yet in a record of its: they go before
    // its next text, or become a record of their own where the run ends.
    std::string breaks;
    const auto flushBreaks = [&] {
        if (!breaks.empty())
            AppendRun(breaks);
        breaks.clear();
    };
    // The stretch is read a window at a time (a stretch of loose text can be
    // most of the document), each window ending where a tag begins, so that
    // a text in it ends in it too.
    std::string_view bytes;
    std::int64_t base = from;
    const auto visit = [&](std::int64_t offset, unsigned mask) {
        if (!KeepGoing())
            return false;
        mask = docxml::ConsistentRunRules(mask, bytes, static_cast<std::size_t>(offset - base), m_garbledPrefixes);
        // A run has the properties of its own block and no others: what it
        // lacks comes from the styles, which the engine does not read.
        if (mask & docxml::kRunStartMask) {
            flushBreaks();
            ResetRunProperties();
            runFirst = m_runs.size();
        }
        if ((mask & (1u << docxml::kPropertyStartRule)) && propertyDepth++ == 0)
            propertyStart = offset;
        // (A block that began in an earlier window is lost with it.)
        if ((mask & (1u << docxml::kPropertyEndRule)) && propertyDepth > 0 && --propertyDepth == 0)
            ApplyRunProperties(propertyStart >= base ? TextAt(bytes, base, propertyStart + 7, offset) : "");
        if (mask & docxml::kParagraphSplitMask) {
            flushBreaks();
            paragraphTag = true;
        }
        for (const auto& [rule, c] : docxml::kRunBreakRules) {
            if (!(mask & (1u << rule)))
                continue;
            if (m_runs.size() > std::max(runFirst, paragraphFirst))
                m_runs.ExtendLastText(c);
            else
                breaks += c;
        }
        std::size_t textFrom = 0;
        std::size_t textTo = 0;
        if ((mask & docxml::kTextStartMask) &&
            docxml::TextElementContent(bytes, static_cast<std::size_t>(offset - base), textFrom, textTo)) {
            const std::string_view text = docxml::UpToFirstNul(bytes.substr(textFrom, textTo - textFrom));
            if (!text.empty()) {
                // The text after a paragraph tag belongs to the next paragraph.
                if (paragraphTag && m_runs.size() > paragraphFirst) {
                    AppendParagraphEnd();
                    m_runProps.listParagraph = 0;
                    paragraphFirst = runFirst = m_runs.size();
                }
                paragraphTag = false;
                if (breaks.empty()) {
                    AppendRun(text); // the usual run: its text goes straight to the list
                } else {
                    breaks += text;
                    AppendRun(breaks);
                    breaks.clear();
                }
            }
        }
        return true;
    };
    constexpr std::int64_t kWindow = (1 << 20) - kWindowReach;
    constexpr std::int64_t kLeast = (64 << 10) + kWindowReach;
    while (base < to) {
        const std::int64_t wanted = std::min(to - base, kWindow) + kWindowReach;
        bytes = FetchForward(base, wanted, std::min(wanted, kLeast));
        if (m_readFailed || bytes.empty())
            break;
        const std::int64_t usable = ReadableEnd(base, bytes, kWindowReach) - base;
        if (usable <= 0)
            break;
        std::int64_t end = to;
        if (to - base > usable) {
            const std::size_t lastTag = bytes.substr(0, static_cast<std::size_t>(usable)).rfind('<');
            end = base + (lastTag != std::string_view::npos && lastTag > 0 ? static_cast<std::int64_t>(lastTag) : usable);
        }
        if (!TagScanner::ForEach(bytes, base, base, end - 1, kRunRules, visit))
            break;
        base = end;
    }
    flushBreaks();
}
void DocumentXml::ResetRunProperties()
{
    // What a property block without any of the keys gives.
    m_runProps.font = "Default";
    m_runProps.size = 0;
    m_runProps.color = m_runProps.themeColor = m_runProps.themeShade = m_runProps.highlight =
        m_runProps.underlineStyle = "NULL";
    m_runProps.underline = 0;
    m_runProps.language = "Default";
    m_runProps.bold = m_runProps.italic = 0;
}

void DocumentXml::ApplyRunProperties(std::string_view block)
{
    // A tracked change keeps the run's old properties inside its own block;
    // they are history, not what the run looks like now.
    std::string scratch;
    const std::string_view properties = Without(block, "<w:rPrChange", scratch);
    std::string value;
    ValueOr(properties, "w:rFonts w:ascii=", m_runProps.font, "Default");
    // A block without a size leaves it to the styles, which the engine does
    // not read: the size is unknown (0), not the last one seen.
    m_runProps.size = docxml::FindKeyValue(properties, "<w:sz w:val=", value) ? docxml::ReadDecimal(value) / 2 : 0;
    ValueOr(properties, "<w:color w:val=", m_runProps.color, "NULL");
    ValueOr(properties, "w:themeColor=", m_runProps.themeColor, "NULL");
    ValueOr(properties, "w:themeShade=", m_runProps.themeShade, "NULL");
    ValueOr(properties, "<w:highlight w:val=", m_runProps.highlight, "NULL");
    if (docxml::FindKeyValue(properties, "<w:u w:val=", m_runProps.underlineStyle)) {
        m_runProps.underline = 1;
    } else {
        m_runProps.underlineStyle = "NULL";
        m_runProps.underline = 0;
    }
    ValueOr(properties, " <w:lang w:val=", m_runProps.language, "Default");
    m_runProps.bold = properties.find("<w:b/>") != std::string_view::npos ? 1 : 0;
    m_runProps.italic = properties.find("<w:i/>") != std::string_view::npos ? 1 : 0;
}

void DocumentXml::AppendRun(std::string_view text)
{
    // The record shares the properties in force with every run that has the
    // same; inTable, row and column are where the walk is.
    m_run.paragraphEnd = 0;
    m_runs.Append(m_runProps, text, m_run);
}

void DocumentXml::ReleaseBuffers()
{
    // Swapping with empty vectors hands the memory back, not just the elements.
    std::vector<std::vector<char>>().swap(m_buffers);
    ResetReadWindow();
    std::vector<Marker>().swap(m_markers);
    m_runs.Release();
}
