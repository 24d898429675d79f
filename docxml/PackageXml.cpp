/*
 * Reads, checks and writes the package files of an Open XML package: relationship lists, the
 * content-type list, and the part-name rules that tie them together. Part names are checked
 * (IsValidPartName), folded into a comparison key (PartNameKey) so that case and escaping variants
 * compare equal, written in URI form (PartNameUri), resolved from relationship targets
 * (ResolveTarget) and turned back into targets (TargetOf). ReadRelationships and
 * ContentTypes::Read both go through ReadFlatList, which collects what it can and reports whether
 * the whole file had the expected shape. The Write functions produce fresh UTF-8 files with
 * escaped attribute values, and the two ContentTypeFor lookups supply types for parts a list does
 * not name.
 */
#include "docxml/PackageXml.h"

#include "docxml/XmlChecker.h"
#include "docxml/XmlSyntax.h"

#include <algorithm>
#include <array>
#include <locale.h>
#include <wctype.h>

namespace docxml {

namespace {

// The declaration that opens every file WriteRelationships and WriteContentTypes produce, matching
// the UTF-8 they write.
constexpr std::string_view kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
// ContentTypeForRelationship appends a part name and "+xml" to this, so "styles" gives
// "...wordprocessingml.styles+xml".
constexpr std::string_view kWordprocessing = "application/vnd.openxmlformats-officedocument.wordprocessingml.";
constexpr std::string_view kRelationshipsNamespace = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kContentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";

// A copy of text passed byte by byte through xml::LowerAscii; Override and ContentTypes::Read
// store and compare part names in this form.
std::string Lowered(std::string_view text)
{
    std::string lowered(text);
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), xml::LowerAscii);
    return lowered;
}

// The token characters of a media type: letters, digits and the listed punctuation. Spaces,
// separators such as '/', ';', '=' and '"', and bytes beyond ASCII end a token.
bool IsTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Returns 0 when text[i] is no token character or i is at the end, which IsMediaType uses to
// refuse an empty type, subtype, parameter name or value.
std::size_t TokenLength(std::string_view text, std::size_t i)
{
    std::size_t k = i;
    while (k < text.size() && IsTokenChar(text[k]))
        ++k;
    return k - i;
}

// Returns 0 to 15 for a hex digit in either case and -1 for any other byte, so callers test for a
// negative value to refuse a bad escape.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = xml::LowerAscii(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The attributes of a tag by their names as written, values as a parser
// reports them.
std::string AttributeValue(const xml::Tag& tag, std::string_view name)
{
    // The name must match as written, prefix included, and the first match wins. A missing
    // attribute gives an empty string, so ResolveTarget refuses a relationship without Target and
    // IsMediaType refuses an entry without ContentType.
    for (const xml::Attribute& attribute : tag.attributes) {
        if (attribute.name == name)
            return xml::NormalizedValue(attribute.value);
    }
    return {};
}

// Reads a package file whose root holds a flat list of empty elements, all
// in the namespace ns; visit(tag) is called for each child of the root named
// one of children. True when the whole file parsed, its root is named root,
// and its root holds nothing else.
template <class Visit>
bool ReadFlatList(std::string_view bytes, std::string_view ns, std::string_view root,
                  std::initializer_list<std::string_view> children, Visit visit)
{
    // Stays true only while every element is the root at depth 1 or a listed child at depth 2,
    // each in ns. Children already visited stay visited when a later element turns it false.
    bool expected = true;
    xml::DocumentChecker checker;
    checker.onElement = [&](std::size_t depth, const xml::Tag& tag, std::string_view uri) {
        const std::string_view local = xml::LocalOf(tag.name);
        if (depth == 1) {
            expected = expected && local == root && uri == ns;
        } else if (depth == 2 && std::find(children.begin(), children.end(), local) != children.end()) {
            // Called before the namespace is checked, so a listed child in another namespace is
            // still collected but leaves the list not complete.
            visit(tag);
            expected = expected && uri == ns;
        } else {
            // Any other element, including anything nested inside a listed child (depth 3 or
            // more), leaves the list not complete.
            expected = false;
        }
    };
    // A list in another encoding is written anew from what reads as UTF-8.
    return checker.Check(bytes) && !checker.OtherEncoding() && expected;
}

} // namespace

// "word/document.xml" gives "word/_rels/document.xml.rels". The package itself, source "", gives
// "_rels/.rels".
std::string RelationshipsPartOf(std::string_view source)
{
    const std::size_t slash = source.rfind('/');
    if (slash == std::string_view::npos)
        return "_rels/" + std::string(source) + ".rels";
    return std::string(source.substr(0, slash)) + "/_rels/" + std::string(source.substr(slash + 1)) + ".rels";
}

// The inverse of RelationshipsPartOf: "_rels/.rels" gives "" (the package),
// "word/_rels/document.xml.rels" gives "word/document.xml". Names outside a "_rels" folder, and
// "word/_rels/.rels" (empty file name below the root), give nullopt.
std::optional<std::string> SourceOfRelationships(std::string_view name)
{
    if (!name.ends_with(".rels"))
        return std::nullopt;
    const std::size_t slash = name.rfind('/');
    if (slash == std::string_view::npos)
        return std::nullopt;
    const std::string_view folder = name.substr(0, slash);
    // The file name without its five-byte ".rels" ending.
    const std::string_view file = name.substr(slash + 1, name.size() - slash - 1 - 5);
    if (folder == "_rels")
        return std::string(file);
    if (!folder.ends_with("/_rels") || file.empty())
        return std::nullopt;
    // Cuts "_rels" but keeps the slash before it: "word/_rels" becomes "word/", and appending
    // "document.xml" gives "word/document.xml".
    return std::string(folder.substr(0, folder.size() - 5)) + std::string(file);
}

// An exact-byte test; NamesPackageFile also catches names that differ only in case or escaping.
bool IsPackageFile(std::string_view name)
{
    return name == kContentTypesName || SourceOfRelationships(name).has_value();
}

// Only a dot in the last segment counts: "a.b/c" has no extension, "a.b/c.xml" gives "xml", and a
// trailing dot gives an empty one.
std::string_view ExtensionOf(std::string_view name)
{
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return name.substr(dot + 1);
}

bool IsXmlPart(std::string_view name)
{
    const std::string_view extension = ExtensionOf(name);
    return xml::EqualsIgnoringCase(extension, "xml") || xml::EqualsIgnoringCase(extension, "vml");
}

// Resolves a target against the folder of source, or against the package root when it starts with
// '/', into a part name without a leading slash. Example: source "word/document.xml" and target
// "../customXml/item1.xml" seed ["word"], ".." pops it, and the result is "customXml/item1.xml".
// Escapes are kept as written.
std::optional<std::string> ResolveTarget(std::string_view source, std::string_view target)
{
    if (target.empty() || target.starts_with("//"))
        return std::nullopt;
    for (char c : target) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F || c == '\\' || c == '?' || c == '#')
            return std::nullopt;
    }
    // A colon before the first slash starts a scheme: not a part.
    const std::size_t colon = target.find(':');
    // find returns npos when there is no slash, so in a target without one any colon counts:
    // "media:a.png" is refused, "media/a:b.png" is kept.
    if (colon != std::string_view::npos && colon < target.find('/'))
        return std::nullopt;

    std::vector<std::string_view> segments;
    std::string_view path = target;
    if (path.front() == '/') {
        path.remove_prefix(1);
    } else {
        // A source without a slash, the package ("") included, lies at the root and adds no
        // segments.
        const std::size_t slash = source.rfind('/');
        std::string_view folder = slash == std::string_view::npos ? std::string_view() : source.substr(0, slash);
        while (!folder.empty()) {
            const std::size_t end = std::min(folder.find('/'), folder.size());
            segments.push_back(folder.substr(0, end));
            folder.remove_prefix(std::min(end + 1, folder.size()));
        }
    }
    std::size_t start = 0;
    // Runs once more after a trailing slash, which yields an empty segment, so "media/" is
    // refused. The target "/" leaves an empty path, whose one empty segment is refused too.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view segment = path.substr(start, end - start);
        start = end + 1;
        if (segment.empty())
            return std::nullopt;
        if (segment == ".")
            continue;
        if (segment == "..") {
            if (segments.empty())
                return std::nullopt; // above the package
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    // A target such as "a/.." from a root source resolves to nothing, which is no part.
    if (segments.empty())
        return std::nullopt;
    std::string part;
    for (std::string_view segment : segments) {
        if (!part.empty())
            part += '/';
        part += segment;
    }
    return part;
}

// Decodes "%XX" escapes segment by segment: "word/media/a%20b.png" gives "word/media/a b.png".
// nullopt when name has no '%' (callers then use name as it is), when an escape is malformed, or
// when a segment is empty, "." or ".." after decoding, or decodes to '/', '\\' or NUL, as "a%2Fb"
// does.
std::optional<std::string> PercentDecoded(std::string_view name)
{
    if (name.find('%') == std::string_view::npos)
        return std::nullopt;
    std::string decoded;
    std::string segment;
    // Checked after decoding, so an escaped separator cannot make a new segment. A leading or
    // doubled '/' ends an empty segment and fails.
    const auto endSegment = [&] {
        if (segment.empty() || segment == "." || segment == ".." ||
            segment.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
            return false;
        decoded += segment;
        segment.clear();
        return true;
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '/') {
            if (!endSegment())
                return std::nullopt;
            decoded += '/';
        } else if (name[i] == '%') {
            // An escape needs two bytes after the '%'; a "%4" at the end fails.
            const int high = i + 2 < name.size() ? HexDigit(name[i + 1]) : -1;
            const int low = i + 2 < name.size() ? HexDigit(name[i + 2]) : -1;
            if (high < 0 || low < 0)
                return std::nullopt;
            segment += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            segment += name[i];
        }
    }
    if (!endSegment())
        return std::nullopt;
    return decoded;
}

namespace {

bool IsUnreservedByte(unsigned char b)
{
    return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
           b == '_' || b == '~';
}

// What a URI path segment holds as it is: unreserved characters,
// sub-delimiters, ':' and '@'.
bool IsPathByte(unsigned char b)
{
    // Example: "a b" fails at the space, "a(1)" passes; '/' and '%' are handled by the callers
    // themselves.
    return IsUnreservedByte(b) || std::string_view("!$&'()*+,;=:@").find(static_cast<char>(b)) != std::string_view::npos;
}

// A character an IRI path may hold beyond ASCII (RFC 3987 ucschar): no C1
// control, no private use, no surrogate (DecodeUtf8 refuses those), no
// specials or non-character, no tag character.
bool IsIriChar(char32_t c)
{
    if (c < 0xA0 || (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFDD0 && c <= 0xFDEF) || (c >= 0xFFF0 && c <= 0xFFFF) ||
        (c >= 0xE0000 && c <= 0xE0FFF))
        return false;
    // (c & 0xFFFE) == 0xFFFE catches the last two code points of every plane, such as U+1FFFE and
    // U+1FFFF; the bound U+EFFFD shuts out everything above plane 14.
    return (c & 0xFFFE) != 0xFFFE && c <= 0xEFFFD;
}

// Whether bytes are UTF-8 of characters a part name may hold: printable
// ASCII, or IRI characters beyond it.
bool IsPartNameText(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = 0;
        // A byte that starts no valid UTF-8 sequence (DecodeUtf8 gives 0) fails the whole text.
        const std::size_t n = xml::DecodeUtf8(bytes, i, c);
        if (n == 0 || c < 0x20 || c == 0x7F || (c >= 0x80 && !IsIriChar(c)))
            return false;
        i += n;
    }
    return true;
}

} // namespace

// Example: "word/media/a%20b.png" is valid; "word/a%41.xml" is not, since it escapes the
// unreserved 'A'; "word/a b%20c.xml" is not, since it mixes an escape with a raw space;
// "/word/x.xml", "word//x.xml" and "word./x.xml" fail on an empty segment or one ending in '.'.
bool IsValidPartName(std::string_view name)
{
    if (name.empty() || name == kContentTypesName)
        return false;
    std::string decoded;
    decoded.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '/' && (i == 0 || name[i - 1] == '/' || name[i - 1] == '.'))
            return false; // an empty segment, or one that ends in '.'
        if (c == '\\' || c == '?' || c == '#' || c == '[' || c == ']')
            return false;
        if (c != '%') {
            decoded += c;
            continue;
        }
        const int high = i + 2 < name.size() ? HexDigit(name[i + 1]) : -1;
        const int low = i + 2 < name.size() ? HexDigit(name[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        const auto b = static_cast<unsigned char>(high * 16 + low);
        if (b == '/' || b == '\\' || IsUnreservedByte(b) || b < 0x20 || b == 0x7F)
            return false;
        decoded += static_cast<char>(b);
        i += 2;
    }
    if (name.back() == '/' || name.back() == '.')
        return false;
    // A name with escapes is stored in its URI form; one that also holds
    // characters a URI must escape would be read one way by some readers and
    // another way by others.
    const auto escapedWhereNamed = [](char c) {
        return c != '/' && c != '%' && !IsPathByte(static_cast<unsigned char>(c));
    };
    // Each escape shortens decoded by two bytes, so a size difference means name holds at least
    // one escape.
    if (decoded.size() != name.size() && std::any_of(name.begin(), name.end(), escapedWhereNamed))
        return false;
    // Both what is stored and what it names must be text a name may hold.
    return IsPartNameText(name) && IsPartNameText(decoded);
}

// Escapes each byte that is neither '/' nor a path byte and keeps well-formed "%XX" escapes, so a
// name already in URI form passes unchanged. "word/media/a b.png" gives "word/media/a%20b.png", a
// '%' without two hex digits after it becomes "%25", and UTF-8 is escaped byte by byte ("é" gives
// "%C3%A9").
std::string PartNameUri(std::string_view name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri;
    uri.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        const bool escape = b == '%' && i + 2 < name.size() && HexDigit(name[i + 1]) >= 0 && HexDigit(name[i + 2]) >= 0;
        if (escape || b == '/' || IsPathByte(b)) {
            uri += name[i];
        } else {
            uri += '%';
            uri += kHex[b >> 4];
            uri += kHex[b & 0xF];
        }
    }
    return uri;
}

// Decodes escapes when PercentDecoded accepts them, else folds the name as written, then lowers
// case: "Word/Styles.XML", "word/styles.xml" and "word/st%79les.xml" all give "word/styles.xml".
std::string PartNameKey(std::string_view name)
{
    // The C library's Unicode case mapping; only ASCII is folded where the
    // system lacks the locale.
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    const std::optional<std::string> decoded = PercentDecoded(name);
    const std::string_view text = decoded ? std::string_view(*decoded) : name;
    std::string key;
    key.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t c = 0;
        const std::size_t n = xml::DecodeUtf8(text, i, c);
        if (n == 0) {
            // A byte that starts no valid UTF-8 is copied alone, so the key still covers every
            // byte of the name.
            key += text[i++];
            continue;
        }
        if (c < 0x80) {
            key += xml::LowerAscii(static_cast<char>(c));
        } else if (utf8) {
            // Lower case of the upper case: one form for letters that have
            // several (final and medial sigma alike).
            const wint_t folded = towlower_l(towupper_l(static_cast<wint_t>(c), utf8), utf8);
            xml::AppendUtf8(key, static_cast<char32_t>(folded));
        } else {
            key.append(text.substr(i, n));
        }
        i += n;
    }
    return key;
}

// Beyond exact names, catches variants such as "_RELS/.RELS" or an escaped "[Content_Types].xml",
// whose keys fold to a package file name.
bool NamesPackageFile(std::string_view name)
{
    if (IsPackageFile(name))
        return true;
    static const std::string contentTypes = PartNameKey(kContentTypesName);
    const std::string key = PartNameKey(name);
    return key == contentTypes || SourceOfRelationships(key).has_value();
}

// Turns a part name back into a target for a relationship from source: relative when the part lies
// in source's folder or below it, else absolute with a leading '/'. Source "word/document.xml" and
// part "word/media/a b.png" give "media/a%20b.png"; part "customXml/item1.xml" gives
// "/customXml/item1.xml"; a root source such as "" gives the part's URI form without a slash.
std::string TargetOf(std::string_view source, std::string_view part)
{
    const std::size_t slash = source.rfind('/');
    if (slash != std::string_view::npos && part.starts_with(source.substr(0, slash + 1)))
        return PartNameUri(part.substr(slash + 1));
    std::string target(slash == std::string_view::npos ? "" : "/");
    target += PartNameUri(part);
    return target;
}

// Items are collected even when complete ends false, so a damaged list still yields every
// relationship read before and after the damage. TargetMode must be exactly "External".
RelationshipList ReadRelationships(std::string_view bytes)
{
    RelationshipList list;
    list.complete = ReadFlatList(bytes, kRelationshipsNamespace, "Relationships", {"Relationship"},
                                 [&](const xml::Tag& tag) {
        Relationship relationship;
        relationship.id = AttributeValue(tag, "Id");
        relationship.type = AttributeValue(tag, "Type");
        relationship.target = AttributeValue(tag, "Target");
        relationship.external = AttributeValue(tag, "TargetMode") == "External";
        list.items.push_back(std::move(relationship));
    });
    return list;
}

// Writes the relationships as given, in order; ids, duplicates and targets are not checked here.
std::string WriteRelationships(const std::vector<Relationship>& relationships)
{
    std::string out(kHead);
    out += "<Relationships xmlns=\"";
    out += kRelationshipsNamespace;
    out += "\">";
    for (const Relationship& relationship : relationships) {
        out += "<Relationship Id=\"" + xml::EscapedValue(relationship.id) + "\" Type=\"" +
               xml::EscapedValue(relationship.type) + "\" Target=\"" + xml::EscapedValue(relationship.target) + "\"";
        if (relationship.external)
            out += " TargetMode=\"External\"";
        out += "/>";
    }
    out += "</Relationships>";
    return out;
}

// Accepts "type/subtype" followed by any number of "; name=value" parameters, each value a token
// or quoted string, with spaces or tabs around each ';' and at the end. "application/xml;
// charset=\"utf-8\"" passes; "image/" and "text/plain;" fail.
bool IsMediaType(std::string_view text)
{
    std::size_t i = TokenLength(text, 0);
    if (i == 0 || i >= text.size() || text[i] != '/')
        return false;
    const std::size_t subtype = TokenLength(text, i + 1);
    if (subtype == 0)
        return false;
    i += 1 + subtype;
    const auto skipSpace = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
            ++i;
    };
    while (true) {
        skipSpace();
        if (i == text.size())
            return true;
        if (text[i] != ';')
            return false;
        ++i;
        skipSpace();
        const std::size_t name = TokenLength(text, i);
        if (name == 0 || i + name >= text.size() || text[i + name] != '=')
            return false;
        i += name + 1;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                // A backslash takes the next byte as it is, and fails when none follows; control
                // bytes fail anywhere inside the quotes.
                if (static_cast<unsigned char>(text[i]) < 0x20 || (text[i] == '\\' && ++i >= text.size()))
                    return false;
                ++i;
            }
            if (i >= text.size())
                return false;
            ++i;
        } else {
            const std::size_t value = TokenLength(text, i);
            if (value == 0)
                return false;
            i += value;
        }
    }
}

// Entries with no valid media type are skipped. A Default is skipped when its extension is empty,
// holds '/' or '.', or is already listed; an Override when its PartName lacks the leading '/' or
// names a part already listed; so the first entry wins. The result of ReadFlatList is not kept, so
// a broken list still gives what it read.
void ContentTypes::Read(std::string_view bytes)
{
    m_defaults.clear();
    m_overrides.clear();
    ReadFlatList(bytes, kContentTypesNamespace, "Types", {"Default", "Override"}, [&](const xml::Tag& tag) {
        const std::string type = AttributeValue(tag, "ContentType");
        if (!IsMediaType(type))
            return;
        if (xml::LocalOf(tag.name) == "Default") {
            const std::string extension = AttributeValue(tag, "Extension");
            if (extension.empty() || extension.find_first_of("/.") != std::string::npos || Default(extension))
                return;
            m_defaults.emplace_back(extension, type);
        } else {
            std::string part = AttributeValue(tag, "PartName");
            if (!part.starts_with('/') || Override(part.substr(1)))
                return;
            m_overrides.emplace_back(Lowered(std::string_view(part).substr(1)), type);
        }
    });
}

// names[1] lets a query in plain form match a stored escape: "word/a b.xml" matches a stored
// "word/a%20b.xml". The third test decodes the stored name; a stored name without escapes decodes
// to nullopt and never matches that way.
std::optional<std::string> ContentTypes::Override(std::string_view part) const
{
    // Part names are equal regardless of case; a list may name a part with
    // its characters escaped.
    const std::string names[] = {Lowered(part), Lowered(PartNameUri(part))};
    for (const auto& [name, type] : m_overrides) {
        if (name == names[0] || name == names[1] || PercentDecoded(name) == names[0])
            return type;
    }
    return std::nullopt;
}

// The first entry whose extension matches without regard to case.
std::optional<std::string> ContentTypes::Default(std::string_view extension) const
{
    for (const auto& [name, type] : m_defaults) {
        if (xml::EqualsIgnoringCase(name, extension))
            return type;
    }
    return std::nullopt;
}

// Writes entries as given, no duplicates removed; each override part gets a leading '/' and its
// URI form.
std::string WriteContentTypes(const std::vector<std::pair<std::string, std::string>>& defaults,
                              const std::vector<std::pair<std::string, std::string>>& overrides)
{
    std::string out(kHead);
    out += "<Types xmlns=\"";
    out += kContentTypesNamespace;
    out += "\">";
    for (const auto& [extension, type] : defaults)
        out += "<Default Extension=\"" + xml::EscapedValue(extension) + "\" ContentType=\"" + xml::EscapedValue(type) +
               "\"/>";
    for (const auto& [part, type] : overrides)
        out += "<Override PartName=\"/" + xml::EscapedValue(PartNameUri(part)) + "\" ContentType=\"" +
               xml::EscapedValue(type) + "\"/>";
    out += "</Types>";
    return out;
}

// Strips whichever known namespace the type starts with (the prefixes differ, so at most one does)
// and looks up the rest. A type under no listed namespace leaves name empty and gets an empty
// result, as does an unlisted name such as "image".
std::string_view ContentTypeForRelationship(std::string_view relationshipType)
{
    static constexpr std::string_view kNamespaces[] = {
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/",
        "http://purl.oclc.org/ooxml/officeDocument/relationships/",
        "http://schemas.openxmlformats.org/package/2006/relationships/metadata/",
        "http://schemas.microsoft.com/office/2006/relationships/",
        "http://schemas.microsoft.com/office/2007/relationships/",
        "http://schemas.microsoft.com/office/2011/relationships/",
        "http://schemas.microsoft.com/office/2016/09/relationships/",
        "http://schemas.microsoft.com/office/2018/08/relationships/",
    };
    std::string_view name;
    for (std::string_view ns : kNamespaces) {
        if (relationshipType.starts_with(ns))
            name = relationshipType.substr(ns.size());
    }
    // Word-processing parts named as their relationship types are.
    static constexpr std::string_view kWordprocessingParts[] = {
        "styles", "settings", "webSettings", "fontTable", "numbering", "footnotes", "endnotes", "comments",
        "header", "footer", "commentsExtended", "commentsIds", "commentsExtensible", "people",
    };
    // Built once, on the first call, in the order of kWordprocessingParts.
    static std::array<std::string, std::size(kWordprocessingParts)> wordprocessingTypes = [] {
        std::array<std::string, std::size(kWordprocessingParts)> types;
        for (std::size_t k = 0; k < types.size(); ++k)
            types[k] = std::string(kWordprocessing) + std::string(kWordprocessingParts[k]) + "+xml";
        return types;
    }();
    for (std::size_t k = 0; k < std::size(kWordprocessingParts); ++k) {
        if (name == kWordprocessingParts[k])
            return wordprocessingTypes[k];
    }
    static constexpr std::pair<std::string_view, std::string_view> kOthers[] = {
        {"glossaryDocument", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.glossary+xml"},
        {"theme", "application/vnd.openxmlformats-officedocument.theme+xml"},
        {"core-properties", "application/vnd.openxmlformats-package.core-properties+xml"},
        {"extended-properties", "application/vnd.openxmlformats-officedocument.extended-properties+xml"},
        {"custom-properties", "application/vnd.openxmlformats-officedocument.custom-properties+xml"},
        {"customXmlProps", "application/vnd.openxmlformats-officedocument.customXmlProperties+xml"},
        {"vbaProject", "application/vnd.ms-office.vbaProject"},
        {"wordVbaData", "application/vnd.ms-word.vbaData+xml"},
        {"keyMapCustomizations", "application/vnd.ms-word.keyMapCustomizations+xml"},
        {"stylesWithEffects", "application/vnd.ms-word.stylesWithEffects+xml"},
        {"chart", "application/vnd.openxmlformats-officedocument.drawingml.chart+xml"},
        {"chartStyle", "application/vnd.ms-office.chartstyle+xml"},
        {"chartColorStyle", "application/vnd.ms-office.chartcolorstyle+xml"},
        {"oleObject", "application/vnd.openxmlformats-officedocument.oleObject"},
        {"diagramData", "application/vnd.openxmlformats-officedocument.drawingml.diagramData+xml"},
        {"diagramLayout", "application/vnd.openxmlformats-officedocument.drawingml.diagramLayout+xml"},
        {"diagramQuickStyle", "application/vnd.openxmlformats-officedocument.drawingml.diagramStyle+xml"},
        {"diagramColors", "application/vnd.openxmlformats-officedocument.drawingml.diagramColors+xml"},
        {"diagramDrawing", "application/vnd.ms-office.drawingml.diagramDrawing+xml"},
    };
    for (const auto& [key, type] : kOthers) {
        if (name == key)
            return type;
    }
    return {};
}

// Matches without regard to case; an unlisted extension gives an empty view.
std::string_view ContentTypeForExtension(std::string_view extension)
{
    static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
        {"png", "image/png"},
        {"jpeg", "image/jpeg"},
        {"jpg", "image/jpeg"},
        {"gif", "image/gif"},
        {"bmp", "image/bmp"},
        {"tif", "image/tiff"},
        {"tiff", "image/tiff"},
        {"emf", "image/x-emf"},
        {"wmf", "image/x-wmf"},
        {"svg", "image/svg+xml"},
        {"wdp", "image/vnd.ms-photo"},
        {"xml", "application/xml"},
        {"rels", "application/vnd.openxmlformats-package.relationships+xml"},
        {"vml", "application/vnd.openxmlformats-officedocument.vmlDrawing"},
        {"odttf", "application/vnd.openxmlformats-officedocument.obfuscatedFont"},
        {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    };
    for (const auto& [key, type] : kTypes) {
        if (xml::EqualsIgnoringCase(extension, key))
            return type;
    }
    return {};
}

} // namespace docxml
