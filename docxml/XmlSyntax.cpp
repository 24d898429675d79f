/*
 * Provides the character-level XML rules used by the checker and by code that writes XML. It
 * decodes and encodes UTF-8, classifies name characters, recognises references, and checks or
 * repairs text for a given context. It also finds a document's first tag, validates URIs and
 * namespace declarations, normalizes and escapes attribute values, and splits a tag into its name,
 * kind, attributes and length. DecodeUtf8 feeds both NameLength and the Clean walk.
 * ReferenceLength decides whether a reference is well formed before ReferencedChar turns it into a
 * character.
 */
#include "docxml/XmlSyntax.h"

#include <algorithm>

namespace docxml::xml {

namespace {

bool IsNameStartChar(char32_t c)
{
    // Within ASCII, only letters, '_' and ':' may start a name; digits, '-' and '.' may only
    // follow.
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    // These ranges leave out 0xD7 and 0xF7, as well as the combining marks from 0x300 to 0x36F,
    // which IsNameChar accepts only after the first character.
    return (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
           (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
           (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
           (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c)
{
    if (IsNameStartChar(c))
        return true;
    return c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 || (c >= 0x300 && c <= 0x36F) ||
           (c >= 0x203F && c <= 0x2040);
}

std::size_t SkipSpace(std::string_view s, std::size_t i)
{
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    return i;
}

// The character a well-formed reference at s[i] stands for.
char32_t ReferencedChar(std::string_view s, std::size_t i, std::size_t length)
{
    // Expects a reference already accepted by ReferenceLength. The body excludes '&' and ';'; for
    // example, "&#x41;" with length 6 gives body "#x41" and returns 0x41.
    const std::string_view body = s.substr(i + 1, length - 2);
    if (body == "lt")
        return '<';
    if (body == "gt")
        return '>';
    if (body == "amp")
        return '&';
    if (body == "quot")
        return '"';
    if (body == "apos")
        return '\'';
    char32_t c = 0;
    // body[0] is '#' here, so only a lowercase 'x' marks hex.
    const bool hex = body.size() > 1 && body[1] == 'x';
    for (std::size_t k = hex ? 2 : 1; k < body.size(); ++k) {
        const char d = body[k];
        const unsigned digit = d <= '9' ? static_cast<unsigned>(d - '0')
                                        : static_cast<unsigned>((d | 0x20) - 'a' + 10);
        c = c * (hex ? 16 : 10) + digit;
    }
    return c;
}

} // namespace

// Writes c in the shortest UTF-8 form. For example, 0xE9 becomes the bytes C3 A9.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Returns the length of the UTF-8 sequence at s[i] and sets c, or returns 0 when the sequence is
// malformed. i must be below s.size().
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& c)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        c = b0;
        return 1;
    }
    std::size_t length;
    char32_t min;
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut short by the end of s fails.
    if (s.size() - i < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char b = byte(i + k);
        if ((b & 0xC0) != 0x80)
            return 0;
        // For example, E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        c = (c << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (below min), values past 0x10FFFF, and surrogate code points.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    return length;
}

bool IsChar(char32_t c)
{
    // Other C0 controls, surrogates, 0xFFFE and 0xFFFF are not characters XML allows.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsSpace(char c)
{
    // Form feed and vertical tab are not XML white space.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsBlank(std::string_view text)
{
    // Empty text counts as blank.
    return std::all_of(text.begin(), text.end(), IsSpace);
}

char LowerAscii(char c)
{
    // Only ASCII letters are folded; bytes of 0x80 and above compare exactly.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Returns how many bytes from i form a name, or 0 when none starts there. Colons count as name
// characters here; IsNCName and IsQName deal with them.
std::size_t NameLength(std::string_view s, std::size_t i)
{
    std::size_t k = i;
    while (k < s.size()) {
        char32_t c;
        const std::size_t n = DecodeUtf8(s, k, c);
        if (n == 0 || !(k == i ? IsNameStartChar(c) : IsNameChar(c)))
            break;
        k += n;
    }
    return k - i;
}

bool IsNCName(std::string_view name)
{
    return !name.empty() && NameLength(name, 0) == name.size() && name.find(':') == std::string_view::npos;
}

bool IsQName(std::string_view name)
{
    const std::size_t colon = name.find(':');
    if (colon == std::string_view::npos)
        return IsNCName(name);
    // "a:b" passes, "a:b:c" fails because "b:c" holds a colon, and ":a" fails because its prefix
    // is empty.
    return IsNCName(name.substr(0, colon)) && IsNCName(name.substr(colon + 1));
}

std::string_view PrefixOf(std::string_view qname)
{
    const std::size_t colon = qname.find(':');
    // An unprefixed name has an empty prefix, and its local part is the whole name.
    return colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
}

std::string_view LocalOf(std::string_view qname)
{
    const std::size_t colon = qname.find(':');
    return colon == std::string_view::npos ? qname : qname.substr(colon + 1);
}

std::size_t ReferenceLength(std::string_view s, std::size_t i)
{
    // Long enough for every predefined entity and every character reference
    // that can name a character at all ("&#x0010FFFF;" with leading zeros is
    // rare enough to be treated as text).
    constexpr std::size_t kLongest = 16;
    // Looked for only as far as the longest reference reaches, so that text
    // full of '&' is still read in one pass.
    const std::size_t found = s.substr(i + 1, kLongest).find(';');
    // found == 0 means "&;", which is not a reference.
    if (found == std::string_view::npos || found == 0)
        return 0;
    const std::size_t end = i + 1 + found;
    const std::string_view body = s.substr(i + 1, end - i - 1);
    const std::size_t length = end - i + 1;
    if (body == "lt" || body == "gt" || body == "amp" || body == "quot" || body == "apos")
        return length;
    // body is not empty here, since found > 0.
    if (body[0] != '#' || body.size() < 2)
        return 0;
    // Only a lowercase 'x' marks hex, so "&#X41;" fails on its 'X'.
    const bool hex = body[1] == 'x';
    const std::size_t digits = hex ? 2 : 1;
    // Refuses "&#x;", which has no digits.
    if (body.size() <= digits)
        return 0;
    for (std::size_t k = digits; k < body.size(); ++k) {
        const char d = body[k];
        const bool ok = (d >= '0' && d <= '9') || (hex && ((d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F')));
        if (!ok)
            return 0;
    }
    // Leading zeros aside, a valid character needs at most 7 decimal or 6 hex digits.
    std::size_t significant = digits;
    // Skips leading zeros but always keeps the last digit. For example, "#x0000041" leaves 3
    // significant digits.
    while (significant + 1 < body.size() && body[significant] == '0')
        ++significant;
    // Also keeps ReferencedChar within char32_t: 9999999 and 0xFFFFFF both fit.
    if (body.size() - significant > (hex ? 6u : 7u))
        return 0;
    // Rejects references that name no allowed character, such as "&#0;" or "&#xD800;".
    return IsChar(ReferencedChar(s, i, length)) ? length : 0;
}

namespace {

// The one walk behind AppendClean and IsClean: out may be null.
bool Clean(std::string_view s, TextContext context, int& brackets, std::string* out)
{
    bool clean = true;
    std::size_t from = 0; // start of the clean span not yet appended
    // Appends the clean span [from, at) and the replacement, then resumes after skip bytes.
    const auto repair = [&](std::size_t at, std::size_t skip, std::string_view replacement) {
        if (out) {
            out->append(s.substr(from, at - from));
            out->append(replacement);
        }
        clean = false;
        from = at + skip;
    };
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b >= 0x20 && b < 0x80) {
            // In comments, CDATA sections and processing instructions, '&' is ordinary text.
            if (b == '&' && context != TextContext::Verbatim) {
                const std::size_t n = ReferenceLength(s, i);
                if (n == 0)
                    repair(i, 1, "&amp;");
                // A valid reference is stepped over whole, and it breaks any run of ']'.
                i += n ? n : 1;
                brackets = 0;
                continue;
            }
            // Only character data forbids "]]>".
            if (b == '>' && context == TextContext::CharacterData && brackets >= 2) {
                repair(i, 1, "&gt;");
                brackets = 0;
                ++i;
                continue;
            }
            // The count is capped at 2, so in "]]]>" the '>' is still caught.
            brackets = b == ']' ? std::min(brackets + 1, 2) : 0;
            ++i;
            continue;
        }
        if (b == '\t' || b == '\n' || b == '\r') {
            brackets = 0;
            ++i;
            continue;
        }
        char32_t c = 0;
        // Control bytes other than tab, LF and CR get n = 0 and are dropped, as are malformed
        // UTF-8 sequences.
        const std::size_t n = b < 0x80 ? 0 : DecodeUtf8(s, i, c);
        if (n == 0 || !IsChar(c)) {
            // Left out; what came before it still ends the text.
            repair(i, n ? n : 1, {});
            i += n ? n : 1;
            continue;
        }
        brackets = 0;
        i += n;
    }
    // Flushes the clean tail after the last repair.
    if (out)
        out->append(s.substr(from));
    return clean;
}

} // namespace

void AppendClean(std::string& out, std::string_view s, TextContext context, int& brackets)
{
    // brackets is shared with the caller, so a "]]" at the end of one piece and a '>' at the start
    // of the next are caught across calls.
    Clean(s, context, brackets, &out);
}

std::string CleanText(std::string_view s, TextContext context)
{
    std::string out;
    int brackets = 0;
    Clean(s, context, brackets, &out);
    return out;
}

bool IsClean(std::string_view s, TextContext context, int brackets)
{
    // brackets is taken by value, so the caller's count is unchanged.
    return Clean(s, context, brackets, nullptr);
}

// Skips a UTF-8 byte-order mark, white space, comments and processing instructions, including the
// declaration. Returns the offset of the first other '<', which may also open a document type
// declaration. For example, a BOM, a declaration, a newline and "<r/>" give the offset of "<r/>".
// Any other byte, or an unterminated comment or instruction, gives npos.
std::size_t FirstTagPosition(std::string_view s)
{
    std::size_t i = s.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < s.size()) {
        if (IsSpace(s[i])) {
            ++i;
        } else if (s.compare(i, 4, "<!--") == 0) {
            const std::size_t end = s.find("-->", i + 4);
            if (end == std::string_view::npos)
                return std::string_view::npos;
            i = end + 3;
        } else if (s.compare(i, 2, "<?") == 0) {
            const std::size_t end = s.find("?>", i + 2);
            if (end == std::string_view::npos)
                return std::string_view::npos;
            i = end + 2;
        } else {
            return s[i] == '<' ? i : std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

namespace {

bool IsAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c)
{
    return IsDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

bool IsUnreserved(char c)
{
    return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool IsSubDelimiter(char c)
{
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Whether every character of s is unreserved, a sub-delimiter, one of
// extra, or part of a '%' escape.
bool AllUriChars(std::string_view s, std::string_view extra)
{
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '%') {
            // A '%' needs two hex digits after it: "%2F" passes, "%2" fails.
            if (i + 2 >= s.size() || !IsHexDigit(s[i + 1]) || !IsHexDigit(s[i + 2]))
                return false;
            i += 2;
        } else if (!IsUnreserved(c) && !IsSubDelimiter(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool IsAuthority(std::string_view authority)
{
    // The user part runs up to the last '@' and may contain ':'.
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        if (!AllUriChars(authority.substr(0, at), ":"))
            return false;
        authority.remove_prefix(at + 1);
    }
    if (authority.starts_with('[')) {
        // An IP literal: hex digits, colons and dots, or a future form.
        const std::size_t close = authority.find(']');
        // The contents of an IP literal are checked only as URI characters plus ':'.
        if (close == std::string_view::npos || !AllUriChars(authority.substr(1, close - 1), ":"))
            return false;
        authority.remove_prefix(close + 1);
        if (authority.empty())
            return true;
        if (authority[0] != ':')
            return false;
        authority.remove_prefix(1);
        // After ']', only nothing or a ':' followed by at least one digit may follow.
        return !authority.empty() && std::all_of(authority.begin(), authority.end(), IsDigit);
    }
    const std::size_t colon = authority.find(':');
    if (colon != std::string_view::npos) {
        // The grammar allows an empty port; parsers do not.
        const std::string_view port = authority.substr(colon + 1);
        if (port.empty() || !std::all_of(port.begin(), port.end(), IsDigit))
            return false;
        authority = authority.substr(0, colon);
    }
    // An empty host passes here.
    return AllUriChars(authority, "");
}

} // namespace

bool IsAbsoluteUri(std::string_view uri)
{
    const std::size_t colon = uri.find(':');
    // The scheme must be non-empty, start with a letter, and be followed by letters, digits, '+',
    // '-' or '.'.
    if (colon == std::string_view::npos || colon == 0 || !IsAlpha(uri[0]))
        return false;
    for (char c : uri.substr(1, colon - 1)) {
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    std::string_view rest = uri.substr(colon + 1);
    const std::size_t hash = rest.find('#');
    // The fragment is split off first, since '#' also ends a query.
    if (hash != std::string_view::npos) {
        if (!AllUriChars(rest.substr(hash + 1), ":@/?"))
            return false;
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        if (!AllUriChars(rest.substr(question + 1), ":@/?"))
            return false;
        rest = rest.substr(0, question);
    }
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        if (!IsAuthority(rest.substr(0, slash)))
            return false;
        rest.remove_prefix(slash);
    }
    return AllUriChars(rest, ":@/");
}

bool IsNamespaceName(std::string_view uri)
{
    // '&' is refused here even though AllUriChars accepts it as a sub-delimiter.
    return uri.find('&') == std::string_view::npos && IsAbsoluteUri(uri);
}

bool IsSoundDeclaration(std::string_view prefix, std::string_view uri, bool isDefault)
{
    // The xmlns namespace can never be bound. The xml prefix and the xml namespace may only be
    // bound to each other.
    if (uri == kXmlnsNamespace || (prefix == "xml") != (uri == kXmlNamespace))
        return false;
    if (!isDefault && prefix == "xmlns")
        return false;
    // Only a default declaration may have an empty value, which undeclares the default namespace.
    return IsNamespaceName(uri) || (isDefault && uri.empty());
}

bool IsCommentContent(std::string_view content)
{
    // No "--" anywhere, and no trailing '-', which would put "--" before the closing "-->".
    return content.find("--") == std::string_view::npos && !content.ends_with('-') &&
           IsClean(content, TextContext::Verbatim);
}

std::string UriEscaped(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        // Every other byte becomes %XX in uppercase hex. For example, a space becomes "%20", '%'
        // becomes "%25", and 'é' in UTF-8 becomes "%C3%A9".
        if (IsUnreserved(c) || IsSubDelimiter(c) || c == ':' || c == '@' || c == '/') {
            out += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

std::string NormalizedValue(std::string_view raw)
{
    std::string value;
    value.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')
            continue; // CR LF is one line end, one space
        // Literal tab, LF and CR each become a space.
        if (c == '\t' || c == '\n' || c == '\r') {
            value += ' ';
        } else if (c == '&') {
            const std::size_t n = ReferenceLength(raw, i);
            if (n == 0) {
                value += c;
                continue;
            }
            // A character reference keeps the character itself: "a&#10;b" gives a real newline,
            // while a literal newline gives a space. A '&' that does not start a valid reference
            // is kept as it is.
            AppendUtf8(value, ReferencedChar(raw, i, n));
            // n - 1, because the loop's ++i steps past the last byte of the reference.
            i += n - 1;
        } else {
            value += c;
        }
    }
    return value;
}

std::string EscapedValue(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default: out += c;
        }
    }
    return out;
}

// Expects s[i] to be '<'. Fills tag with views into s, so they are only valid while s lives.
// Duplicate attributes and namespaces are not checked here.
bool ParseTag(std::string_view s, std::size_t i, Tag& tag)
{
    tag.attributes.clear();
    tag.length = 0;
    std::size_t k = i + 1;
    const bool end = k < s.size() && s[k] == '/';
    if (end)
        ++k;
    const std::size_t nameLength = NameLength(s, k);
    tag.name = s.substr(k, nameLength);
    if (nameLength == 0 || !IsQName(tag.name))
        return false;
    k += nameLength;
    if (end) {
        k = SkipSpace(s, k);
        // An end tag may have white space before '>' but no attributes.
        if (k >= s.size() || s[k] != '>')
            return false;
        tag.kind = Tag::Kind::End;
        tag.length = k + 1 - i;
        return true;
    }
    while (true) {
        const std::size_t afterSpace = SkipSpace(s, k);
        // Running out of input inside the tag means it was cut short.
        if (afterSpace >= s.size())
            return false;
        if (s[afterSpace] == '>' || s[afterSpace] == '/') {
            // A '/' must be directly followed by '>'.
            if (s[afterSpace] == '/' && (afterSpace + 1 >= s.size() || s[afterSpace + 1] != '>'))
                return false;
            tag.kind = s[afterSpace] == '>' ? Tag::Kind::Start : Tag::Kind::Empty;
            // For example, "<a/>" at i = 0 gives afterSpace 2 and length 4.
            tag.length = afterSpace + (tag.kind == Tag::Kind::Start ? 1 : 2) - i;
            return true;
        }
        // Attributes are separated from the name and from each other by white space.
        if (afterSpace == k)
            return false;
        k = afterSpace;
        const std::size_t attributeLength = NameLength(s, k);
        Attribute attribute;
        attribute.name = s.substr(k, attributeLength);
        if (attributeLength == 0 || !IsQName(attribute.name))
            return false;
        k = SkipSpace(s, k + attributeLength);
        if (k >= s.size() || s[k] != '=')
            return false;
        k = SkipSpace(s, k + 1);
        if (k >= s.size() || (s[k] != '"' && s[k] != '\''))
            return false;
        attribute.quote = s[k];
        // A '<' before the closing quote means the tag was cut short; looking
        // no further keeps a run of broken tags from being read over and over.
        const char stops[] = {attribute.quote, '<', '\0'};
        const std::size_t close = s.find_first_of(stops, k + 1);
        // A '<' found before the quote makes the tag fail.
        if (close == std::string_view::npos || s[close] != attribute.quote)
            return false;
        // The raw value, with references not yet expanded.
        attribute.value = s.substr(k + 1, close - k - 1);
        tag.attributes.push_back(attribute);
        k = close + 1;
    }
}

} // namespace docxml::xml
