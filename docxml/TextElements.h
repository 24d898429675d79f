#pragma once

#include "docxml/TagScanner.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace docxml {

class PageWriter;

// The characters a run's tab and its line breaks (w:br, w:cr) stand for in
// a run text: a tab, and a vertical tab, which XML text cannot hold, for a
// break (the preview draws it as a line break).
inline constexpr char kRunTab = '\t';
inline constexpr char kRunBreak = '\v';

// Two-byte prefixes that damage put in place of "w:": one flipped bit in a
// distance code, copied onward by back-references, turns every later "w:"
// of a document into the same two other bytes ("<Ipp>", "<Ipr>",
// "<Ipt>The quick </Ipt>"). A prefix is taken for a garbled "w:" only where
// the document shows it consistently, on paragraph, run and text start
// tags alike: a foreign element keeps its colon ("<m:t>", "<a:t>"), and an
// element whose name merely ends in 't' or 'r' ("<ext>") is not met with
// the paragraph and run tags of the same two bytes.
class GarbledPrefixes {
public:
    enum Tag : std::uint8_t { kParagraphTag = 1, kRunTag = 2, kTextTag = 4 };

    // Notes a tag of that kind whose prefix is the two bytes.
    void Note(char first, char second, Tag tag);
    // Whether the two bytes prefix paragraph, run and text tags alike.
    bool Consistent(char first, char second) const
    {
        return !m_tags.empty() && m_tags[Key(first, second)] == (kParagraphTag | kRunTag | kTextTag);
    }
    void Clear() { m_tags.clear(); }

private:
    static std::size_t Key(char first, char second)
    {
        return static_cast<std::size_t>(static_cast<unsigned char>(first)) << 8 | static_cast<unsigned char>(second);
    }
    std::vector<std::uint8_t> m_tags; // the kinds seen, by prefix; empty until a garbled tag is noted
};

// What both outputs read of the runs of a paragraph, and of a stretch of a
// damaged body where no paragraph is recognised: run-property blocks, text
// elements, tabs and breaks, and the tags that begin or end a paragraph;
// paragraph tags, tabs and breaks also where damage garbled their prefix
// into two other bytes ("<Ipp>", "</Ipp>", "<Iptab/>"), and run and text
// start tags so garbled where GarbledPrefixes finds the prefix consistent
// (see ConsistentRunRules). Every rule reports the tag's own position.
enum RunRule : unsigned {
    kPropertyStartRule,
    kPropertyEndRule,
    kTextStartRule,
    kRunStartRule,
    kTabRule,
    kBreakRule,
    kCarriageReturnRule,
    kParagraphStartRule,
    kParagraphEndRule,
    kGarbledParagraphStartRule,
    kGarbledParagraphEndRule,
    kGarbledTabRule,
    kGarbledBreakRule,
    kGarbledCarriageReturnRule,
    kParagraphPropertiesRule,
    kGarbledParagraphPropertiesRule,
    kGarbledTextStartRule,
    kGarbledRunStartRule,
};

inline constexpr TagRuleSet<18> kRunRules{std::array<TagRule, 18>{{
    {"<w:rPr>", TagFollow::None, 0},
    {"</w:rPr>", TagFollow::None, 0},
    {"<w:t", TagFollow::WhiteSpaceSlashOrClose, 0},
    {"<w:r", TagFollow::WhiteSpaceOrClose, 0},
    {"<w:tab/>", TagFollow::None, 0},
    {"<w:br", TagFollow::WhiteSpaceSlashOrClose, 0},
    {"<w:cr", TagFollow::WhiteSpaceSlashOrClose, 0},
    {"<w:p", TagFollow::WhiteSpaceSlashOrClose, 0},
    {"</w:p>", TagFollow::None, 0},
    {"<**p", TagFollow::WhiteSpaceSlashOrClose, 0, true},
    {"</**p>", TagFollow::None, 0, true},
    {"<**tab/>", TagFollow::None, 0, true},
    {"<**br", TagFollow::WhiteSpaceSlashOrClose, 0, true},
    {"<**cr", TagFollow::WhiteSpaceSlashOrClose, 0, true},
    {"<w:pPr", TagFollow::WhiteSpaceSlashOrClose, 0},
    {"<**pPr", TagFollow::WhiteSpaceSlashOrClose, 0, true},
    {"<**t", TagFollow::WhiteSpaceSlashOrClose, 0, true},
    {"<**r", TagFollow::WhiteSpaceOrClose, 0, true},
}}};

// A text element's and a run's start tags, real or (where consistent) garbled.
inline constexpr unsigned kTextStartMask = (1u << kTextStartRule) | (1u << kGarbledTextStartRule);
inline constexpr unsigned kRunStartMask = (1u << kRunStartRule) | (1u << kGarbledRunStartRule);

// mask, the rules of kRunRules matched by the tag that begins at
// bytes[at], without the garbled text and run start rules unless the tag's
// two prefix bytes are a consistent garbled prefix: the text of an element
// that only looks like a garbled text element stays out.
inline unsigned ConsistentRunRules(unsigned mask, std::string_view bytes, std::size_t at,
                                   const GarbledPrefixes& prefixes)
{
    constexpr unsigned kGarbled = (1u << kGarbledTextStartRule) | (1u << kGarbledRunStartRule);
    if ((mask & kGarbled) && !(at + 2 < bytes.size() && prefixes.Consistent(bytes[at + 1], bytes[at + 2])))
        mask &= ~kGarbled;
    return mask;
}

// The tab, break and carriage-return rules, real and garbled, with the
// character each stands for in a run text.
inline constexpr std::array<std::pair<RunRule, char>, 6> kRunBreakRules{{
    {kTabRule, kRunTab},
    {kBreakRule, kRunBreak},
    {kCarriageReturnRule, kRunBreak},
    {kGarbledTabRule, kRunTab},
    {kGarbledBreakRule, kRunBreak},
    {kGarbledCarriageReturnRule, kRunBreak},
}};

// The tags that begin or end a paragraph.
inline constexpr unsigned kParagraphTagMask = (1u << kParagraphStartRule) | (1u << kParagraphEndRule) |
                                              (1u << kGarbledParagraphStartRule) |
                                              (1u << kGarbledParagraphEndRule);
// Tags between two texts that put them in paragraphs of their own: those,
// and paragraph properties, which after text begin a paragraph whose start
// tag damage lost.
inline constexpr unsigned kParagraphSplitMask =
    kParagraphTagMask | (1u << kParagraphPropertiesRule) | (1u << kGarbledParagraphPropertiesRule);

// The text of the w:t element whose start tag begins at bytes[at] (with
// "<w:t", or its prefix garbled into two other bytes): the start tag is
// read as a tag, whatever attributes it holds in either quotes, and the
// text is everything from after it up to the next '<', which begins the tag
// that ends it, whatever damage did to that tag's prefix. Sets [from, to)
// and returns true; false for a self-closing tag, a start tag that is
// broken or cut off, and text that the bytes end inside.
bool TextElementContent(std::string_view bytes, std::size_t at, std::size_t& from, std::size_t& to);

// Writes the text of the tags that begin in bytes[0, limit), a stretch of a
// damaged body in which no paragraph is recognised (the bytes after limit
// only end its last text), as paragraphs of plain runs: every text
// element's text with the tabs and breaks of its run, a new run where a run
// begins and a new paragraph after every tag of kParagraphSplitMask; text
// and run tags whose prefix damage garbled count where garbled says the
// prefix is consistent. Nothing else of the stretch is written, so what
// damage left of its markup (tag names, attribute values, stray '>') stays
// out, and so do references that could point at nothing. Writes nothing
// when the stretch holds no text.
void WriteLooseText(std::string_view bytes, std::size_t limit, const GarbledPrefixes& garbled, PageWriter& out);

} // namespace docxml
