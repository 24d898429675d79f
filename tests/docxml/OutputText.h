#pragma once

// The words a reader gets from the engine's two outputs (their ordered
// recall is tests/support/OrderedRecall.h).

#include "docxml/XmlSyntax.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace docxml_testing {

// text with the predefined entities and character references replaced.
inline std::string DecodeReferences(std::string_view text)
{
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}, {"&nbsp;", ' '}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '&') {
            bool replaced = false;
            for (const auto& [entity, character] : kEntities) {
                if (text.substr(i, entity.size()) == entity) {
                    out += character;
                    i += entity.size();
                    replaced = true;
                    break;
                }
            }
            const std::size_t semicolon = text.find(';', i);
            if (!replaced && text.substr(i, 2) == "&#" && semicolon != std::string_view::npos && semicolon - i < 12) {
                const bool hex = text.substr(i, 3) == "&#x";
                const std::string digits(text.substr(i + (hex ? 3 : 2), semicolon - i - (hex ? 3 : 2)));
                docxml::xml::AppendUtf8(out, static_cast<char32_t>(std::strtoul(digits.c_str(), nullptr, hex ? 16 : 10)));
                i = semicolon + 1;
                replaced = true;
            }
            if (replaced)
                continue;
        }
        out += text[i++];
    }
    return out;
}

// The text of a preview page as a browser lays it out: inline elements join
// their text, block elements separate it.
inline std::string PageText(std::string_view page)
{
    static const std::string_view kBlocks[] = {"p", "/p", "td", "/td", "tr", "/tr", "table", "/table", "br", "center", "/center"};
    std::string text;
    for (std::size_t i = 0; i < page.size();) {
        if (page[i] != '<') {
            const std::size_t next = std::min(page.find('<', i), page.size());
            text += DecodeReferences(page.substr(i, next - i));
            i = next;
            continue;
        }
        const std::size_t close = std::min(page.find('>', i), page.size() - 1);
        std::string_view name = page.substr(i + 1, close - i - 1);
        name = name.substr(0, std::min(name.find(' '), name.size()));
        if (std::find(std::begin(kBlocks), std::end(kBlocks), name) != std::end(kBlocks))
            text += ' ';
        i = close + 1;
    }
    return text;
}

// The text of a main document: its run texts in order, paragraphs, tabs
// and breaks apart.
inline std::string DocumentText(std::string_view document)
{
    std::string text;
    for (std::size_t i = document.find('<'); i != std::string_view::npos; i = document.find('<', i + 1)) {
        const std::string_view tag = document.substr(i, 6);
        if (tag == "</w:p>" || tag == "<w:tab" || tag.substr(0, 5) == "<w:br" || tag.substr(0, 5) == "<w:cr") {
            text += ' ';
            continue;
        }
        if (document.substr(i, 4) != "<w:t" || (document[i + 4] != '>' && document[i + 4] != ' '))
            continue;
        const std::size_t start = document.find('>', i);
        const std::size_t end = document.find("</w:t>", start);
        if (start == std::string_view::npos || end == std::string_view::npos || document[start - 1] == '/')
            continue;
        text += DecodeReferences(document.substr(start + 1, end - start - 1));
    }
    return text;
}

inline std::vector<std::string> Words(std::string_view text);

// The two-byte prefixes that a main document puts before the names of
// paragraph, run and text start tags alike, as damage leaves them when it
// garbled every later "w:" into the same two bytes ("<Ipp>", "<Ipr>",
// "<Ipt>"): a plain scan of every '<' followed by two bytes that are no
// colon, markup or white space, then 'p', 'r' or 't' and the name's end.
inline std::set<std::string, std::less<>> GarbledPrefixes(std::string_view document)
{
    std::map<std::string, int, std::less<>> kinds;
    for (std::size_t i = document.find('<'); i != std::string_view::npos; i = document.find('<', i + 1)) {
        const std::size_t name = i + 1;
        if (name + 3 >= document.size())
            break;
        const std::string_view prefix = document.substr(name, 2);
        if (prefix.find_first_of(std::string_view(":<>/=\"' \t\r\n\0", 12)) != std::string_view::npos ||
            std::string_view(" \t\r\n/>").find(document[name + 3]) == std::string_view::npos)
            continue;
        const std::string_view letters = "prt";
        const std::size_t kind = letters.find(document[name + 2]);
        if (kind != std::string_view::npos)
            kinds[std::string(prefix)] |= 1 << kind;
    }
    std::set<std::string, std::less<>> prefixes;
    for (const auto& [prefix, seen] : kinds) {
        if (seen == 7)
            prefixes.insert(prefix);
    }
    return prefixes;
}

// The words of every w:t element of a main document, in document order, as
// a plain tag scan reads them, needing no root, body, paragraph or table to
// be whole: a start tag "<w:t" (or "<" + one of garbled, the prefixes damage
// garbled "w:" into, + "t") followed by white space, '/' or '>', read up
// to its '>' (attribute values in either quotes); its text runs up to the
// next '<', which must begin an end tag "</" + two bytes + "t>" (so an end
// tag whose prefix damage garbled still ends it). A self-closing tag holds
// no text. A text box's second copy for older readers (inside mc:Fallback,
// when its end tag is there) is read once, as word processors show it.
// Entities are decoded; one element's words never join the next's.
inline std::vector<std::string> TextElementWords(std::string_view document,
                                                 const std::set<std::string, std::less<>>& garbled = {})
{
    std::vector<std::string> words;
    std::size_t at = 0;
    std::size_t fallback = document.find("<mc:Fallback");
    const auto textStart = [&](std::size_t from) {
        for (std::size_t i = document.find('<', from); i != std::string_view::npos; i = document.find('<', i + 1)) {
            const std::string_view prefix = document.substr(i + 1, 2);
            if (document.substr(i + 3, 1) == "t" && (prefix == "w:" || garbled.count(prefix)))
                return i;
        }
        return std::string_view::npos;
    };
    while ((at = textStart(at)) != std::string_view::npos) {
        if (fallback < at) {
            const std::size_t fallbackEnd = document.find("</mc:Fallback>", fallback);
            if (fallbackEnd != std::string_view::npos && fallbackEnd > at) {
                at = fallbackEnd;
                fallback = document.find("<mc:Fallback", at);
                continue;
            }
            fallback = document.find("<mc:Fallback", at);
        }
        std::size_t i = at + 4;
        at = i;
        if (i >= document.size() || std::string_view(" \t\r\n/>").find(document[i]) == std::string_view::npos)
            continue;
        char quote = 0;
        for (; i < document.size() && (quote || document[i] != '>'); ++i) {
            if (document[i] == '<' && !quote)
                break;
            if (quote ? document[i] == quote : (document[i] == '"' || document[i] == '\''))
                quote = quote ? 0 : document[i];
        }
        if (i >= document.size() || document[i] != '>' || document[i - 1] == '/')
            continue;
        const std::size_t end = document.find('<', i + 1);
        if (end == std::string_view::npos || document.substr(end, 2) != "</" || document.substr(end + 4, 2) != "t>")
            continue;
        for (std::string& word : Words(DecodeReferences(document.substr(i + 1, end - i - 1))))
            words.push_back(std::move(word));
        at = end;
    }
    return words;
}

// word without the bytes that an XML document cannot hold (bytes that are
// not UTF-8, characters outside XML's Char production): what a rebuilt
// document keeps of a word whose bytes damage spoilt.
inline std::string XmlCharactersOf(std::string_view word)
{
    std::string kept;
    for (std::size_t i = 0; i < word.size();) {
        const unsigned char lead = static_cast<unsigned char>(word[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                                  : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool sound = length > 0 && i + length <= word.size();
        for (std::size_t k = 1; sound && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(word[i + k]);
            sound = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        sound = sound && !(length == 3 && c < 0x800) && !(length == 4 && (c < 0x10000 || c > 0x10FFFF)) &&
                (c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
                 c >= 0x10000);
        if (sound)
            kept.append(word.substr(i, length));
        i += sound ? length : 1;
    }
    return kept;
}

inline std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::string_view(" \t\r\n").find(text[i]) != std::string_view::npos)
            ++i;
        const std::size_t start = i;
        while (i < text.size() && std::string_view(" \t\r\n").find(text[i]) == std::string_view::npos)
            ++i;
        if (i > start)
            words.emplace_back(text.substr(start, i - start));
    }
    return words;
}

} // namespace docxml_testing
