#pragma once

#include <array>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace docxml {

// What must follow a tag text for its window to match.
enum class TagFollow : std::uint8_t {
    None,            // the text alone ("</w:p>", "<w:tbl>")
    SpaceOrClose,    // a space or '>' ("<w:t" of a run text)
    WhiteSpaceOrClose, // '>' or XML white space: a start tag, never a longer element name
    WhiteSpaceSlashOrClose, // '>', '/' or XML white space: a start or empty-element tag
};

// One fixed tag text looked for at every offset. A match of the tag at
// position t is reported at offset t - shift: the offset whose window, shift
// bytes ahead, holds the tag.
struct TagRule {
    std::string_view text;
    TagFollow follow = TagFollow::None;
    int shift = 0;
    // Each '*' of the text stands for one byte that a name can hold other
    // than ':' (see IsGarbledNameByte): "</**p>" is a paragraph end tag whose
    // prefix damage turned into two other bytes.
    bool garbled = false;
};

// A byte that damage may have put in place of a prefix's: anything but the
// colon, white space and the bytes that end a name or tag.
constexpr bool IsGarbledNameByte(char c)
{
    switch (c) {
    case '<': case '>': case '/': case ':': case '=': case '"': case '\'': case ' ': case '\t': case '\r':
    case '\n': case '\0':
        return false;
    default:
        return true;
    }
}

// For each of the three bytes after a tag's '<', and each value it can take,
// the rules (bit r for rule r) whose text allows that byte there.
using TagRuleIndex = std::array<std::array<std::uint32_t, 256>, 3>;

template <std::size_t N>
constexpr TagRuleIndex IndexTagRules(const std::array<TagRule, N>& rules)
{
    TagRuleIndex index{};
    for (std::size_t k = 0; k < 3; ++k) {
        for (std::size_t c = 0; c < 256; ++c) {
            for (std::size_t r = 0; r < N; ++r) {
                const std::string_view text = rules[r].text;
                const std::size_t at = k + 1;
                const char byte = static_cast<char>(c);
                const bool allowed = at >= text.size() ||
                                     (rules[r].garbled && text[at] == '*' ? IsGarbledNameByte(byte) : text[at] == byte);
                if (allowed)
                    index[k][c] |= 1u << r;
            }
        }
    }
    return index;
}

// Rules with their index, made once at compile time: a scan then tests each
// '<' only against the rules its next three bytes allow, so a scan for many
// tags costs little more than one for a few.
template <std::size_t N>
struct TagRuleSet {
    constexpr explicit TagRuleSet(const std::array<TagRule, N>& tagRules)
        : rules(tagRules), index(IndexTagRules(tagRules))
    {
    }
    std::array<TagRule, N> rules;
    TagRuleIndex index;
};

// The rules a scan looks for, with their index when they have one.
struct TagRuleView {
    TagRuleView(std::span<const TagRule> tagRules) : rules(tagRules) {}
    template <std::size_t N>
    TagRuleView(const std::array<TagRule, N>& tagRules) : rules(tagRules)
    {
    }
    template <std::size_t N>
    TagRuleView(const TagRuleSet<N>& set) : rules(set.rules), index(&set.index)
    {
    }
    std::span<const TagRule> rules;
    const TagRuleIndex* index = nullptr;
};

// Finds tag windows in a stretch of the document held in memory. Testing the
// bytes at every offset against every window is equivalent to looking only at
// the positions of '<' (every tag text starts with one) and mapping each match
// back to its offset; that is what makes the scans run at memchr speed.
class TagScanner {
public:
    // bytes holds the document's bytes from file offset base on; a window that
    // reaches past its end does not match, so the caller hands in either enough
    // bytes after hi or everything up to the end of the document.
    // visit(offset, mask) is called for each offset in [lo, hi] at which at
    // least one rule matches, in increasing order of offset, with bit r of mask
    // set for rules[r]. It returns false to stop the scan; ForEach then returns
    // false too.
    template <class Visit>
    static bool ForEach(std::string_view bytes, std::int64_t base, std::int64_t lo, std::int64_t hi,
                        TagRuleView view, Visit&& visit)
    {
        const std::span<const TagRule> rules = view.rules;
        const std::uint32_t allRules = rules.size() >= 32 ? ~0u : (1u << rules.size()) - 1;
        int maxShift = 0;
        for (const TagRule& rule : rules)
            maxShift = rule.shift > maxShift ? rule.shift : maxShift;
        // Pending offsets always lie within maxShift + 1 of the current tag.
        assert(rules.size() <= 32 && static_cast<std::size_t>(maxShift) + 2 <= kPendingCapacity);

        const std::int64_t bytesEnd = base + static_cast<std::int64_t>(bytes.size());
        const std::int64_t first = lo > base ? lo : base;
        const std::int64_t last = hi + maxShift < bytesEnd - 1 ? hi + maxShift : bytesEnd - 1;
        if (first > last)
            return true;

        // Matches wait here until no later tag can give a smaller offset.
        std::array<Pending, kPendingCapacity> pending;
        std::size_t head = 0;
        std::size_t count = 0;

        const char* const data = bytes.data();
        const char* p = data + (first - base);
        const char* const stop = data + (last - base) + 1;
        while (p < stop) {
            p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(stop - p)));
            if (!p)
                break;
            const std::int64_t tag = base + (p - data);
            while (head < count && pending[head].offset < tag - maxShift) {
                if (!visit(pending[head].offset, pending[head].mask))
                    return false;
                ++head;
            }
            if (head > 0) {
                for (std::size_t m = head; m < count; ++m)
                    pending[m - head] = pending[m];
                count -= head;
                head = 0;
            }
            const std::size_t available = static_cast<std::size_t>(data + bytes.size() - p);
            std::uint32_t candidates = allRules;
            if (view.index && available >= 4) {
                const TagRuleIndex& index = *view.index;
                candidates = index[0][static_cast<unsigned char>(p[1])] & index[1][static_cast<unsigned char>(p[2])] &
                             index[2][static_cast<unsigned char>(p[3])];
            }
            for (; candidates != 0; candidates &= candidates - 1) {
                const std::size_t r = static_cast<std::size_t>(std::countr_zero(candidates));
                if (!Matches(p, available, rules[r]))
                    continue;
                const std::int64_t offset = tag - rules[r].shift;
                if (offset < lo || offset > hi)
                    continue;
                Insert(pending, head, count, offset, 1u << r);
            }
            ++p;
        }
        for (; head < count; ++head) {
            if (!visit(pending[head].offset, pending[head].mask))
                return false;
        }
        return true;
    }

    static bool Matches(const char* p, std::size_t available, const TagRule& rule)
    {
        const std::size_t n = rule.text.size();
        const std::size_t need = n + (rule.follow == TagFollow::None ? 0 : 1);
        if (available < need)
            return false;
        // p[0] is the '<' that every tag text starts with. Tags are a few
        // bytes long and most candidates differ within the first five: a
        // plain loop beats a call to memcmp here.
        if (rule.garbled) {
            for (std::size_t i = 1; i < n; ++i) {
                if (rule.text[i] == '*' ? !IsGarbledNameByte(p[i]) : p[i] != rule.text[i])
                    return false;
            }
        } else {
            for (std::size_t i = 1; i < n; ++i) {
                if (p[i] != rule.text[i])
                    return false;
            }
        }
        const char next = n < available ? p[n] : '\0';
        switch (rule.follow) {
        case TagFollow::None:
            return true;
        case TagFollow::SpaceOrClose:
            return next == ' ' || next == '>';
        case TagFollow::WhiteSpaceOrClose:
            return next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n';
        case TagFollow::WhiteSpaceSlashOrClose:
            return next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\r' || next == '\n';
        }
        return false;
    }

private:
    struct Pending {
        std::int64_t offset;
        unsigned mask;
    };
    static constexpr std::size_t kPendingCapacity = 64;

    // Keeps pending[head, count) sorted by offset, one entry per offset.
    static void Insert(std::array<Pending, kPendingCapacity>& pending, std::size_t head, std::size_t& count,
                       std::int64_t offset, unsigned bit)
    {
        std::size_t k = count;
        while (k > head && pending[k - 1].offset > offset)
            --k;
        if (k > head && pending[k - 1].offset == offset) {
            pending[k - 1].mask |= bit;
            return;
        }
        for (std::size_t m = count; m > k; --m)
            pending[m] = pending[m - 1];
        pending[k] = Pending{offset, bit};
        ++count;
    }
};

} // namespace docxml
