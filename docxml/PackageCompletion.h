#pragma once

#include "docxml/PackageXml.h"
#include "docxml/StretchCopier.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace docxml {

// Makes the rebuilt package whole around its main document. The rebuild
// moves a fixed set of parts from the damaged package's folder over the
// template's; the parts those bring relationships to (the macro project,
// headers, footers, notes, comments, custom XML, embeddings, charts, the
// glossary) and the relationships themselves must come along, or the
// package names parts it does not hold and word processors refuse it.
//
// Plan looks at both folders before anything moves and follows every
// relationship file the package will hold, from the package relationships
// on: a target that the damaged package salvaged is carried over with its
// own relationship files, a target that is missing, not a part, or an XML
// part that is not well-formed (cut off by the damage) is dropped. The main
// document is rebuilt knowing which of its relationships stay (References),
// so that it refers to none that goes. Complete then, after the fixed set
// has moved, carries the planned parts, removes the broken XML parts that
// came with moved folders, writes every relationship file without the
// relationships whose targets are missing (and drops relationship files of
// missing parts), and writes a content-type list that names exactly the
// parts in the package, the main document as macro-enabled.
//
// Where relationships were lost, the parts a word processor finds by type
// alone (the macro project and its data, styles, numbering, settings, web
// settings, font table, theme, document properties) are tied to their
// source again when the package holds them whole: an XML part well-formed,
// the macro project a whole compound file. A name that is no valid part
// name (see IsValidPartName), as damage to an entry's header makes them, is
// never part of the rebuilt package.
//
// Names that differ only in case or in escaping name one part (see
// PartNameKey), which a package may hold only once: of such names the
// package keeps one, the first that a relationship reaches (the rebuilt
// main document for its own name), else the first in byte order, and every
// relationship to one of the others is led to it. A name that names a
// relationship file or the content-type list that way is no part.
//
// Relationship targets are the damaged file's: they are resolved inside the
// package (see ResolveTarget) and looked up without following links, so no
// target reaches outside the two folders. Targets of external
// relationships are no parts and stay as they are.
class PackageCompletion {
public:
    PackageCompletion(std::filesystem::path damagedFolder, std::filesystem::path templateFolder,
                      std::span<const char* const> movedParts);

    void Plan();
    const DocumentReferences& References() const { return m_references; }
    // Whether a part of the fixed set moves: not an XML file that the damaged
    // package holds broken, for which the template's version stays.
    bool Moves(std::string_view movedPart);
    void Complete();

    // XML parts larger than this are taken as damage.
    static constexpr std::size_t kMaxXmlPartBytes = 256u << 20;

private:
    enum class Place { None, Template, Moved, Carried };

    // Where part will be once the fixed set has moved; None when the
    // rebuilt package will not hold it. checkXml: an XML part must be
    // well-formed to count (relationship files are mended instead).
    Place Locate(std::string_view part, bool checkXml);
    // The one name the rebuilt package will hold part under, of the names
    // that name the same part (part itself first); nullopt when it will
    // hold none. The first answer for a part stays the answer.
    std::optional<std::string> Choose(const std::string& part, bool checkXml);
    std::filesystem::path PathOf(std::string_view part, Place place) const;
    bool Sound(const std::filesystem::path& path, std::string_view part);
    // Leaves in the template folder one name of each part: the chosen one,
    // else the first in byte order.
    void RemoveDuplicateNames();

    // The name the package holds a part under, or nullopt when it does not
    // hold it.
    using Presence = std::function<std::optional<std::string>(const std::string&)>;
    using Reached = std::function<void(const std::string&, const std::string&)>;
    // The relationships of source that stay, given where targets are: drops
    // those with a bad or repeated id and those whose target is no part the
    // package holds; leads a target that names a held part by another name
    // to the name it is held under; for the package itself keeps the one
    // main document. reached(part, type) is called for each internal target
    // that stays. True when something was dropped, changed or added.
    bool Filter(std::string_view source, std::vector<Relationship>& relationships, const Presence& present,
                const Reached& reached);
    // Ties to source each of its standard parts that present says the package
    // holds, when none of source's relationships reaches it and none has its
    // type, with the part's standard relationship type. True when one was
    // added.
    bool Attach(std::string_view source, std::vector<Relationship>& relationships, const Presence& present,
                const Reached& reached);
    void WriteContentTypes();

    std::filesystem::path m_damaged;
    std::filesystem::path m_template;
    std::vector<std::string> m_movedParts;
    std::map<std::string, bool, std::less<>> m_soundness; // by path
    std::set<std::string, std::less<>> m_carried;
    // The package's and the main document's relationship files as the
    // template has them, for when the moved folders hold none.
    std::map<std::string, std::string, std::less<>> m_fallbackRelationships;
    std::string m_templateContentTypes;
    std::map<std::string, std::string, std::less<>> m_relationshipTypes; // part -> type that reaches it
    DocumentReferences m_references;
    // The names both folders hold, by PartNameKey, each list in byte order;
    // and the name chosen for a key once a relationship reached it.
    std::map<std::string, std::vector<std::string>, std::less<>> m_namesByKey;
    std::map<std::string, std::string, std::less<>> m_chosen;
};

} // namespace docxml
