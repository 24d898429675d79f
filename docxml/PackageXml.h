#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The package-level files of a word-processing package: part names, the
// relationship files that tie parts together, and the content-type list.
// All of them come from the damaged file and are read as outside input:
// leniently (what a cut-off file still holds counts), and never trusted to
// name a place outside the package.
namespace docxml {

inline constexpr std::string_view kMainDocumentPart = "word/document.xml";
inline constexpr std::string_view kContentTypesName = "[Content_Types].xml";
inline constexpr std::string_view kMacroEnabledMainType = "application/vnd.ms-word.document.macroEnabled.main+xml";

// Part names are paths relative to the package folder with '/' between the
// components ("word/media/image1.png"); "" stands for the package itself as
// the source of the package relationships.

// The relationship file of source: "_rels/.rels" for the package, else
// "<folder>/_rels/<name>.rels".
std::string RelationshipsPartOf(std::string_view source);
// The source of a relationship file; nullopt when name is no relationship file.
std::optional<std::string> SourceOfRelationships(std::string_view name);
// A name the package holds besides its parts: a relationship file or the
// content-type list. No relationship may point at one.
bool IsPackageFile(std::string_view name);
// A part whose content is XML, by its extension.
bool IsXmlPart(std::string_view name);
// The extension of a part name, after the last '.' of its last component.
std::string_view ExtensionOf(std::string_view name);

// The part that target, an internal relationship target of source, names:
// resolved against source's folder (or the package root for a target that
// starts with '/'), "." and ".." applied. nullopt for a target that is no
// part name: one with a scheme, a query or fragment, a backslash, control
// characters, empty segments, or a ".." that would leave the package.
std::optional<std::string> ResolveTarget(std::string_view source, std::string_view target);
// name with its percent escapes decoded, when it has any and the decoded
// name is still a sound part name; nullopt otherwise.
std::optional<std::string> PercentDecoded(std::string_view name);

// Whether name, as the package folder holds it and as it would be stored in
// the rebuilt package, is a part name every reader takes for the same part.
// The name is an IRI path without its leading '/': its segments are not
// empty and do not end in '.' (so no "." or ".."); it is UTF-8 throughout,
// with no control character (C0, DEL, C1) and no other character that an
// IRI cannot hold outside a query (private use, non-characters); a '%'
// starts an escape of two hexadecimal digits, which names neither '/' nor a
// backslash, no unreserved character (such an escape would name the same
// part twice) and no control character, and the escapes decode to UTF-8 too.
// A backslash (a separator elsewhere), '?' and '#' (they would end the path)
// and '[' ']' are refused. A name is stored either in its URI form (with
// escapes) or as text whose other printable characters (a space, quotes,
// braces, letters beyond ASCII) are escaped where the part is named, never
// both at once: readers would take such a name for different parts. The
// content-type list's own name is no part name.
bool IsValidPartName(std::string_view name);
// The part name of a valid name as a URI path, as content types and
// relationship targets name it: every byte that a URI path cannot hold is
// written as a '%' escape, the name's own escapes are kept as they are.
std::string PartNameUri(std::string_view name);
// What two names that name the same part have in common: readers compare
// part names regardless of case and in their escaped form, so
// "word/media/Image1.png" and "word/media/image1.png", or "a b.png" and
// "a%20b.png", are one part, which a package may hold only once. The key is
// the name with its escapes decoded and every letter, ASCII or not, folded
// to one case (a byte that is not UTF-8 stays as it is).
std::string PartNameKey(std::string_view name);
// Whether name is, or names the same part as, a relationship file or the
// content-type list: such a name is never a part of its own.
bool NamesPackageFile(std::string_view name);
// The target by which a relationship of source names part: relative to
// source's folder where part lies below it, else from the package root.
std::string TargetOf(std::string_view source, std::string_view part);

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    bool external = false;
};

struct RelationshipList {
    std::vector<Relationship> items;
    // The file was whole and held relationships only: written back as it is
    // when none has to go.
    bool complete = false;
};

// The relationships of a relationship file, as far as it can be read: those
// before the first fault of a damaged file count.
RelationshipList ReadRelationships(std::string_view bytes);
std::string WriteRelationships(const std::vector<Relationship>& relationships);

// Whether text is a media type (type "/" subtype, optional parameters), the
// only form a content type may take.
bool IsMediaType(std::string_view text);

// A content-type list: defaults by extension, overrides by part name.
class ContentTypes {
public:
    // Reads what the file holds; a content type that is not a media type, or
    // a second entry for an extension or part, is left out.
    void Read(std::string_view bytes);

    // The content type the list gives part, by override or by default.
    std::optional<std::string> Override(std::string_view part) const;
    std::optional<std::string> Default(std::string_view extension) const;
    const std::vector<std::pair<std::string, std::string>>& Defaults() const { return m_defaults; }

private:
    std::vector<std::pair<std::string, std::string>> m_defaults;  // extension, content type
    std::vector<std::pair<std::string, std::string>> m_overrides; // part name (lower case), content type
};

std::string WriteContentTypes(const std::vector<std::pair<std::string, std::string>>& defaults,
                              const std::vector<std::pair<std::string, std::string>>& overrides);

// The content type a part reached by a relationship of this type has in a
// word-processing package; empty when the type does not decide it (a
// picture, whose format its extension tells).
std::string_view ContentTypeForRelationship(std::string_view relationshipType);
// The content type of common picture, media and package formats by
// extension; empty when unknown.
std::string_view ContentTypeForExtension(std::string_view extension);

} // namespace docxml
