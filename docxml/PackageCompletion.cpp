#include "docxml/PackageCompletion.h"

#include "docxml/CompoundFile.h"
#include "docxml/FolderListing.h"
#include "docxml/XmlChecker.h"
#include "docxml/XmlSyntax.h"

#include <algorithm>
#include <unistd.h>

namespace docxml {

namespace {

constexpr std::string_view kPackageRelationships = "_rels/.rels";
constexpr std::string_view kMainRelationships = "word/_rels/document.xml.rels";
constexpr std::string_view kOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";

// A relationship file is small; one beyond this is damage.
constexpr std::size_t kMaxRelationshipBytes = 64u << 20;

// Parts that a word processor finds by their relationship type alone, under
// the names word processors give them. Where a source's relationships were
// lost or cut short, those the package holds whole are tied to it again
// with their standard types. Parts the body refers to by relationship id
// (headers, footers, pictures) or whose names vary (custom XML, embeddings)
// are not among them: a part found by its name alone does not tell its type.
struct StandardPart {
    std::string_view source;
    std::string_view part;
    std::string_view type;
};
constexpr StandardPart kStandardParts[] = {
    {"", "docProps/core.xml", "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"},
    {"", "docProps/app.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties"},
    {"", "docProps/custom.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties"},
    {kMainDocumentPart, "word/vbaProject.bin", "http://schemas.microsoft.com/office/2006/relationships/vbaProject"},
    {kMainDocumentPart, "word/styles.xml", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles"},
    {kMainDocumentPart, "word/numbering.xml",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering"},
    {kMainDocumentPart, "word/settings.xml",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings"},
    {kMainDocumentPart, "word/webSettings.xml",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/webSettings"},
    {kMainDocumentPart, "word/fontTable.xml",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/fontTable"},
    {kMainDocumentPart, "word/theme/theme1.xml",
     "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme"},
    {"word/vbaProject.bin", "word/vbaData.xml", "http://schemas.microsoft.com/office/2006/relationships/wordVbaData"},
};

bool HasStandardParts(std::string_view source)
{
    return std::any_of(std::begin(kStandardParts), std::end(kStandardParts),
                       [&](const StandardPart& standard) { return standard.source == source; });
}

// The macro project, kept in a compound file, by its name's last segment.
bool IsMacroProject(std::string_view part)
{
    const std::size_t slash = part.rfind('/');
    return xml::EqualsIgnoringCase(slash == std::string_view::npos ? part : part.substr(slash + 1), "vbaProject.bin");
}

bool Under(std::string_view part, std::string_view folder)
{
    return part == folder || (part.starts_with(folder) && part.size() > folder.size() && part[folder.size()] == '/');
}

// What the fixed set's move takes: anything at the path but a link.
bool Movable(const std::filesystem::path& path)
{
    const EntryKind kind = KindOf(path);
    return kind != EntryKind::Missing && kind != EntryKind::Link;
}

// The relationship type's last component ("footnotes" of ".../footnotes").
bool HasTypeName(const Relationship& relationship, std::string_view name)
{
    const std::string_view type = relationship.type;
    return type.size() > name.size() && type.ends_with(name) && type[type.size() - name.size() - 1] == '/';
}

std::string ReadSmallFile(const std::filesystem::path& path, std::size_t limit)
{
    std::string bytes;
    if (!ReadWholeFile(path, limit, bytes))
        bytes.clear();
    return bytes;
}

} // namespace

PackageCompletion::PackageCompletion(std::filesystem::path damagedFolder, std::filesystem::path templateFolder,
                                     std::span<const char* const> movedParts)
    : m_damaged(std::move(damagedFolder)), m_template(std::move(templateFolder))
{
    for (const char* part : movedParts)
        m_movedParts.emplace_back(part);
}

bool PackageCompletion::Sound(const std::filesystem::path& path, std::string_view part)
{
    const bool xmlPart = IsXmlPart(part);
    if (!xmlPart && !IsMacroProject(part))
        return true;
    const auto known = m_soundness.find(path.string());
    if (known != m_soundness.end())
        return known->second;
    bool sound = false;
    if (xmlPart) {
        std::string bytes;
        sound = ReadWholeFile(path, kMaxXmlPartBytes, bytes) && xml::IsWellFormedDocument(bytes);
    } else {
        sound = IsWholeCompoundFile(path);
    }
    m_soundness.emplace(path.string(), sound);
    return sound;
}

bool PackageCompletion::Moves(std::string_view movedPart)
{
    if (movedPart == kContentTypesName || !IsRegularFile(m_damaged, movedPart))
        return true; // the list is written anew; folders are looked at part by part
    return Sound(m_damaged / movedPart, movedPart);
}

std::optional<std::string> PackageCompletion::Choose(const std::string& part, bool checkXml)
{
    const std::string key = PartNameKey(part);
    if (const auto chosen = m_chosen.find(key); chosen != m_chosen.end()) {
        if (Locate(chosen->second, checkXml) == Place::None)
            return std::nullopt;
        return chosen->second;
    }
    std::vector<std::string_view> candidates{part};
    if (const auto names = m_namesByKey.find(key); names != m_namesByKey.end())
        candidates.insert(candidates.end(), names->second.begin(), names->second.end());
    for (const std::string_view candidate : candidates) {
        if (Locate(candidate, checkXml) != Place::None)
            return m_chosen.emplace(key, candidate).first->second;
    }
    return std::nullopt;
}

PackageCompletion::Place PackageCompletion::Locate(std::string_view part, bool checkXml)
{
    if (part == kMainDocumentPart)
        return Place::Template; // the rebuilt one
    if (!IsValidPartName(part))
        return Place::None; // a name damage made, or one readers would take for another part
    for (const std::string& moved : m_movedParts) {
        if (!Under(part, moved))
            continue;
        if (Movable(m_damaged / moved) && Moves(moved)) {
            // The damaged package's version replaces the template's whole.
            if (!IsRegularFile(m_damaged, part) || (checkXml && !Sound(m_damaged / part, part)))
                return Place::None;
            return Place::Moved;
        }
        break;
    }
    if (IsRegularFile(m_template, part))
        return Place::Template;
    if (IsRegularFile(m_damaged, part) && (!checkXml || Sound(m_damaged / part, part)))
        return Place::Carried;
    return Place::None;
}

std::filesystem::path PackageCompletion::PathOf(std::string_view part, Place place) const
{
    return (place == Place::Template ? m_template : m_damaged) / part;
}

bool PackageCompletion::Filter(std::string_view source, std::vector<Relationship>& relationships,
                               const Presence& present, const Reached& reached)
{
    static const std::string mainKey = PartNameKey(kMainDocumentPart);
    const bool package = source.empty();
    bool changed = false;
    bool mainDocument = false;
    std::set<std::string, std::less<>> ids;
    std::vector<Relationship> kept;
    for (Relationship& relationship : relationships) {
        if (!xml::IsNCName(relationship.id) || !ids.insert(relationship.id).second || relationship.type.empty() ||
            relationship.target.empty()) {
            changed = true;
            continue;
        }
        if (relationship.external) {
            kept.push_back(std::move(relationship));
            continue;
        }
        // The package's main part is the rebuilt document, and only it.
        const bool main = package && HasTypeName(relationship, "officeDocument");
        const auto holds = [&](const std::string& name) -> std::optional<std::string> {
            if (NamesPackageFile(name))
                return std::nullopt;
            if (main)
                return !mainDocument && PartNameKey(name) == mainKey ? std::optional<std::string>(kMainDocumentPart)
                                                                      : std::nullopt;
            return present(name);
        };
        const std::optional<std::string> part = ResolveTarget(source, relationship.target);
        const std::optional<std::string> held = part ? holds(*part) : std::nullopt;
        if (!held) {
            changed = true;
            continue;
        }
        // A target that names the part otherwise than the package holds it
        // (in another case, or escaped otherwise) is led to its name; one
        // whose escapes name the held name's characters stays as it is.
        if (*held != *part && PercentDecoded(*part) != *held) {
            relationship.target = TargetOf(source, *held);
            changed = true;
        }
        mainDocument = mainDocument || main;
        reached(*held, relationship.type);
        kept.push_back(std::move(relationship));
    }
    if (package && !mainDocument) {
        std::string id;
        for (int n = 1; id.empty() || ids.count(id); ++n)
            id = "rId" + std::to_string(n);
        kept.push_back(Relationship{id, std::string(kOfficeDocumentType), std::string(kMainDocumentPart), false});
        reached(std::string(kMainDocumentPart), std::string(kOfficeDocumentType));
        changed = true;
    }
    relationships = std::move(kept);
    return changed;
}

bool PackageCompletion::Attach(std::string_view source, std::vector<Relationship>& relationships,
                               const Presence& present, const Reached& reached)
{
    bool attached = false;
    for (const StandardPart& standard : kStandardParts) {
        if (standard.source != source)
            continue;
        const std::string_view typeName = standard.type.substr(standard.type.rfind('/') + 1);
        // A source has one part of each of these types; one it reaches
        // already, under whatever name, stays the one.
        const bool reachedAlready =
            std::any_of(relationships.begin(), relationships.end(), [&](const Relationship& relationship) {
                if (relationship.external)
                    return false;
                if (HasTypeName(relationship, typeName))
                    return true;
                const std::optional<std::string> part = ResolveTarget(source, relationship.target);
                return part && PartNameKey(*part) == PartNameKey(standard.part);
            });
        if (reachedAlready)
            continue;
        const std::optional<std::string> part = present(std::string(standard.part));
        if (!part)
            continue;
        std::string id;
        for (int n = 1; id.empty() || std::any_of(relationships.begin(), relationships.end(),
                                                  [&](const Relationship& r) { return r.id == id; });
             ++n)
            id = "rId" + std::to_string(n);
        relationships.push_back(Relationship{id, std::string(standard.type), TargetOf(source, *part), false});
        reached(*part, std::string(standard.type));
        attached = true;
    }
    return attached;
}

void PackageCompletion::Plan()
{
    // The names of each part both folders hold, for relationships that name
    // it otherwise; the rebuilt main document keeps its own name.
    for (const std::filesystem::path* folder : {&m_damaged, &m_template}) {
        for (std::string& name : ListFiles(*folder)) {
            if (IsValidPartName(name))
                m_namesByKey[PartNameKey(name)].push_back(std::move(name));
        }
    }
    for (auto& [key, names] : m_namesByKey) {
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
    }
    m_chosen.emplace(PartNameKey(kMainDocumentPart), kMainDocumentPart);

    // What the template holds that the move may take away.
    m_templateContentTypes = ReadSmallFile(m_template / kContentTypesName, kMaxRelationshipBytes);
    for (std::string_view file : {kPackageRelationships, kMainRelationships}) {
        if (Locate(file, false) == Place::None && IsRegularFile(m_template, file))
            m_fallbackRelationships.emplace(file, ReadSmallFile(m_template / file, kMaxRelationshipBytes));
    }

    std::vector<std::string> sources{""};
    std::set<std::string, std::less<>> seen;
    while (!sources.empty()) {
        const std::string source = std::move(sources.back());
        sources.pop_back();
        if (!seen.insert(source).second)
            continue;
        const std::string file = RelationshipsPartOf(source);
        const Place place = Locate(file, false);
        std::string bytes;
        // The template's relationships stand in for lost ones.
        bool templates = place == Place::Template;
        if (place != Place::None) {
            bytes = ReadSmallFile(PathOf(file, place), kMaxRelationshipBytes);
            if (place == Place::Carried)
                m_carried.insert(file);
        } else if (const auto fallback = m_fallbackRelationships.find(file); fallback != m_fallbackRelationships.end()) {
            bytes = fallback->second;
            templates = true;
        } else if (!source.empty() && !HasStandardParts(source)) {
            continue;
        }
        RelationshipList list = ReadRelationships(bytes);
        const auto present = [&](const std::string& part) {
            std::optional<std::string> name = Choose(part, true);
            if (name && Locate(*name, true) == Place::Carried)
                m_carried.insert(*name);
            return name;
        };
        const auto reached = [&](const std::string& part, const std::string&) { sources.push_back(part); };
        Filter(source, list.items, present, reached);

        if (source == kMainDocumentPart) {
            for (const Relationship& relationship : list.items) {
                // The document's own ids named its lost relationships, never
                // the template's, even where the two share an id.
                if (!templates)
                    m_references.relationshipIds.insert(relationship.id);
                if (relationship.external)
                    continue;
                m_references.footnotes = m_references.footnotes || HasTypeName(relationship, "footnotes");
                m_references.endnotes = m_references.endnotes || HasTypeName(relationship, "endnotes");
                m_references.comments = m_references.comments || HasTypeName(relationship, "comments");
            }
        }
        // After the references are known: the document's own stretches never
        // name a relationship that is only attached here, so an id they give
        // a lost relationship cannot end up naming an attached part.
        Attach(source, list.items, present, reached);
    }
}

void PackageCompletion::Complete()
{
    for (const std::string& part : m_carried)
        MoveFileInto(m_damaged, m_template, part);

    // Parts that moved folders brought in broken would make the package
    // unreadable, and so would names damage made and names that readers
    // take for a relationship file or the content-type list; relationships
    // to them were dropped already.
    for (const std::string& name : ListFiles(m_template)) {
        if (name == kContentTypesName)
            continue;
        const bool packageFile = IsPackageFile(name);
        if (!IsValidPartName(name) || (!packageFile && NamesPackageFile(name)) ||
            (!packageFile && name != kMainDocumentPart && !Sound(m_template / name, name)))
            ::unlink((m_template / name).c_str());
    }
    RemoveDuplicateNames();

    for (const auto& [file, bytes] : m_fallbackRelationships) {
        if (!IsRegularFile(m_template, file))
            WriteFileInto(m_template, file, bytes);
    }
    if (!IsRegularFile(m_template, kPackageRelationships))
        WriteFileInto(m_template, kPackageRelationships, WriteRelationships({}));

    // Every relationship file the package holds, and those of sources that
    // standard parts may be tied to, held or not.
    std::vector<std::string> relationshipFiles;
    for (std::string& name : ListFiles(m_template)) {
        if (SourceOfRelationships(name))
            relationshipFiles.push_back(std::move(name));
    }
    for (const StandardPart& standard : kStandardParts) {
        std::string file = RelationshipsPartOf(standard.source);
        if (std::find(relationshipFiles.begin(), relationshipFiles.end(), file) == relationshipFiles.end())
            relationshipFiles.push_back(std::move(file));
    }

    m_relationshipTypes.clear();
    // Each part's one name, for targets that name it otherwise.
    std::map<std::string, std::string, std::less<>> heldByKey;
    for (std::string& name : ListFiles(m_template))
        heldByKey.emplace(PartNameKey(name), std::move(name));
    const auto present = [&](const std::string& part) -> std::optional<std::string> {
        if (IsRegularFile(m_template, part))
            return part;
        const auto held = heldByKey.find(PartNameKey(part));
        if (held == heldByKey.end() || !IsRegularFile(m_template, held->second))
            return std::nullopt;
        return held->second;
    };
    const auto reached = [&](const std::string& part, const std::string& type) {
        m_relationshipTypes.emplace(part, type);
    };
    for (const std::string& name : relationshipFiles) {
        const std::string source = *SourceOfRelationships(name);
        const bool held = IsRegularFile(m_template, name);
        if (!source.empty() && !IsRegularFile(m_template, source)) {
            if (held)
                ::unlink((m_template / name).c_str()); // the relationships of a part the package does not hold
            continue;
        }
        RelationshipList list;
        if (held)
            list = ReadRelationships(ReadSmallFile(m_template / name, kMaxRelationshipBytes));
        const bool changed = Filter(source, list.items, present, reached);
        const bool attached = Attach(source, list.items, present, reached);
        if (attached || (held && (changed || !list.complete)))
            WriteFileInto(m_template, name, WriteRelationships(list.items));
    }
    WriteContentTypes();
}

void PackageCompletion::RemoveDuplicateNames()
{
    std::map<std::string, std::vector<std::string>, std::less<>> byKey;
    for (std::string& name : ListFiles(m_template)) {
        if (name != kContentTypesName)
            byKey[PartNameKey(name)].push_back(std::move(name));
    }
    // Parts first: a relationship file then keeps the name of the source
    // that stays, which the relationships of the others do not have.
    for (const bool packageFiles : {false, true}) {
        for (auto& [key, names] : byKey) {
            if (names.size() < 2 || IsPackageFile(names.front()) != packageFiles)
                continue;
            std::sort(names.begin(), names.end());
            std::string_view kept = names.front();
            const auto chosen = m_chosen.find(key);
            if (chosen != m_chosen.end() && std::find(names.begin(), names.end(), chosen->second) != names.end()) {
                kept = chosen->second;
            } else if (packageFiles) {
                const auto ofHeldSource = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
                    const std::optional<std::string> source = SourceOfRelationships(name);
                    return source && (source->empty() || IsRegularFile(m_template, *source));
                });
                if (ofHeldSource != names.end())
                    kept = *ofHeldSource;
            }
            for (const std::string& name : names) {
                if (name != kept)
                    ::unlink((m_template / name).c_str());
            }
        }
    }
}

void PackageCompletion::WriteContentTypes()
{
    ContentTypes kept;
    kept.Read(ReadSmallFile(m_template / kContentTypesName, kMaxRelationshipBytes));
    ContentTypes original;
    original.Read(m_templateContentTypes);

    std::vector<std::pair<std::string, std::string>> defaults = kept.Defaults();
    const auto defaultFor = [&](std::string_view extension) -> const std::string* {
        for (const auto& [name, type] : defaults) {
            if (xml::EqualsIgnoringCase(name, extension))
                return &type;
        }
        return nullptr;
    };
    for (const auto& entry : original.Defaults()) {
        if (!defaultFor(entry.first))
            defaults.push_back(entry);
    }
    for (std::string_view extension : {"rels", "xml"}) {
        if (!defaultFor(extension))
            defaults.emplace_back(extension, ContentTypeForExtension(extension));
    }

    const auto typeOf = [&](const std::string& part) -> std::string {
        if (part == kMainDocumentPart)
            return std::string(kMacroEnabledMainType);
        for (const ContentTypes* list : {&kept, &original}) {
            if (std::optional<std::string> type = list->Override(part))
                return *type;
        }
        if (const auto reached = m_relationshipTypes.find(part); reached != m_relationshipTypes.end()) {
            if (const std::string_view type = ContentTypeForRelationship(reached->second); !type.empty())
                return std::string(type);
        }
        const std::string_view extension = ExtensionOf(part);
        if (const std::string* type = defaultFor(extension))
            return *type;
        const std::string_view type = ContentTypeForExtension(extension);
        return type.empty() ? "application/octet-stream" : std::string(type);
    };

    std::vector<std::string> parts = ListFiles(m_template);
    std::sort(parts.begin(), parts.end());
    std::vector<std::pair<std::string, std::string>> overrides;
    for (const std::string& part : parts) {
        if (part == kContentTypesName)
            continue;
        std::string type = typeOf(part);
        const std::string* byDefault = defaultFor(ExtensionOf(part));
        if (!byDefault || *byDefault != type)
            overrides.emplace_back(part, std::move(type));
    }
    WriteFileInto(m_template, kContentTypesName, docxml::WriteContentTypes(defaults, overrides));
}

} // namespace docxml
