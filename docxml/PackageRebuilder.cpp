#include "docxml/DocumentHead.h"
#include "docxml/DocumentXml.h"
#include "docxml/FolderListing.h"
#include "docxml/NamespaceCatalog.h"
#include "docxml/PackageCompletion.h"
#include "docxml/PageWriter.h"
#include "docxml/StretchCopier.h"
#include "docxml/TextElements.h"
#include "docxml/TreeRemoval.h"

#include <array>
#include <cstdio>
#include <new>
#include <sys/stat.h>

namespace {

// The parts carried over from the damaged package, in the order they move.
constexpr std::array<const char*, 11> kMovedParts{
    "[Content_Types].xml", "_rels",         "docProps",   "word/settings.xml",
    "word/styles.xml",     "word/_rels",    "word/media", "word/fontTable.xml",
    "word/theme",          "word/numbering.xml", "word/webSettings.xml",
};

// How much of the damaged document's start is searched for its root element.
constexpr std::int64_t kRootWindow = 64 * 1024;
// Read beyond a loose stretch, for the tag that ends its last text.
constexpr std::int64_t kLooseReach = 16;

// One stretch of the rebuilt body, bytes [start, start + length) of the
// damaged document: a paragraph or table copied with kind, or, with no
// kind, loose text written as plain paragraphs.
struct Piece {
    std::int64_t start = 0;
    std::int64_t length = 0;
    const docxml::StretchKind* kind = nullptr;
};

// The body's pieces in document order. Adjacent markers pair into
// paragraphs and tables: a "ParaStart" with the "ParaEnd" after it covers
// the paragraph's start tag up to its "</w:p>"; a "TableStart" with the
// "TableEnd" after it covers "<w:tbl>" up to where the table ends (its end
// tag, or where the lost one belonged). The shifts undo those of the marker
// scan. A paragraph around a text box (holdsTextBox says whether the bytes
// between its start and the next marker's tag hold one) is one piece up to
// the end that closes it, text box and all. A paragraph whose end tag is
// lost runs up to the next marker's tag or the first paragraph tag after
// its start (paragraphTag(from, to) finds it, to when there is none). What
// lies between the pieces, and the whole body when no marker is left, is
// loose text.
template <class HoldsTextBox, class ParagraphTag>
std::vector<Piece> BodyPieces(const std::vector<Marker>& markers, std::int64_t documentLength,
                              HoldsTextBox holdsTextBox, ParagraphTag paragraphTag)
{
    std::vector<Piece> pieces;
    std::int64_t readUpTo = 0;
    const auto add = [&](std::int64_t start, std::int64_t end, const docxml::StretchKind* kind) {
        // Only a list that was not scanned from this document in order can
        // give a piece that ends before it starts.
        if (end > start && start >= readUpTo)
            pieces.push_back(Piece{start, end - start, kind});
        readUpTo = std::max(readUpTo, end);
    };
    // A loose stretch too short to hold a text element is left out.
    const auto loose = [&](std::int64_t until) {
        if (until - readUpTo >= 5)
            pieces.push_back(Piece{readUpTo, until - readUpTo, nullptr});
        readUpTo = std::max(readUpTo, until);
    };
    const auto tagOf = [](const Marker& marker) { return docxml::BoundaryOf(marker).TagPosition(); };
    std::vector<std::size_t> paragraphEnds;
    for (std::size_t k = 0; k < markers.size(); ++k) {
        const Marker& first = markers[k];
        const Marker* second = k + 1 < markers.size() ? &markers[k + 1] : nullptr;
        if (first.name == MarkerName::ParaStart) {
            if (first.offset < readUpTo)
                continue;
            loose(first.offset);
            if (second && second->name == MarkerName::ParaEnd) {
                add(first.offset, tagOf(*second), &docxml::kParagraphStretch);
                readUpTo = std::max(readUpTo, tagOf(*second) + 6);
                ++k;
                continue;
            }
            if (second && paragraphEnds.empty())
                paragraphEnds = docxml::MatchParagraphEnds(std::span<const Marker>(markers));
            const std::size_t end = second ? paragraphEnds[k] : docxml::kNoParagraphEnd;
            if (end != docxml::kNoParagraphEnd && holdsTextBox(first.offset, tagOf(*second))) {
                add(first.offset, tagOf(markers[end]), &docxml::kParagraphStretch);
                readUpTo = std::max(readUpTo, tagOf(markers[end]) + 6);
                k = end;
                continue;
            }
            const std::int64_t next = second ? tagOf(*second) : documentLength;
            add(first.offset, paragraphTag(std::int64_t{first.offset} + 4, next), &docxml::kParagraphStretch);
        } else if (first.name == MarkerName::TableStart && second && second->name == MarkerName::TableEnd) {
            const std::int64_t tableTag = std::int64_t{first.offset} + 18;
            if (tableTag < readUpTo)
                continue;
            loose(tableTag);
            add(tableTag, tagOf(*second), &docxml::kTableStretch);
            ++k;
        }
    }
    loose(documentLength);
    return pieces;
}

// Anything at path, as a directory listing would find it (a link counts as itself).
bool Exists(const std::filesystem::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The template document's bytes before its first "<w:body>", read as text
// that ends at its first NUL byte; false when it cannot be read or has none.
bool ReadTemplateHead(const std::filesystem::path& path, std::string& head)
{
    std::string bytes;
    if (!docxml::ReadWholeFile(path, DocumentXml::kMaxDocumentBytes, bytes))
        return false;
    bytes.resize(std::min(bytes.find('\0'), bytes.size()));
    const std::size_t body = bytes.find("<w:body>");
    if (body == std::string::npos)
        return false;
    bytes.resize(body);
    head = std::move(bytes);
    return true;
}

} // namespace

int DocumentXml::WriteRepairedDocument(std::filesystem::path damagedFolder, std::filesystem::path templateFolder)
{
    const std::filesystem::path rebuilt = templateFolder / "word" / "document.xml";
    bool rewriting = false;
    try {
        std::string headBytes;
        docxml::DocumentHead head;
        if (!ReadTemplateHead(rebuilt, headBytes) || !head.Parse(headBytes))
            return 0;

        // What the package will hold once the parts have moved, so that the
        // rebuilt document refers to nothing it lacks.
        docxml::PackageCompletion package(damagedFolder, templateFolder, kMovedParts);
        package.Plan();

        if (Exists(damagedFolder / "word" / "document.xml") && Exists(rebuilt)) {
            // Prefixes the head lacks get the namespace names that the damaged
            // document's own root gave them, as far as it survives.
            docxml::NamespaceCatalog catalog;
            std::string bytes;
            if (ReadStretch(0, kRootWindow, bytes))
                catalog.ReadRoot(bytes);

            // A dry run learns which prefixes the head must add; the second
            // run writes. Stretches are read one at a time, never the whole
            // document.
            const std::vector<Piece> pieces = BodyPieces(
                m_markers, DocumentLength(),
                [this](std::int64_t start, std::int64_t end) { return HoldsTextBox(start, end); },
                [this](std::int64_t from, std::int64_t to) { return FirstParagraphTag(from, to); });
            docxml::StretchCopier copier(head.Declared(), catalog);
            copier.SetReferences(&package.References());
            for (const Piece& piece : pieces) {
                if (piece.kind && ReadStretch(piece.start, piece.length, bytes))
                    copier.Copy(std::string_view(bytes).substr(0, static_cast<std::size_t>(piece.length)),
                                *piece.kind, nullptr);
            }
            copier.Freeze();
            const std::string extendedHead = head.Extended(copier.AddedBindings(), catalog);

            std::error_code ignored;
            std::filesystem::remove(rebuilt, ignored);
            rewriting = true;
            docxml::PageWriter out;
            if (!out.Open(rebuilt))
                return 0;
            out.Write(extendedHead);
            out.Write("<w:body>");
            for (const Piece& piece : pieces) {
                // A text may end at the tag that begins the next piece.
                if (!ReadStretch(piece.start, piece.length + kLooseReach, bytes))
                    continue;
                const std::string_view read(bytes);
                const std::size_t length = std::min(read.size(), static_cast<std::size_t>(piece.length));
                // What a copy leaves (damage it cannot copy past) is loose text.
                const std::size_t copied = piece.kind ? copier.Copy(read.substr(0, length), *piece.kind, &out) : 0;
                docxml::WriteLooseText(read.substr(copied), length - copied, m_garbledPrefixes, out);
            }
            out.Write("</w:body></w:document>");
            out.Close();
            if (out.Failed()) {
                // A document cut short is worse than none: the caller sees 0.
                std::filesystem::remove(rebuilt, ignored);
                return 0;
            }
            rewriting = false;
        }

        m_markers.clear();
        for (const char* part : kMovedParts) {
            if (package.Moves(part))
                MovePart(damagedFolder / part, templateFolder / part);
        }
        package.Complete();
        return 1;
    } catch (const std::bad_alloc&) {
        if (rewriting) {
            std::error_code ignored;
            std::filesystem::remove(rebuilt, ignored);
        }
        return 0;
    }
}

void DocumentXml::MovePart(std::filesystem::path source, std::filesystem::path destination)
{
    struct stat st {};
    // A link is not a part: moving it in could lead the zipping outside the package.
    if (::lstat(source.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
        return;
    if (::lstat(destination.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            DeleteFolder(destination);
        else
            ::unlink(destination.c_str());
    }
    // Both folders lie in the same work folder, so a rename is the move.
    std::rename(source.c_str(), destination.c_str());
}

int DocumentXml::DeleteFolder(std::filesystem::path folder)
{
    return docxml::RemoveTree(folder) ? 1 : 0;
}
