#include "docxml/DocumentHead.h"
#include "docxml/DocumentXml.h"
#include "docxml/FolderListing.h"
#include "docxml/NamespaceCatalog.h"
#include "docxml/PackageCompletion.h"
#include "docxml/PageWriter.h"
#include "docxml/StretchCopier.h"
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

// One paragraph or table the markers pair: bytes [start, start + length).
struct Piece {
    std::int64_t start = 0;
    std::int64_t length = 0;
    const docxml::StretchKind* kind = nullptr;
};

// Adjacent markers pair into pieces: a "ParaStart" with the "ParaEnd" after
// it covers the paragraph's start tag up to its "</w:p>"; a "TableStart" with
// the "TableEnd" after it covers "<w:tbl>" up to "</w:tbl>". The shifts undo
// those of the marker scan. A paragraph around a text box (holdsTextBox says
// whether the bytes between its start and the next marker's tag hold one) is
// one piece up to the end that closes it, text box and all. Any other pair
// gives nothing, so an unpaired start is skipped and an end never starts a
// piece.
template <class HoldsTextBox>
std::vector<Piece> PairedPieces(const std::vector<Marker>& markers, HoldsTextBox holdsTextBox)
{
    std::vector<Piece> pieces;
    std::vector<std::size_t> paragraphEnds;
    for (std::size_t k = 0; k + 1 < markers.size(); ++k) {
        const Marker& first = markers[k];
        const Marker& second = markers[k + 1];
        Piece piece;
        if (IsMarker(first, "ParaStart") && IsMarker(second, "ParaEnd")) {
            piece = Piece{first.offset, std::int64_t{second.offset} + 12 - first.offset, &docxml::kParagraphStretch};
        } else if (IsMarker(first, "TableStart") && IsMarker(second, "TableEnd")) {
            piece = Piece{std::int64_t{first.offset} + 18, std::int64_t{second.offset} + 7 - first.offset,
                          &docxml::kTableStretch};
        } else if (IsMarker(first, "ParaStart")) {
            if (paragraphEnds.empty())
                paragraphEnds = docxml::MatchParagraphEnds(std::span<const Marker>(markers));
            const std::size_t end = paragraphEnds[k];
            if (end == docxml::kNoParagraphEnd ||
                !holdsTextBox(first.offset, docxml::BoundaryOf(second).TagPosition()))
                continue;
            piece = Piece{first.offset, std::int64_t{markers[end].offset} + 12 - first.offset,
                          &docxml::kParagraphStretch};
            k = end;
        } else {
            continue;
        }
        // Only a list that was not scanned from this document in order can
        // give these.
        if (piece.start < 0 || piece.length <= 0)
            continue;
        pieces.push_back(piece);
    }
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
            const std::vector<Piece> pieces = PairedPieces(
                m_markers, [this](std::int64_t start, std::int64_t end) { return HoldsTextBox(start, end); });
            docxml::StretchCopier copier(head.Declared(), catalog);
            copier.SetReferences(&package.References());
            for (const Piece& piece : pieces) {
                if (ReadStretch(piece.start, piece.length, bytes))
                    copier.Copy(bytes, *piece.kind, nullptr);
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
                if (ReadStretch(piece.start, piece.length, bytes))
                    copier.Copy(bytes, *piece.kind, &out);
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
