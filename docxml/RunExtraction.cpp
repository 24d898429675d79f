#include "docxml/DocumentXml.h"

#include "docxml/KeyValue.h"
#include "docxml/ParagraphNesting.h"
#include "docxml/TagScanner.h"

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

// Extra bytes read after a range: the windows of a range's last offsets look
// up to 25 bytes beyond it.
constexpr std::int64_t kWindowReach = 32;

// Numbering properties mark a list item.
constexpr std::array<TagRule, 2> kListRules{{
    {"<w:numPr>", TagFollow::None, 0},
    {"</w:numPr>", TagFollow::None, 9},
}};

// Runs, run-property blocks and run texts inside one paragraph.
constexpr std::array<TagRule, 5> kRunRules{{
    {"<w:rPr>", TagFollow::None, 0},
    {"</w:rPr>", TagFollow::None, 7},
    {"<w:t", TagFollow::SpaceOrClose, 0},
    {"</w:t>", TagFollow::None, 5},
    {"<w:r", TagFollow::WhiteSpaceOrClose, 0},
}};
constexpr unsigned kPropertyStart = 1, kPropertyEnd = 2, kTextStart = 4, kTextEnd = 8, kRunStart = 16;

// Rows, cells and cell paragraphs: a start tag is the element name followed by
// '>' or white space; the end entries keep the offsets the walk has always used
// (13, 6 and 12 bytes before their end tags).
constexpr std::array<TagRule, 2> kRowRules{{
    {"<w:tr", TagFollow::WhiteSpaceOrClose, 0},
    {"</w:tr>", TagFollow::None, 13},
}};
constexpr std::array<TagRule, 2> kCellRules{{
    {"<w:tc", TagFollow::WhiteSpaceOrClose, 0},
    {"</w:tc>", TagFollow::None, 6},
}};
constexpr std::array<TagRule, 2> kCellParagraphRules{{
    {"<w:p", TagFollow::WhiteSpaceOrClose, 0},
    {"</w:p>", TagFollow::None, 12},
}};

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

} // namespace

void DocumentXml::ExtractRuns()
{
    const std::size_t n = m_markers.size();
    Progress(WM_PROGRESS_SETRANGE, 0, 100);
    Progress(WM_PROGRESS_SETPOS, 0, 0);
    std::int64_t count = 0;
    if (n == 0)
        return;
    // Paired only once a paragraph turns out to hold others, which most
    // documents never need.
    std::vector<std::size_t> paragraphEnds;
    const auto reportCount = [&] {
        Progress(WM_PROGRESS_SETPOS, static_cast<platform::WParam>(count * 100 / static_cast<std::int64_t>(n)), 0);
    };
    try {
        for (std::size_t k = 0; k + 1 < n; ++k) {
            if (!KeepGoing())
                break;
            const Marker& marker = m_markers[k];
            const Marker& next = m_markers[k + 1];
            if (IsMarker(marker, "ParaStart")) {
                ++count;
                if (IsMarker(next, "ParaEnd")) {
                    reportCount();
                    ListParagraphTest(marker.offset, next.offset);
                    ParseRuns(marker.offset, next.offset);
                    AppendParagraphEnd();
                } else {
                    if (paragraphEnds.empty())
                        paragraphEnds = docxml::MatchParagraphEnds(std::span<const Marker>(m_markers));
                    const std::size_t end = paragraphEnds[k];
                    if (end != docxml::kNoParagraphEnd &&
                        HoldsTextBox(marker.offset, docxml::BoundaryOf(next).TagPosition())) {
                        // A paragraph around a text box: its own runs and the
                        // box's paragraphs and tables, in document order.
                        reportCount();
                        std::vector<docxml::Boundary> held;
                        for (std::size_t j = k; j <= end; ++j)
                            held.push_back(docxml::BoundaryOf(m_markers[j]));
                        ExtractHoldingParagraph(held, true);
                        k = end;
                    } else {
                        // A start tag without its end: an empty paragraph.
                        AppendParagraphEnd();
                    }
                }
            }
            m_runProps.listParagraph = 0;
            if (IsMarker(marker, "TableStart")) {
                ++count;
                if (IsMarker(next, "TableEnd")) {
                    reportCount();
                    ExtractTable(marker.offset, next.offset);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the runs extracted so far stand.
        m_run.inTable = 0;
        m_rowNumber = m_cellNumber = m_run.row = m_run.column = 0;
    }
}

void DocumentXml::ExtractTable(std::int64_t start, std::int64_t end)
{
    m_run.inTable = 1;
    ParseTable(static_cast<int>(start), static_cast<int>(end));
    m_run.inTable = 0;
    m_rowNumber = 0;
    m_cellNumber = 0;
    m_run.row = 0;
    m_run.column = 0;
}

void DocumentXml::ExtractHoldingParagraph(std::span<const docxml::Boundary> held, bool body)
{
    using Kind = docxml::Boundary::Kind;
    // The paragraphs open at this point, innermost last: where the text of
    // each that is not yet read begins, and what its first piece set.
    struct Open {
        std::int64_t from = 0;
        bool read = false;
        bool ended = false;
        std::string alignment;
    };
    std::vector<Open> open;
    open.push_back(Open{held.front().offset, false, false, {}});
    const auto fallbacks = FallbackStretches(held.front().offset, held.back().offset);
    std::size_t nextFallback = 0;

    // Reads the innermost paragraph's text from where it stopped up to end.
    // Its first piece is read like a whole paragraph (its properties are
    // there); later pieces keep that alignment and carry no list mark. A
    // piece that gave runs is a paragraph of its own on the page.
    const auto readPiece = [&](std::int64_t end, bool last) {
        Open& paragraph = open.back();
        const std::size_t before = m_runs.size();
        if (end >= paragraph.from) {
            if (!paragraph.read) {
                if (body)
                    ListParagraphTest(paragraph.from, end);
                ParseRuns(static_cast<int>(paragraph.from), static_cast<int>(end));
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
        const docxml::Boundary& boundary = held[j];
        // The second copy of a text box: the text before it is read, the
        // copy itself, paragraphs, tables and runs, is passed over.
        while (nextFallback < fallbacks.size() && fallbacks[nextFallback].second <= boundary.TagPosition())
            ++nextFallback;
        if (nextFallback < fallbacks.size() && fallbacks[nextFallback].first <= boundary.TagPosition() &&
            (boundary.kind == Kind::ParagraphStart || boundary.kind == Kind::TableStart)) {
            const auto [copyStart, copyEnd] = fallbacks[nextFallback];
            readPiece(copyStart, false);
            while (j + 1 < held.size() && held[j + 1].TagPosition() < copyEnd)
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
            readPiece(boundary.offset, true);
            open.pop_back();
            if (!open.empty())
                open.back().from = boundary.After();
            break;
        case Kind::TableStart:
            if (body && j + 1 < held.size() && held[j + 1].kind == Kind::TableEnd) {
                readPiece(boundary.TagPosition(), false);
                ExtractTable(boundary.offset, held[j + 1].offset);
                ++j;
                open.back().from = held[j].After();
            }
            break;
        default:
            break;
        }
    }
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
    for (std::string* field : {&m_run.font, &m_run.color, &m_run.themeColor, &m_run.themeShade, &m_run.highlight,
                               &m_run.underlineStyle, &m_run.language, &m_run.text, &m_run.alignment})
        field->assign("###");
    m_run.size = 9999;
    m_run.italic = m_run.bold = m_run.underline = 0;
    m_run.listParagraph = 0;
    m_run.paragraphEnd = 1;
    // inTable, row and column stay: a paragraph of a table cell ends in its cell.
    m_runs.push_back(m_run);
}

void DocumentXml::ParseRuns(int start, int end)
{
    if (end < start)
        return;
    const std::string_view bytes = Fetch(start, std::int64_t{end} - start + kWindowReach);
    if (m_readFailed)
        return;
    ValueOr(TextAt(bytes, start, start, end), "<w:jc w:val=", m_runProps.alignment, "NULL");
    ScanRuns(start, end);
}

void DocumentXml::ScanRuns(std::int64_t first, std::int64_t last)
{
    if (last < first)
        return;
    const std::string_view bytes = Fetch(first, last - first + kWindowReach);
    if (m_readFailed)
        return;

    std::int64_t propertyStart = 0, propertyEnd = 0, textStart = 0, textEnd = 0;
    bool propertyOpen = false, textOpen = false;
    TagScanner::ForEach(bytes, first, first, last, kRunRules, [&](std::int64_t offset, unsigned mask) {
        if (!KeepGoing())
            return false;
        // A run has the properties of its own block and no others: what it
        // lacks comes from the styles, which the engine does not read.
        if (mask & kRunStart)
            ResetRunProperties();
        if (mask & kPropertyStart) {
            propertyStart = offset;
            propertyOpen = true;
        }
        if (mask & kPropertyEnd)
            propertyEnd = offset;
        if (propertyOpen && propertyEnd - propertyStart >= 1) {
            ApplyRunProperties(TextAt(bytes, first, propertyStart + 7, propertyEnd + 7));
            propertyStart = propertyEnd = 0;
            propertyOpen = false;
        }
        if (mask & kTextStart) {
            textStart = offset;
            textOpen = true;
        }
        if (mask & kTextEnd)
            textEnd = offset;
        if (textOpen && textEnd - textStart >= 1) {
            AppendRun(TextAt(bytes, first, textStart + 5, textEnd + 5));
            textStart = textEnd = 0;
            textOpen = false;
        }
        return true;
    });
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

void DocumentXml::ApplyRunProperties(std::string_view properties)
{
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
    // A start tag with xml:space="preserve" lies inside the range read; its
    // 21 characters (attribute, value and '>') are dropped wherever the
    // attribute name appears.
    if (text.find("xml:space=") != std::string_view::npos)
        text = text.size() > 21 ? text.substr(21) : std::string_view();
    m_run.font = m_runProps.font;
    m_run.color = m_runProps.color;
    m_run.themeColor = m_runProps.themeColor;
    m_run.themeShade = m_runProps.themeShade;
    m_run.size = m_runProps.size;
    m_run.highlight = m_runProps.highlight;
    m_run.underlineStyle = m_runProps.underlineStyle;
    m_run.language = m_runProps.language;
    m_run.italic = m_runProps.italic;
    m_run.bold = m_runProps.bold;
    m_run.underline = m_runProps.underline;
    m_run.text.assign(text);
    m_run.paragraphEnd = 0;
    m_run.listParagraph = m_runProps.listParagraph;
    m_run.alignment = m_runProps.alignment;
    m_runs.push_back(m_run);
}

void DocumentXml::ParseTable(int start, int end)
{
    const std::int64_t first = start;
    const std::int64_t last = static_cast<std::int64_t>(end) + 5;
    if (last >= first) {
        // The table's own bytes and the row windows' reach; the row, cell and
        // paragraph walks below read inside this stretch again.
        const std::string_view bytes = Fetch(first, last - first + kWindowReach);
        TagScanner::ForEach(bytes, first, first, last, kRowRules, [&](std::int64_t offset, unsigned mask) {
            if (!KeepGoing())
                return false;
            m_rowTag.offset = static_cast<std::int32_t>(offset);
            if (mask & 1u) {
                m_rowTag.kind = 'S';
                m_rows.push_back(m_rowTag);
            }
            if (mask & 2u) {
                m_rowTag.kind = 'E';
                m_rows.push_back(m_rowTag);
            }
            return true;
        });
        ParseRows();
    }
    m_rows.clear();
    m_cells.clear();
}

void DocumentXml::ParseRows()
{
    if (m_rows.empty())
        return;
    for (std::size_t j = 0; j + 1 < m_rows.size(); ++j) {
        if (!KeepGoing())
            break;
        if (m_rows[j].kind != 'S')
            continue;
        if (m_rows[j + 1].kind == 'E') {
            ++m_rowNumber;
            m_run.row = m_rowNumber;
            ParseCells(m_rows[j].offset, m_rows[j + 1].offset);
            ParseCellParagraphs();
        } else {
            // The next row starts before this one ends: a table nested in one
            // of its cells. What the row holds before the nested table is a
            // row of its own, its last cell running up to the nested row.
            ++m_rowNumber;
            m_run.row = m_rowNumber;
            const std::int32_t nestedRow = m_rows[j + 1].offset;
            ParseCells(m_rows[j].offset, nestedRow);
            if (!m_cells.empty() && m_cells.back().kind == 'S' && m_cells.back().offset <= nestedRow - 6) {
                m_cellTag.kind = 'E';
                m_cellTag.offset = nestedRow - 6;
                m_cells.push_back(m_cellTag);
            }
            ParseCellParagraphs();
        }
        m_cells.clear();
        m_cellNumber = 0;
    }
}

void DocumentXml::ParseCells(int start, int end)
{
    if (end < start)
        return;
    const std::int64_t first = start;
    const std::int64_t last = end;
    const std::string_view bytes = Fetch(first, last - first + kWindowReach);
    TagScanner::ForEach(bytes, first, first, last, kCellRules, [&](std::int64_t offset, unsigned mask) {
        if (!KeepGoing())
            return false;
        m_cellTag.offset = static_cast<std::int32_t>(offset);
        if (mask & 1u) {
            m_cellTag.kind = 'S';
            m_cells.push_back(m_cellTag);
        }
        if (mask & 2u) {
            m_cellTag.kind = 'E';
            m_cells.push_back(m_cellTag);
        }
        return true;
    });
}

void DocumentXml::ParseCellParagraphs()
{
    for (std::size_t j = 0; j < m_cells.size(); ++j) {
        if (!KeepGoing())
            break;
        if (m_cells[j].kind != 'S' || j + 1 >= m_cells.size() || m_cells[j + 1].kind != 'E')
            continue;
        ++m_cellNumber;
        m_run.column = m_cellNumber;
        const std::int64_t first = m_cells[j].offset;
        const std::int64_t last = m_cells[j + 1].offset;
        if (last >= first) {
            const std::string_view bytes = Fetch(first, last - first + kWindowReach);
            TagScanner::ForEach(bytes, first, first, last, kCellParagraphRules,
                                [&](std::int64_t offset, unsigned mask) {
                                    if (!KeepGoing())
                                        return false;
                                    m_cellParagraphTag.offset = static_cast<std::int32_t>(offset);
                                    if (mask & 1u) {
                                        m_cellParagraphTag.kind = 'S';
                                        m_cellParagraphs.push_back(m_cellParagraphTag);
                                    }
                                    if (mask & 2u) {
                                        m_cellParagraphTag.kind = 'E';
                                        m_cellParagraphs.push_back(m_cellParagraphTag);
                                    }
                                    return true;
                                });
        }
        ParseCellRuns();
        m_cellParagraphs.clear();
    }
}

void DocumentXml::ParseCellRuns()
{
    if (m_cellParagraphs.empty())
        return;
    std::vector<std::size_t> paragraphEnds;
    for (std::size_t j = 0; j + 1 < m_cellParagraphs.size(); ++j) {
        if (!KeepGoing())
            break;
        if (m_cellParagraphs[j].kind != 'S')
            continue;
        if (m_cellParagraphs[j + 1].kind == 'E') {
            ParseRuns(m_cellParagraphs[j].offset, m_cellParagraphs[j + 1].offset);
            AppendParagraphEnd();
            continue;
        }
        // A paragraph around a text box, as in the body.
        if (paragraphEnds.empty())
            paragraphEnds = docxml::MatchParagraphEnds(std::span<const TagPos>(m_cellParagraphs));
        const std::size_t end = paragraphEnds[j];
        if (end != docxml::kNoParagraphEnd &&
            HoldsTextBox(m_cellParagraphs[j].offset, m_cellParagraphs[j + 1].offset)) {
            std::vector<docxml::Boundary> held;
            for (std::size_t k = j; k <= end; ++k)
                held.push_back(docxml::BoundaryOf(m_cellParagraphs[k]));
            ExtractHoldingParagraph(held, false);
            j = end;
        }
    }
}

void DocumentXml::ReleaseBuffers()
{
    // Swapping with empty vectors hands the memory back, not just the elements.
    std::vector<std::vector<char>>().swap(m_buffers);
    ResetReadWindow();
    std::vector<Marker>().swap(m_markers);
    std::vector<RunRecord>().swap(m_runs);
}
