// libFuzzer target over the package side of the rebuild: the input is split
// at each "\n--part--\n" into the damaged package's word/document.xml, its
// document relationships, package relationships, content types, a header,
// the macro project and the names of more pictures below word/media, one a
// line (a missing piece is a lost part; a name that would leave the folder
// is not written). Beside them the damaged folder holds a picture, styles,
// numbering, the macro project's relationships and data, footnotes, an entry
// whose name garbage overwrote, a link to a file outside the work folder and
// that file's neighbour. After the rebuild:
//  - nothing outside the two folders changed, and no link was made;
//  - every relationship file and the content types are XML that libxml2 reads
//    without a complaint; every internal target is a file of the package,
//    every id is used once;
//  - every file of the package has a content type, no override names an
//    absent part;
//  - the rebuilt document reads cleanly and names only relationship ids its
//    relationship file holds;
//  - every name in the package is a part name: UTF-8 without control
//    characters, no empty segment, none ending in '.'; no two name the same
//    part (equal once unescaped, regardless of ASCII case);
//  - every part that a word processor finds by type alone (the macro project
//    and its data, styles, numbering) that the package holds is reached from
//    its source, unless the source has another part of that type.

#include "FuzzSupport.h"

#include "docxml/DocumentXml.h"
#include "docxml/FolderListing.h"
#include "docxml/PackageXml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/uri.h>
#include <libxml/xmlstring.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path& WorkFolder()
{
    static const fs::path folder = fuzz_support::MakeWorkFolder("package-fuzz");
    return folder;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the file where it can be: the input's names may put a file where
// another wants a folder, or the other way round.
void Write(const fs::path& path, std::string_view bytes)
{
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

[[noreturn]] void Fail(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}

// The document libxml2 makes of bytes; aborts on any complaint.
xmlDocPtr Parse(const std::string& bytes, const std::string& name)
{
    fuzz_support::g_complaints = 0;
    xmlDocPtr parsed = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), name.c_str(), nullptr, XML_PARSE_NONET);
    if (!parsed || fuzz_support::g_complaints != 0)
        Fail(name + " does not read cleanly:\n" + bytes);
    return parsed;
}

std::string Attribute(xmlNodePtr node, const char* name)
{
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    std::string text = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    return text;
}

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
    return text;
}

// Every attribute in the relationships namespace below node.
void CollectReferences(xmlNodePtr node, std::vector<std::string>& ids)
{
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
            if (attribute->ns && std::string_view(reinterpret_cast<const char*>(attribute->ns->href)) ==
                                     "http://schemas.openxmlformats.org/officeDocument/2006/relationships") {
                xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attribute));
                ids.emplace_back(value ? reinterpret_cast<const char*>(value) : "");
                xmlFree(value);
            }
        }
        CollectReferences(node->children, ids);
    }
}

// A name the salvage could write below a folder: no NUL, no component that
// leads out of it, none longer than a file system takes, and short enough
// as a whole that the work folder's path before it still leaves the full
// path well under PATH_MAX (the salvage writes no name of 1 KB or more).
bool SafeName(std::string_view name)
{
    constexpr std::size_t kMaxNameBytes = 1023;
    if (name.empty() || name.size() > kMaxNameBytes || name.front() == '/' ||
        name.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view segment = name.substr(start, end - start);
        if (segment == "." || segment == ".." || segment.size() > 200)
            return false;
        start = end + 1;
    }
    return true;
}

// A part name as a reader needs it, judged without the engine's own rule:
// UTF-8 (libxml2's check) without control characters, no empty segment,
// none ending in '.'.
bool PlainPartName(const std::string& name)
{
    if (name.empty() || !xmlCheckUTF8(reinterpret_cast<const xmlChar*>(name.c_str())))
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto b = static_cast<unsigned char>(name[i]);
        if (b < 0x20 || b == 0x7F || (b == 0xC2 && i + 1 < name.size() &&
                                      static_cast<unsigned char>(name[i + 1]) < 0xA0))
            return false;
        if (name[i] == '/' && (i == 0 || name[i - 1] == '/' || name[i - 1] == '.'))
            return false;
    }
    return name.back() != '/' && name.back() != '.';
}

// What names of one part share, judged without the engine's own rule: the
// name unescaped by libxml2, ASCII letters small.
std::string SamePartKey(const std::string& name)
{
    char* unescaped = xmlURIUnescapeString(name.c_str(), static_cast<int>(name.size()), nullptr);
    std::string key = unescaped ? Lower(unescaped) : Lower(name);
    xmlFree(unescaped);
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz_support::RunningApp app;
    fuzz_support::CountComplaints();
    const fs::path work = WorkFolder();
    const fs::path damaged = work / "damaged";
    const fs::path package = work / "Sample docm";
    fs::remove_all(damaged);
    fs::remove_all(package);
    fs::copy(TRELVANE_TEMPLATE_SOURCES, package, fs::copy_options::recursive);
    Write(work / "outside.bin", "outside");

    static const char* const kPieces[] = {"word/document.xml", "word/_rels/document.xml.rels", "_rels/.rels",
                                          "[Content_Types].xml", "word/header1.xml", "word/vbaProject.bin", ""};
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (const char* piece : kPieces) {
        if (start > input.size())
            break;
        const std::size_t end = std::min(input.find("\n--part--\n", start), input.size());
        const std::string_view bytes = input.substr(start, end - start);
        start = end + 10;
        if (*piece) {
            Write(damaged / piece, bytes);
            continue;
        }
        // Whatever names the salvage could have written below word/media.
        for (std::size_t line = 0; line <= bytes.size();) {
            const std::size_t lineEnd = std::min(bytes.find('\n', line), bytes.size());
            const std::string_view name = bytes.substr(line, lineEnd - line);
            if (SafeName(name))
                Write(damaged / "word" / "media" / std::string(name), "\x89PNG named by the input");
            line = lineEnd + 1;
        }
    }
    if (!fs::exists(damaged / "word" / "document.xml"))
        Write(damaged / "word" / "document.xml", "");
    Write(damaged / "word" / "media" / "image1.png", "\x89PNG");
    Write(damaged / "word" / "styles.xml", "<w:styles xmlns:w=\"urn:w\"/>");
    Write(damaged / "word" / "numbering.xml", "<w:numbering xmlns:w=\"urn:w\"/>");
    Write(damaged / "word" / "_rels" / "vbaProject.bin.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
          "Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2006/relationships/wordVbaData\" "
          "Target=\"vbaData.xml\"/></Relationships>");
    Write(damaged / "word" / "vbaData.xml", "<wne:vbaSuppData xmlns:wne=\"urn:wne\"/>");
    Write(damaged / "word" / "_rels" / std::string("document.xml\x01\xFF\x9C\x07\xFE"), "garbage over a name");
    Write(damaged / "word" / "footnotes.xml", "<w:footnotes xmlns:w=\"urn:w\"/>");
    std::error_code taken; // the input may have named a picture so
    fs::create_symlink(work / "outside.bin", damaged / "word" / "media" / "link.png", taken);

    DocumentXml engine;
    if (engine.Open(damaged / "word" / "document.xml") != 1)
        std::abort();
    engine.ScanMarkers();
    engine.PruneTableMarkers();
    if (engine.WriteRepairedDocument(damaged, package) != 1)
        Fail("rebuild failed");
    engine.m_file.Close();

    // Nothing outside the two folders changed.
    std::set<std::string> top;
    for (const auto& entry : fs::directory_iterator(work))
        top.insert(entry.path().filename().string());
    if (top != std::set<std::string>{"damaged", "Sample docm", "outside.bin"} || ReadAll(work / "outside.bin") != "outside")
        Fail("something outside the package changed");
    // The planted link moves with its folder as it is (the zipping leaves
    // links out); no other link may appear.
    for (const auto& entry : fs::recursive_directory_iterator(package)) {
        if (entry.is_symlink() && entry.path() != package / "word" / "media" / "link.png")
            Fail("a link in the package: " + entry.path().string());
    }

    const std::vector<std::string> files = docxml::ListFiles(package);
    const std::set<std::string> present(files.begin(), files.end());
    std::map<std::string, std::string> namedParts; // SamePartKey -> name
    for (const std::string& file : files) {
        if (!PlainPartName(file))
            Fail("a name no part may have: " + file);
        const auto [named, added] = namedParts.emplace(SamePartKey(file), file);
        if (!added)
            Fail("two names of one part: " + named->second + " and " + file);
    }
    std::map<std::string, std::set<std::string>> ids; // relationship file -> ids
    // source -> the parts its relationships reach and their types
    std::map<std::string, std::set<std::string>> reachedParts, reachedTypes;
    for (const std::string& file : files) {
        const std::optional<std::string> source = docxml::SourceOfRelationships(file);
        if (!source)
            continue;
        if (!source->empty() && !present.count(*source))
            Fail(file + " belongs to no part");
        xmlDocPtr parsed = Parse(ReadAll(package / file), file);
        for (xmlNodePtr node = xmlDocGetRootElement(parsed)->children; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE)
                continue;
            if (!ids[file].insert(Attribute(node, "Id")).second)
                Fail(file + " repeats an id");
            if (Attribute(node, "TargetMode") == "External")
                continue;
            const std::optional<std::string> part = docxml::ResolveTarget(*source, Attribute(node, "Target"));
            const std::optional<std::string> decoded = part ? docxml::PercentDecoded(*part) : std::nullopt;
            if (!part || !(present.count(*part) || (decoded && present.count(*decoded))))
                Fail(file + " names a part the package lacks: " + Attribute(node, "Target"));
            reachedParts[*source].insert(decoded && present.count(*decoded) ? *decoded : *part);
            const std::string type = Attribute(node, "Type");
            reachedTypes[*source].insert(type.substr(type.rfind('/') + 1)); // in any namespace
        }
        xmlFreeDoc(parsed);
    }

    static const struct {
        const char* source;
        const char* part;
        const char* type;
    } kByType[] = {
        {"word/document.xml", "word/vbaProject.bin", "http://schemas.microsoft.com/office/2006/relationships/vbaProject"},
        {"word/document.xml", "word/styles.xml",
         "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles"},
        {"word/document.xml", "word/numbering.xml",
         "http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering"},
        {"word/vbaProject.bin", "word/vbaData.xml",
         "http://schemas.microsoft.com/office/2006/relationships/wordVbaData"},
    };
    for (const auto& standard : kByType) {
        if (present.count(standard.part) && present.count(standard.source) &&
            !reachedParts[standard.source].count(standard.part) &&
            !reachedTypes[standard.source].count(std::strrchr(standard.type, '/') + 1))
            Fail(std::string(standard.part) + " is not reached from " + standard.source);
    }

    xmlDocPtr types = Parse(ReadAll(package / "[Content_Types].xml"), "[Content_Types].xml");
    std::set<std::string> defaults, overrides;
    for (xmlNodePtr node = xmlDocGetRootElement(types)->children; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (std::string_view(reinterpret_cast<const char*>(node->name)) == "Default") {
            defaults.insert(Lower(Attribute(node, "Extension")));
        } else {
            const std::string part = Attribute(node, "PartName").substr(1);
            const std::optional<std::string> decoded = docxml::PercentDecoded(part);
            if (!present.count(part) && !(decoded && present.count(*decoded)))
                Fail("an override for an absent part: " + part);
            // A stored name that holds escapes is named as it is; one with
            // characters a URI cannot hold (a space) by their escapes.
            overrides.insert(Lower(present.count(part) ? part : *decoded));
        }
    }
    xmlFreeDoc(types);
    for (const std::string& file : files) {
        if (file != "[Content_Types].xml" && !overrides.count(Lower(file)) &&
            !defaults.count(Lower(std::string(docxml::ExtensionOf(file)))))
            Fail(file + " has no content type");
    }

    xmlDocPtr document = Parse(ReadAll(package / "word" / "document.xml"), "document.xml");
    std::vector<std::string> references;
    CollectReferences(xmlDocGetRootElement(document), references);
    xmlFreeDoc(document);
    const std::set<std::string>& kept = ids["word/_rels/document.xml.rels"];
    for (const std::string& id : references) {
        if (!id.empty() && !kept.count(id))
            Fail("the document names relationship " + id + ", which the package lacks");
    }
    return 0;
}
