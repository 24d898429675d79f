#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The lexical rules of XML 1.0 (fifth edition) and of namespaces in XML that
// the package rebuilder needs to copy stretches of a damaged document into a
// well-formed one: characters, names, references and tags. Nothing here
// builds a tree or follows a DTD; every function looks at bytes in place.
namespace docxml::xml {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";
inline constexpr std::string_view kMarkupCompatibilityNamespace =
    "http://schemas.openxmlformats.org/markup-compatibility/2006";

// Decodes the UTF-8 sequence at s[i] into c and returns its length; 0 when
// the bytes there are not a well-formed sequence (truncated, overlong, a
// surrogate, beyond U+10FFFF).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& c);

// Appends c encoded as UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// A character that may appear in an XML document at all.
bool IsChar(char32_t c);
bool IsSpace(char c);
// Text made of white space only (or empty).
bool IsBlank(std::string_view text);

// c with an ASCII capital letter made small; any other byte as it is.
char LowerAscii(char c);
// Whether a and b are equal once ASCII letters are made small; every other
// byte must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// Length of the XML name (colons allowed) that starts at s[i]; 0 when none.
std::size_t NameLength(std::string_view s, std::size_t i);
// A name without colons.
bool IsNCName(std::string_view name);
// A name with at most one colon, neither first nor last.
bool IsQName(std::string_view name);
// "w" of "w:p"; empty for a name without prefix.
std::string_view PrefixOf(std::string_view qname);
// "p" of "w:p"; the whole name when it has no prefix.
std::string_view LocalOf(std::string_view qname);

// Length of the reference at s[i] == '&' when it is one that a parser without
// a DTD accepts (one of the five predefined entities, or a character reference
// to a character allowed in XML); 0 otherwise.
std::size_t ReferenceLength(std::string_view s, std::size_t i);

// Where a piece of text goes, which decides what must be repaired in it.
enum class TextContext {
    CharacterData,  // between tags
    AttributeValue, // between the quotes of an attribute
    Verbatim,       // inside a comment, a processing instruction or a CDATA section
};

// Appends s to out with what XML forbids in its context made harmless: bytes
// that are not UTF-8 for an XML character are left out; outside Verbatim, a
// '&' that does not start a well-formed reference becomes "&amp;"; in
// character data the '>' of "]]>" becomes "&gt;". brackets is the number of
// ']' (0 to 2) that end the character data out already holds, carried from
// call to call. Clean input is appended unchanged.
void AppendClean(std::string& out, std::string_view s, TextContext context, int& brackets);
// s with AppendClean's repairs, starting with no brackets.
std::string CleanText(std::string_view s, TextContext context);
// Whether AppendClean would append s unchanged.
bool IsClean(std::string_view s, TextContext context, int brackets = 0);

// Position of the first tag of a document or head (after an optional
// byte-order mark, the XML declaration, white space, comments and processing
// instructions); npos when something else, or nothing, comes first.
std::size_t FirstTagPosition(std::string_view s);

// An absolute URI (RFC 3986: a scheme, then the rest in ASCII with '%'
// escapes), the form a namespace name must take for parsers to accept it.
bool IsAbsoluteUri(std::string_view uri);
// A namespace name every parser accepts: an absolute URI without '&' (one
// widespread parser checks the name with its '&' written as "&#38;", which
// makes any '#' after it a second fragment).
bool IsNamespaceName(std::string_view uri);
// text with every byte that may not appear in a URI's path written as a '%' escape.
std::string UriEscaped(std::string_view text);

// Whether a namespace declaration is one parsers accept: prefix is the
// declared prefix (empty for the default declaration, isDefault true), uri
// the value as a parser reports it. The xmlns namespace may not be declared,
// the xml prefix goes with the xml namespace and nothing else, the prefix
// xmlns may not be declared, and the name must be a namespace name, or empty
// to undeclare the default namespace.
bool IsSoundDeclaration(std::string_view prefix, std::string_view uri, bool isDefault);

// Whether content (what lies between "<!--" and "-->") makes a comment
// parsers accept: no "--", no '-' last, only XML characters.
bool IsCommentContent(std::string_view content);

// The value of an attribute as a parser reports it: white-space characters
// become spaces (CR LF first becomes one) and references are replaced.
// raw must be free of bad references (see ReferenceLength); a bad one is kept
// as written.
std::string NormalizedValue(std::string_view raw);

// raw as an attribute value between double quotes: '&', '<', '"' and the
// white-space characters a parser would normalise are written as references.
std::string EscapedValue(std::string_view value);

struct Attribute {
    std::string_view name;
    std::string_view value; // as written, without its quotes
    char quote = '"';
};

struct Tag {
    enum class Kind { Start, Empty, End };
    Kind kind = Kind::Start;
    std::string_view name;
    std::vector<Attribute> attributes;
    std::size_t length = 0; // bytes from '<' through '>'
};

// Parses the start, empty-element or end tag at s[i] == '<': qualified names,
// attributes separated by white space, each with a quoted value that holds no
// '<'. The content of values (references, characters) is left to the caller.
// Returns false when the bytes are not one complete tag; the attributes read
// before the fault are then still in tag.attributes.
bool ParseTag(std::string_view s, std::size_t i, Tag& tag);

} // namespace docxml::xml
