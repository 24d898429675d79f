#pragma once

// The words a reader gets from the engine's two outputs (their ordered
// recall is tests/support/OrderedRecall.h).

#include "docxml/XmlSyntax.h"

#include <algorithm>
#include <cstdlib>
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

// The text of a main document: its run texts in order, paragraphs apart.
inline std::string DocumentText(std::string_view document)
{
    std::string text;
    for (std::size_t i = document.find('<'); i != std::string_view::npos; i = document.find('<', i + 1)) {
        if (document.substr(i, 6) == "</w:p>") {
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
