#pragma once

#include "docxml/DocumentRecords.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <string_view>
#include <vector>

namespace docxml {

// A paragraph or table boundary in document order, with the offset the scans
// record for it: a start at its tag, a paragraph end 12 bytes and a table end
// 25 bytes before its end tag, a table start 18 bytes before its tag.
struct Boundary {
    enum class Kind : std::uint8_t { Other, ParagraphStart, ParagraphEnd, TableStart, TableEnd };
    Kind kind = Kind::Other;
    std::int64_t offset = 0;

    // Where the boundary's own tag begins, and where the text after it begins.
    std::int64_t TagPosition() const
    {
        switch (kind) {
        case Kind::ParagraphEnd: return offset + 12;
        case Kind::TableStart: return offset + 18;
        case Kind::TableEnd: return offset + 25;
        default: return offset;
        }
    }
    std::int64_t After() const
    {
        return kind == Kind::ParagraphEnd ? offset + 18 : kind == Kind::TableEnd ? offset + 33 : offset;
    }
};

inline Boundary BoundaryOf(const Marker& marker)
{
    using Kind = Boundary::Kind;
    switch (marker.name) {
    case MarkerName::ParaStart: return Boundary{Kind::ParagraphStart, marker.offset};
    case MarkerName::ParaEnd: return Boundary{Kind::ParagraphEnd, marker.offset};
    case MarkerName::TableStart: return Boundary{Kind::TableStart, marker.offset};
    case MarkerName::TableEnd: return Boundary{Kind::TableEnd, marker.offset};
    default: return Boundary{Kind::Other, marker.offset};
    }
}

inline Boundary BoundaryOf(const Boundary& boundary)
{
    return boundary;
}

inline constexpr std::size_t kNoParagraphEnd = static_cast<std::size_t>(-1);

// For each paragraph start, the index of the paragraph end that closes it
// once the paragraphs opened after it are closed; kNoParagraphEnd for a
// start nothing closes, and for every other boundary. Tables do not count:
// the scans keep only their outer bounds. One pass, so a list full of
// unclosed paragraphs costs no more than any other.
template <class Item>
std::vector<std::size_t> MatchParagraphEnds(std::span<const Item> items)
{
    std::vector<std::size_t> match(items.size(), kNoParagraphEnd);
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Boundary::Kind kind = BoundaryOf(items[i]).kind;
        if (kind == Boundary::Kind::ParagraphStart) {
            open.push_back(i);
        } else if (kind == Boundary::Kind::ParagraphEnd && !open.empty()) {
            match[open.back()] = i;
            open.pop_back();
        }
    }
    return match;
}

// The element that holds paragraphs inside a paragraph: a text box's
// content. A paragraph start followed by other paragraphs before its end is
// taken as one paragraph holding them only when this lies between its start
// and the first of them; otherwise a lost end tag would make a paragraph of
// everything after it.
inline constexpr std::string_view kTextBoxContent = "<w:txbxContent";

// Markup compatibility's second copy of what it holds (a text box drawn the
// older way, for readers without drawing shapes): the preview shows the
// first copy only.
inline constexpr std::string_view kFallbackStart = "<mc:Fallback";
inline constexpr std::string_view kFallbackEnd = "</mc:Fallback>";

// The stretches [start, end) of bytes, a document's bytes from offset base
// on, that lie inside a fallback element, in document order. A fallback
// whose end tag is lost is not one: where it would end is unknown, and
// showing a copy twice is better than losing the text after it.
std::vector<std::pair<std::int64_t, std::int64_t>> FallbackStretches(std::string_view bytes, std::int64_t base);

} // namespace docxml
