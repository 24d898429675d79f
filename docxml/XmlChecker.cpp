/*
 * Decides in one forward pass whether bytes form a namespace-well-formed XML document. Check
 * resets all state, deals with a byte-order mark and an optional declaration, then walks the rest,
 * sending text, comments, CDATA sections and processing instructions to the syntax checks and each
 * tag to Element. Element keeps the stack of open names, and m_scoped holds the namespace
 * declarations in force, with m_marks recording where each open element's declarations begin.
 * Resolve searches m_scoped from the innermost declaration outward. The names in m_open and m_tag
 * point into the string given to Check and are only valid during that call.
 */
#include "docxml/XmlChecker.h"

#include <algorithm>
#include <cctype>

namespace docxml::xml {

namespace {

// Encodings that parsers read besides UTF-8 and that this checker cannot
// judge byte by byte.
bool IsOtherKnownEncoding(std::string_view name)
{
    // Matched ignoring ASCII case, so a lowercase spelling of any of these names also matches.
    static constexpr std::string_view kNames[] = {
        "UTF-16", "UTF-16LE", "UTF-16BE", "ISO-8859-1", "ISO-8859-2", "ISO-8859-5", "ISO-8859-7", "ISO-8859-9",
        "ISO-8859-15", "windows-1250", "windows-1251", "windows-1252", "windows-1253", "windows-1254",
        "windows-1257", "Shift_JIS", "EUC-JP", "EUC-KR", "GB2312", "GBK", "GB18030", "Big5", "KOI8-R",
    };
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [&](std::string_view known) { return EqualsIgnoringCase(name, known); });
}

// The pseudo-attributes of an XML declaration (what lies between "<?xml" and
// "?>"): version, then optionally encoding and standalone, in that order.
// False when they are not so; encoding is set to the encoding named, if any.
bool ReadDeclaration(std::string_view declaration, std::string_view& encoding)
{
    static constexpr std::string_view kNames[] = {"version", "encoding", "standalone"};
    // i is the read position. next is the lowest index into kNames still allowed, so the three
    // names can only come in order and each at most once.
    std::size_t i = 0;
    std::size_t next = 0;
    while (true) {
        const std::size_t start = i;
        while (i < declaration.size() && IsSpace(declaration[i]))
            ++i;
        // Reaching the end is valid only once version was read, so an empty declaration fails.
        if (i == declaration.size())
            return next > 0;
        // Every pseudo-attribute must be preceded by white space, including one that follows a
        // closing quote.
        if (i == start)
            return false;
        std::size_t name = next;
        // A prefix test: a longer word such as "encodingX" matches "encoding" here and then fails
        // at the '=' check.
        while (name < std::size(kNames) && !declaration.substr(i).starts_with(kNames[name]))
            ++name;
        // The first pseudo-attribute must be version, and no name may come after the last one
        // read.
        if (name == std::size(kNames) || (next == 0 && name != 0))
            return false;
        i += kNames[name].size();
        while (i < declaration.size() && IsSpace(declaration[i]))
            ++i;
        if (i >= declaration.size() || declaration[i] != '=')
            return false;
        ++i;
        while (i < declaration.size() && IsSpace(declaration[i]))
            ++i;
        if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
            return false;
        const std::size_t close = declaration.find(declaration[i], i + 1);
        if (close == std::string_view::npos)
            return false;
        const std::string_view value = declaration.substr(i + 1, close - i - 1);
        // For example, "1.0" and "1.10" pass, while "1." and "2.0" fail. An encoding must start
        // with a letter, and standalone must be exactly yes or no.
        const bool valid =
            name == 0   ? value.size() >= 3 && value.starts_with("1.") &&
                            std::all_of(value.begin() + 2, value.end(), [](char c) { return c >= '0' && c <= '9'; })
            : name == 1 ? !value.empty() && std::isalpha(static_cast<unsigned char>(value[0])) &&
                            std::all_of(value.begin(), value.end(), [](char c) {
                                return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
                            })
                        : value == "yes" || value == "no";
        if (!valid)
            return false;
        if (name == 1)
            encoding = value;
        // After standalone (index 2), next becomes 3, so any further name fails at the check
        // above.
        next = name + 1;
        i = close + 1;
    }
}

// A processing instruction's target: a name without colons, not "xml" in any case.
bool IsInstructionTarget(std::string_view target)
{
    // The size test keeps targets such as "xml-stylesheet" allowed while "XML" or "xMl" are
    // refused.
    return IsNCName(target) && !(target.size() == 3 && EqualsIgnoringCase(target, "xml"));
}

} // namespace

bool DocumentChecker::Check(std::string_view s)
{
    // Resets all state so that one checker can be reused for several documents.
    m_open.clear();
    m_marks.clear();
    m_scoped.clear();
    m_rootSeen = false;

    m_otherEncoding = false;
    std::size_t i = 0;
    // A UTF-16 byte-order mark ends the check at once; OtherEncoding() then reports it.
    if (s.starts_with("\xFF\xFE") || s.starts_with("\xFE\xFF")) {
        m_otherEncoding = true; // UTF-16
        return false;
    }
    if (s.starts_with("\xEF\xBB\xBF"))
        i = 3;
    // A declaration is recognised only at the very start. "<?xml" must be followed by white space
    // or '?', so "<?xml-stylesheet" falls through to the processing-instruction branch instead.
    if (s.substr(i).starts_with("<?xml") && s.size() > i + 5 && (IsSpace(s[i + 5]) || s[i + 5] == '?')) {
        const std::size_t end = s.find("?>", i + 5);
        std::string_view encoding;
        if (end == std::string_view::npos || !ReadDeclaration(s.substr(i + 5, end - i - 5), encoding))
            return false;
        // US-ASCII is a subset of UTF-8, so it is checked normally and not flagged; other known
        // encodings are checked as UTF-8 and flagged.
        if (!encoding.empty() && !EqualsIgnoringCase(encoding, "UTF-8")) {
            if (!IsOtherKnownEncoding(encoding) && !EqualsIgnoringCase(encoding, "US-ASCII"))
                return false; // no parser reads it
            // Checked as UTF-8 all the same, which is right for ASCII only.
            m_otherEncoding = !EqualsIgnoringCase(encoding, "US-ASCII");
        }
        i = end + 2;
    }

    while (i < s.size()) {
        if (s[i] != '<') {
            const std::size_t next = std::min(s.find('<', i), s.size());
            const std::string_view text = s.substr(i, next - i);
            // Outside the root element, only white space may appear. Inside it, text must be valid
            // character data.
            if (m_open.empty() ? !IsBlank(text) : !IsClean(text, TextContext::CharacterData))
                return false;
            i = next;
            continue;
        }
        const std::string_view rest = s.substr(i);
        if (rest.starts_with("<!--")) {
            // The search starts after "<!--", so "<!-->" does not close itself.
            const std::size_t end = rest.find("-->", 4);
            if (end == std::string_view::npos)
                return false;
            const std::string_view content = rest.substr(4, end - 4);
            if (!IsCommentContent(content))
                return false;
            i += end + 3;
        } else if (rest.starts_with("<![CDATA[")) {
            const std::size_t end = rest.find("]]>", 9);
            // A CDATA section is only allowed inside an element.
            if (m_open.empty() || end == std::string_view::npos ||
                !IsClean(rest.substr(9, end - 9), TextContext::Verbatim))
                return false;
            i += end + 3;
        } else if (rest.starts_with("<?")) {
            const std::size_t end = rest.find("?>", 2);
            // When no name starts at offset 2, the length is 0 and the empty target fails
            // IsNCName.
            const std::size_t targetLength = NameLength(rest, 2);
            if (end == std::string_view::npos || !IsInstructionTarget(rest.substr(2, targetLength)))
                return false;
            const std::size_t afterTarget = 2 + targetLength;
            // The target must be followed either by "?>" directly or by white space before its
            // content.
            if ((afterTarget != end && !IsSpace(rest[afterTarget])) ||
                !IsClean(rest.substr(afterTarget, end - afterTarget), TextContext::Verbatim))
                return false;
            i += end + 2;
        } else if (rest.starts_with("<!")) {
            return false; // a document type declaration, or nothing XML knows
        } else {
            if (!Element(s, i))
                return false;
            i += m_tag.length;
        }
    }
    // An empty document, or one that ends with an element still open, fails.
    return m_rootSeen && m_open.empty();
}

bool DocumentChecker::Element(std::string_view s, std::size_t i)
{
    if (!ParseTag(s, i, m_tag))
        return false;
    if (m_tag.kind == Tag::Kind::End) {
        // The end tag must repeat the innermost open name exactly as written, prefix included.
        if (m_open.empty() || m_open.back() != m_tag.name)
            return false;
        m_open.pop_back();
        // Drops the namespace declarations made by the element that just closed.
        m_scoped.resize(m_marks.back());
        m_marks.pop_back();
        return true;
    }
    // A second top-level element is refused, as is nesting deeper than kMaxDepth.
    if ((m_open.empty() && m_rootSeen) || m_open.size() >= kMaxDepth)
        return false;

    const std::size_t mark = m_scoped.size();
    m_keys.clear();
    // Declarations first: they are in force for the tag's own names.
    for (const Attribute& attribute : m_tag.attributes) {
        // This first pass takes only xmlns and xmlns:* attributes, so that names on the same tag
        // can use prefixes declared there.
        const bool defaultDeclaration = attribute.name == "xmlns";
        if (!defaultDeclaration && PrefixOf(attribute.name) != "xmlns")
            continue;
        if (!IsClean(attribute.value, TextContext::AttributeValue))
            return false;
        // The namespace name is compared after normalization, so references in it are expanded
        // first.
        std::string uri = NormalizedValue(attribute.value);
        const std::string_view prefix = defaultDeclaration ? std::string_view() : LocalOf(attribute.name);
        if (!IsSoundDeclaration(prefix, uri, defaultDeclaration) || m_scoped.size() >= kMaxDeclarations)
            return false;
        // The xml prefix is not stored, because Resolve always answers it with the fixed
        // namespace.
        if (prefix != "xml")
            m_scoped.emplace_back(prefix, std::move(uri));
    }

    const std::string_view elementPrefix = PrefixOf(m_tag.name);
    const std::string* elementUri = Resolve(elementPrefix);
    // An unprefixed element with no default namespace in force is allowed; only an undeclared
    // prefix fails.
    if (!elementPrefix.empty() && !elementUri)
        return false;

    for (const Attribute& attribute : m_tag.attributes) {
        if (!IsClean(attribute.value, TextContext::AttributeValue))
            return false;
        // Named once, both as written and by namespace name.
        std::string key(1, '\1');
        key += attribute.name;
        if (!m_keys.insert(std::move(key)).second)
            return false;
        // xml:space takes one of two values; parsers complain about others.
        if (attribute.name == "xml:space" && attribute.value != "preserve" && attribute.value != "default")
            return false;
        const std::string_view prefix = PrefixOf(attribute.name);
        // Unprefixed attributes and namespace declarations are in no namespace, so only their
        // written name is checked.
        if (prefix.empty() || attribute.name == "xmlns" || prefix == "xmlns")
            continue;
        const std::string* uri = Resolve(prefix);
        if (!uri)
            return false;
        std::string expanded = *uri;
        expanded += '\2';
        expanded += LocalOf(attribute.name);
        if (!m_keys.insert(std::move(expanded)).second)
            return false;
    }

    // Set only once every check on the tag has passed, so a refused root does not count as seen.
    m_rootSeen = true;
    if (onElement)
        onElement(m_open.size() + 1, m_tag, elementUri ? std::string_view(*elementUri) : std::string_view());
    // The declarations of an empty-element tag go out of scope right away.
    if (m_tag.kind == Tag::Kind::Start) {
        m_open.push_back(m_tag.name);
        m_marks.push_back(mark);
    } else {
        m_scoped.resize(mark);
    }
    return true;
}

const std::string* DocumentChecker::Resolve(std::string_view prefix) const
{
    // Built once and kept for the life of the program, so the returned pointer stays valid.
    static const std::string kXml(kXmlNamespace);
    if (prefix == "xml")
        return &kXml;
    // Searches from the innermost declaration outward. xmlns="" is stored with an empty URI, which
    // resolves to null because it undeclares the default.
    for (auto scoped = m_scoped.rbegin(); scoped != m_scoped.rend(); ++scoped) {
        if (scoped->first == prefix)
            return scoped->second.empty() ? nullptr : &scoped->second;
    }
    return nullptr;
}

} // namespace docxml::xml
