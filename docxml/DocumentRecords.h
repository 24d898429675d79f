#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>

// Records shared by the document engine's steps. Texts hold the document's own
// bytes unchanged (UTF-8 as the file has it); offsets are byte offsets into
// word/document.xml, kept as 32-bit values because the engine reads no more
// than the first 2 GiB of a document.
//
// A document can hold a paragraph in a few dozen bytes, so the records are
// compact: the engine keeps two markers and two run records for each such
// paragraph, and what they take must stay a small multiple of those bytes.

// What a marker recognised: a paragraph's start or end tag, a table's start
// or end tag.
enum class MarkerName : std::uint8_t { None, ParaStart, ParaEnd, TableStart, TableEnd };

inline constexpr std::string_view MarkerNameText(MarkerName name)
{
    switch (name) {
    case MarkerName::ParaStart: return "ParaStart";
    case MarkerName::ParaEnd: return "ParaEnd";
    case MarkerName::TableStart: return "TableStart";
    case MarkerName::TableEnd: return "TableEnd";
    default: return "";
    }
}

// One recognised paragraph or table boundary.
struct Marker {
    MarkerName name = MarkerName::None;
    std::int32_t offset = 0; // scan offset at which the tag's window matched
};

// Character and paragraph properties in force while runs are parsed. They
// persist from run to run and from paragraph to paragraph.
struct RunProps {
    std::string font;
    std::string color;
    std::string themeColor;
    std::string themeShade;
    int size = 0; // points
    std::string highlight;
    std::string underlineStyle;
    std::string language;
    std::uint8_t italic = 0;
    std::uint8_t bold = 0;
    std::uint8_t underline = 0;
    std::uint8_t listParagraph = 0;
    std::string alignment;

    bool operator==(const RunProps&) const = default;
};

// One extracted text run, or the end of one body paragraph, as RunList keeps
// it. Its properties (font, colours, size, highlight, underline, language,
// italic, bold, list paragraph, alignment) are shared with every record that
// has the same, and its text lies in the list's text bytes.
struct RunRecord {
    std::uint32_t props = 0;      // index of its RunProps in the list's table
    std::uint32_t textStart = 0;  // its text: the list's text bytes
    std::uint32_t textLength = 0; // [textStart, textStart + textLength)
    std::uint8_t paragraphEnd = 0; // an end record: every string "###", size 9999
    std::uint8_t inTable = 0; // the table level (1 for a table of the body), 0 outside tables
    std::int32_t row = 0;     // 1-based row inside its table, 0 outside tables
    std::int32_t column = 0;  // 1-based cell inside its row, 0 outside tables
};

// One record as its readers see it: its own fields, the properties it shares
// and its text (a run's text as written in the file: character entities are
// not decoded). Valid until its list changes.
struct RunView {
    const RunProps& props;
    std::string_view text;
    std::uint8_t paragraphEnd;
    std::uint8_t inTable;
    int row;
    int column;
};

// The properties of an end-of-paragraph record, and its text.
const RunProps& ParagraphEndProps();
inline constexpr std::string_view kParagraphEndText = "###";

// The engine's run records in document order. Each distinct set of
// properties is kept once, in a table the records index; the texts lie end
// to end in one buffer. Copies are whole and independent.
class RunList {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = RunView;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const RunList* list, std::size_t index) : m_list(list), m_index(index) {}
        RunView operator*() const { return (*m_list)[m_index]; }
        Iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_index == other.m_index; }

    private:
        const RunList* m_list = nullptr;
        std::size_t m_index = 0;
    };

    std::size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    RunView operator[](std::size_t i) const { return View(m_records[i]); }
    RunView back() const { return View(m_records.back()); }
    Iterator begin() const { return Iterator(this, 0); }
    Iterator end() const { return Iterator(this, m_records.size()); }

    // Appends a record with these properties and this text; its
    // paragraphEnd, inTable, row and column are place's. Throws
    // std::bad_alloc when it cannot be held (the texts are limited to 4 GiB).
    void Append(const RunProps& props, std::string_view text, const RunRecord& place);
    // Appends c to the last record's text.
    void ExtendLastText(char c);
    // Empties the list and hands its memory back.
    void Release();

    // How many distinct sets of properties the records share.
    std::size_t PropsCount() const { return m_props.size(); }

private:
    RunView View(const RunRecord& record) const
    {
        return RunView{m_props[record.props],
                       std::string_view(m_text.data() + record.textStart, record.textLength),
                       record.paragraphEnd,
                       record.inTable,
                       record.row,
                       record.column};
    }
    std::uint32_t Intern(const RunProps& props);

    // Both grow in blocks, never by copying themselves: a list of millions of
    // records is never held twice over.
    std::deque<RunRecord> m_records;
    std::deque<RunProps> m_props;
    // Indexes of m_props by the hash of their properties.
    std::unordered_multimap<std::size_t, std::uint32_t> m_propsByHash;
    // The last two sets used: runs and paragraph ends mostly alternate
    // between them.
    std::uint32_t m_recentProps[2] = {0, 0};
    std::string m_text;
    // Where "###" of the end records lies in m_text; they all share it.
    std::uint32_t m_endTextStart = kNoText;
    static constexpr std::uint32_t kNoText = UINT32_MAX;
};
