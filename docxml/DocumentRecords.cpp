/*
 * Stores extracted text runs compactly. Each distinct RunProps is kept once in a table that
 * records index, and new sets are found through a small recent-use cache and then a hash multimap.
 * Texts lie end to end in one byte buffer, and every paragraph-end "###" record points at a single
 * shared copy. ExtendLastText takes that sharing into account, and Release frees all the storage.
 */
#include "docxml/DocumentRecords.h"

#include <functional>
#include <new>

namespace {

std::size_t HashOf(const RunProps& props)
{
    // Every RunProps field is mixed in, and the four flags are packed into bits 0 to 3, so props
    // that compare equal always hash equally.
    std::size_t hash = std::hash<int>()(props.size);
    const auto mix = [&](std::size_t value) { hash ^= value + 0x9E3779B97F4A7C15u + (hash << 6) + (hash >> 2); };
    for (const std::string* field : {&props.font, &props.color, &props.themeColor, &props.themeShade, &props.highlight,
                                     &props.underlineStyle, &props.language, &props.alignment})
        mix(std::hash<std::string_view>()(*field));
    mix(static_cast<std::size_t>(props.italic) | static_cast<std::size_t>(props.bold) << 1 |
        static_cast<std::size_t>(props.underline) << 2 | static_cast<std::size_t>(props.listParagraph) << 3);
    return hash;
}

} // namespace

const RunProps& ParagraphEndProps()
{
    // Built once, on the first call; size 9999 and "###" strings mark an end record.
    static const RunProps props = [] {
        RunProps end;
        for (std::string* field : {&end.font, &end.color, &end.themeColor, &end.themeShade, &end.highlight,
                                   &end.underlineStyle, &end.language, &end.alignment})
            field->assign(kParagraphEndText);
        end.size = 9999;
        return end;
    }();
    return props;
}

std::uint32_t RunList::Intern(const RunProps& props)
{
    // Runs and ends mostly alternate between two sets, so checking the last two indexes often
    // skips hashing. The bounds test covers the zeroed cache of an empty list.
    for (const std::uint32_t recent : m_recentProps) {
        if (recent < m_props.size() && m_props[recent] == props)
            return recent;
    }
    const std::size_t hash = HashOf(props);
    std::uint32_t index = static_cast<std::uint32_t>(m_props.size());
    bool found = false;
    for (auto [at, end] = m_propsByHash.equal_range(hash); at != end; ++at) {
        if (m_props[at->second] == props) {
            index = at->second;
            found = true;
            break;
        }
    }
    if (!found) {
        // Indexes are 32-bit, so the table is capped below UINT32_MAX entries.
        if (m_props.size() >= UINT32_MAX)
            throw std::bad_alloc();
        m_props.push_back(props);
        // If the map insert throws, the pushed props are removed so that table and map stay in
        // step.
        try {
            m_propsByHash.emplace(hash, index);
        } catch (...) {
            m_props.pop_back();
            throw;
        }
    }
    m_recentProps[1] = m_recentProps[0];
    m_recentProps[0] = index;
    return index;
}

void RunList::Append(const RunProps& props, std::string_view text, const RunRecord& place)
{
    RunRecord record = place;
    record.props = Intern(props);
    // After the first "###" is stored, every later one reuses its bytes instead of adding three
    // more.
    if (text == kParagraphEndText && m_endTextStart != kNoText) {
        record.textStart = m_endTextStart;
    } else {
        if (m_text.size() + text.size() > UINT32_MAX)
            throw std::bad_alloc();
        record.textStart = static_cast<std::uint32_t>(m_text.size());
        m_text.append(text);
        if (text == kParagraphEndText)
            m_endTextStart = record.textStart;
    }
    record.textLength = static_cast<std::uint32_t>(text.size());
    m_records.push_back(record);
}

void RunList::ExtendLastText(char c)
{
    RunRecord& last = m_records.back();
    // A text that others share (the end records' "###") is copied first, so
    // that only this record's text grows.
    const bool shared = std::size_t{last.textStart} + last.textLength != m_text.size();
    if (m_text.size() + (shared ? last.textLength : 0) + 1 > UINT32_MAX)
        throw std::bad_alloc();
    if (shared) {
        const std::string text = m_text.substr(last.textStart, last.textLength);
        last.textStart = static_cast<std::uint32_t>(m_text.size());
        m_text += text;
    }
    m_text.push_back(c);
    ++last.textLength;
}

void RunList::Release()
{
    // Swapping with empty containers hands the memory back, not just the elements.
    std::deque<RunRecord>().swap(m_records);
    std::deque<RunProps>().swap(m_props);
    std::unordered_multimap<std::size_t, std::uint32_t>().swap(m_propsByHash);
    std::string().swap(m_text);
    // The cache is reset to 0, which Intern's bounds test rejects until the table has entries
    // again.
    m_recentProps[0] = m_recentProps[1] = 0;
    m_endTextStart = kNoText;
}
