#include "docxml/DocumentXml.h"

#include "docxml/KeyValue.h"
#include "docxml/TagScanner.h"

#include <algorithm>
#include <array>
#include <new>

using docxml::TagFollow;
using docxml::TagRule;
using docxml::TagScanner;

namespace {

// Extra bytes read after a range: the windows of a range's last offsets look
// up to 25 bytes beyond it.
constexpr std::int64_t kWindowReach = 32;

// Numbering properties mark a list item.
constexpr std::array<TagRule, 2> kListRules{{
    {"<w:numPr>", TagFollow::None, 0},
    {"</w:numPr>", TagFollow::None, 9},
}};

// Run-property blocks and run texts inside one paragraph.
constexpr std::array<TagRule, 4> kRunRules{{
    {"<w:rPr>", TagFollow::None, 0},
    {"</w:rPr>", TagFollow::None, 7},
    {"<w:t", TagFollow::SpaceOrClose, 0},
    {"</w:t>", TagFollow::None, 5},
}};
constexpr unsigned kPropertyStart = 1, kPropertyEnd = 2, kTextStart = 4, kTextEnd = 8;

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
    try {
        for (std::size_t k = 0; k + 1 < n; ++k) {
            if (!KeepGoing())
                break;
            const Marker& marker = m_markers[k];
            const Marker& next = m_markers[k + 1];
            if (IsMarker(marker, "ParaStart")) {
                ++count;
                if (IsMarker(next, "ParaEnd")) {
                    Progress(WM_PROGRESS_SETPOS, static_cast<platform::WParam>(count * 100 / static_cast<std::int64_t>(n)), 0);
                    ListParagraphTest(marker.offset, next.offset);
                    ParseRuns(marker.offset, next.offset);
                }
                // Also a start tag without its end: an empty paragraph.
                AppendParagraphEnd();
            }
            m_runProps.listParagraph = 0;
            if (IsMarker(marker, "TableStart")) {
                m_run.inTable = 1;
                ++count;
                if (IsMarker(next, "TableEnd")) {
                    Progress(WM_PROGRESS_SETPOS, static_cast<platform::WParam>(count * 100 / static_cast<std::int64_t>(n)), 0);
                    ParseTable(marker.offset, next.offset);
                }
                m_run.inTable = 0;
                m_rowNumber = 0;
                m_cellNumber = 0;
                m_run.row = 0;
                m_run.column = 0;
            }
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the runs extracted so far stand.
        m_run.inTable = 0;
        m_rowNumber = m_cellNumber = m_run.row = m_run.column = 0;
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
    m_run.inTable = 0;
    m_run.listParagraph = 0;
    m_run.paragraphEnd = 1;
    m_runs.push_back(m_run);
}

void DocumentXml::ParseRuns(int start, int end)
{
    if (end < start)
        return;
    const std::int64_t first = start;
    const std::int64_t last = end;
    const std::string_view bytes = Fetch(first, last - first + kWindowReach);
    if (m_readFailed)
        return;

    const std::string_view paragraph = TextAt(bytes, first, first, last);
    ValueOr(paragraph, "<w:jc w:val=", m_runProps.alignment, "NULL");

    std::int64_t propertyStart = 0, propertyEnd = 0, textStart = 0, textEnd = 0;
    bool propertyOpen = false, textOpen = false;
    TagScanner::ForEach(bytes, first, first, last, kRunRules, [&](std::int64_t offset, unsigned mask) {
        if (!KeepGoing())
            return false;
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

void DocumentXml::ApplyRunProperties(std::string_view properties)
{
    std::string value;
    ValueOr(properties, "w:rFonts w:ascii=", m_runProps.font, "Default");
    if (docxml::FindKeyValue(properties, "<w:sz w:val=", value))
        m_runProps.size = docxml::ReadDecimal(value) / 2;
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
    for (std::size_t j = 0; j + 1 < m_cellParagraphs.size(); ++j) {
        if (!KeepGoing())
            break;
        if (m_cellParagraphs[j].kind == 'S' && m_cellParagraphs[j + 1].kind == 'E')
            ParseRuns(m_cellParagraphs[j].offset, m_cellParagraphs[j + 1].offset);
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
