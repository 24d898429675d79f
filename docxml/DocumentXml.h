#pragma once

#include "docxml/DocumentRecords.h"
#include "docxml/ParagraphNesting.h"
#include "docxml/TableWalk.h"
#include "docxml/TagScanner.h"
#include "docxml/TextElements.h"
#include "platform/File.h"
#include "platform/Messages.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace docxml {
class PageWriter;
}
struct ZipArchiveHandle;

// Recovers what is still recognisable of one word/document.xml: paragraph and
// table boundaries (markers), the formatted text runs inside them, and the
// HTML preview page written from those runs. There is no XML parser on
// purpose: the engine compares fixed tag texts with the file's bytes at every
// offset, so truncated, padded or otherwise broken files still give up what
// they hold.
//
// One engine serves one document on one worker thread: Open, ScanMarkers,
// then PruneTableMarkers, ExtractRuns, WriteHtmlPreview and ReleaseBuffers for
// the preview. Long loops poll the application's running flag and stop early
// when it reads 0; progress goes to m_hProgressWnd. No operation throws.
class DocumentXml {
public:
    DocumentXml();
    ~DocumentXml();
    DocumentXml(const DocumentXml&) = delete;
    DocumentXml& operator=(const DocumentXml&) = delete;

    // Opens the document for reading. 1 when opened, 0 when not.
    int Open(const std::filesystem::path& path);
    // Appends the paragraph and table markers of the whole document to
    // m_markers (the list is not emptied first), and learns on the way which
    // prefixes damage garbled consistently (see docxml::GarbledPrefixes), whose
    // text elements both outputs then read. Always 1.
    int ScanMarkers();
    // Leaves of each table of the body its "TableStart", followed directly
    // by a "TableEnd" where the table ends: at its own end tag, tables
    // nested in its cells counted, or, where damage lost that tag, after its
    // last complete row or cell (see docxml::TableWalk; the "TableEnd" then
    // has the offset the lost tag would have had). The markers inside go;
    // those after the table stay, whatever came before. A table whose end
    // tag is lost and that has not one complete cell is no table: its
    // "TableStart" goes. Reads each table's bytes once.
    void PruneTableMarkers();

    // Appends the runs of the body to m_runs: those of every marked
    // paragraph, each followed by its end record; those of every table,
    // cell by cell (a nested table's with inTable one higher than its
    // cell's, an empty cell as one end record); and, where the markup
    // around text is lost or damaged (no root or body, a paragraph whose end
    // tag is lost, a stretch of placeholders, prefixes garbled), the text of
    // every text element whose start tag survived, in paragraphs of its own.
    // Runs hold their tabs and breaks as kRunTab and kRunBreak.
    void ExtractRuns();
    // Runs of one paragraph: start is the offset of its start tag, end the
    // offset 12 bytes before its "</w:p>". A run has the properties of its
    // own property block only (a tracked change's old ones not among them);
    // what the block lacks is unknown.
    void ParseRuns(int start, int end);
    // Runs of one table of the body between its "TableStart" and
    // "TableEnd" offsets, as PruneTableMarkers left them.
    void ParseTable(int start, int end);
    // Frees the read buffers and empties m_buffers, m_markers and m_runs.
    void ReleaseBuffers();

    // Writes m_runs as the preview page at path: each paragraph one element,
    // its runs inline, each with a declaration for every property it is
    // known to have and none for what it is not; tables with their nested
    // tables inside their cells. Once the file could be created it is always
    // left as a complete, closed page.
    void WriteHtmlPreview(const std::filesystem::path& path);

    // Rebuilds <templateFolder>/word/document.xml from the template's head
    // and the paragraphs and tables that the (pruned) markers pair in the
    // open document (a paragraph around a text box whole; a paragraph whose
    // end tag is lost up to the next paragraph; a table up to where it
    // ends), with the text of every text element between them, and of what
    // a copy cannot get past, as paragraphs of plain runs (see
    // WriteLooseText), then moves the
    // eleven package parts that carry the document's settings, styles,
    // relationships, pictures, fonts, theme and numbering from damagedFolder
    // over the template's, and makes the package whole around them (see
    // PackageCompletion): the salvaged parts their relationships reach come
    // along, relationships to what is missing go, and so does every
    // reference the rebuilt document makes to them; the content types name
    // exactly the parts present. The rebuilt document is always well-formed:
    // see StretchCopier for how stretches are copied.
    // 1 once the parts are moved (m_markers is then empty); 0, with nothing
    // moved and m_markers unchanged, when the template's document cannot be
    // read or has no "<w:body>" after its root start tag, or when the rebuilt
    // document cannot be written (it is then missing).
    int WriteRepairedDocument(std::filesystem::path damagedFolder, std::filesystem::path templateFolder);
    // Moves source to destination, replacing whatever is there (a folder is
    // removed whole first, never merged). A missing source, or one that is a
    // symbolic link, leaves the destination as it is. Failures are silent.
    static void MovePart(std::filesystem::path source, std::filesystem::path destination);
    // Deletes the folder and everything in it; links inside are removed, never
    // followed. 1 when nothing is left, 0 otherwise (also when there was
    // nothing to delete).
    static int DeleteFolder(std::filesystem::path folder);

    // Packs every file below folder into a new archive at archivePath (made
    // or replaced), named by its path relative to folder with '/' between the
    // components. Depth first, in the order the file system lists each folder;
    // folders get no entries, links and special files are left out, and so
    // are files whose names are no part names (docxml::IsValidPartName). 1 when
    // every file reached a complete archive, or when folder does not exist
    // (no archive is made then); 0 when the archive cannot be created, a file
    // cannot be added, a folder cannot be listed or the archive not closed.
    static int ZipFolder(std::filesystem::path archivePath, std::filesystem::path folder);
    // Adds the files below path, named prefix + "/" + their relative path.
    // 1 when every one was added, else 0.
    static int ZipSubfolder(ZipArchiveHandle* handle, std::string prefix, std::filesystem::path path);

    // The engine reads no further than this: offsets are 32-bit throughout,
    // and every offset plus its tag shift must still fit.
    static constexpr std::int64_t kMaxDocumentBytes = INT32_MAX;
    // Tables nested deeper than this are read as the text of their cell.
    static constexpr int kMaxTableLevel = 32;

    platform::File m_file;
    int m_rowNumber = 0;
    int m_cellNumber = 0;
    platform::MessageTarget* m_hProgressWnd = nullptr;
    std::vector<Marker> m_markers;
    RunList m_runs;
    // Read buffers of run extraction, owned by the engine: one read-ahead
    // window over the document, reused as the walk moves forward.
    std::vector<std::vector<char>> m_buffers;
    Marker m_marker;
    RunProps m_runProps;
    // Where the next record goes: its inTable, row and column carry the
    // table walk's position between appends.
    RunRecord m_run;

private:
    using TableEvents = std::span<const docxml::TableEvent>;
    // Reads the table that begins at items[k] of a flow.
    using TableReader = std::function<void(std::size_t k)>;

    bool Running() const;
    // Running, and no read of the document has failed.
    bool KeepGoing() const;
    void Progress(platform::MessageId message, platform::WParam wParam, platform::LParam lParam);
    void AppendMarker(MarkerName name, std::int64_t offset);

    // The document's length as far as the engine reads it.
    std::int64_t DocumentLength() const;
    // The bytes [start, start + length) of the document, fewer where the
    // document ends or a read fails (then m_readFailed is set). The view
    // stays valid until the next call.
    std::string_view Fetch(std::int64_t start, std::int64_t length);
    // For walks forward through long stretches: the bytes from start on that
    // the read window already holds (up to length) when it holds at least
    // atLeast of them, else Fetch's. Asking each step for a whole window
    // would read the document again every few paragraphs.
    std::string_view FetchForward(std::int64_t start, std::int64_t length, std::int64_t atLeast);
    // How far the tags that begin in bytes (a view from start) can be read,
    // reach being the bytes a tag needs after its start: all of them where the
    // view ends with the document.
    std::int64_t ReadableEnd(std::int64_t start, std::string_view bytes, std::int64_t reach) const;
    void ResetReadWindow();

    // Calls visit(position, mask) for every tag of rules (each reported at
    // its own position) that begins in [from, to), reading the document a
    // window at a time. False when visit asked to stop or a read failed.
    template <class Visit>
    bool ScanTags(std::int64_t from, std::int64_t to, docxml::TagRuleView rules, Visit&& visit);
    // Where the table whose "<w:tbl>" is at tableTag ends; false when the
    // walk was stopped or a read failed. Walks it once, keeping the extents
    // of every table the walk passes.
    bool TableExtentAt(std::int64_t tableTag, docxml::TableExtent& extent);

    // Where the first paragraph tag (docxml::kParagraphTagMask), real or
    // garbled, begins in [from, to); to when there is none.
    std::int64_t FirstParagraphTag(std::int64_t from, std::int64_t to);

    void ListParagraphTest(std::int64_t start, std::int64_t end);
    // The runs of the tags that begin in [from, to), without reading the
    // paragraph's alignment. A paragraph tag between two texts (one whose end
    // tag's or the next one's start tag's markers were lost or garbled)
    // ends the paragraph before the second text.
    void ScanRuns(std::int64_t from, std::int64_t to);
    // One paragraph whose tags begin in [start, stop): its alignment, its
    // list mark (body only) and its runs, but not its end record.
    void ReadParagraph(std::int64_t start, std::int64_t stop, bool body);
    // The text elements of [from, to), where no paragraph is recognised, in
    // paragraphs of their own, their runs' properties unknown.
    void ReadLoose(std::int64_t from, std::int64_t to);
    void ReadAlignment(std::string_view paragraph);
    // One flow of paragraphs and tables: the body (level 0) or a table cell
    // at that level (its records carry inTable = level). items: its
    // paragraph and table boundaries in document order (the body's markers,
    // or a cell's docxml::Boundary list), each table's start directly
    // followed by its end; [from, to): its bytes. Text outside the
    // paragraphs and tables is read as loose text.
    template <class Item>
    void ExtractFlow(std::span<const Item> items, std::int64_t from, std::int64_t to, int level,
                     const TableReader& readTable);
    // The rows of a table (its TableStart through its TableEnd), its records at level.
    void ParseRows(TableEvents table, int level);
    // The cells of one row (RowStart through RowEnd).
    void ParseCells(TableEvents row, int level);
    // The flow of one cell (CellStart through CellEnd): an empty cell gives
    // one end record, so that it keeps its place.
    void ParseCellRuns(TableEvents cell, int level);
    // A paragraph that holds a text box's paragraphs or tables (held runs
    // from its start to the end that closes it; items[first] is held[0]):
    // its own runs before, between and after what it holds, each stretch a
    // paragraph of its own, and what it holds in between, in document order.
    // level: of the flow it belongs to (list marks are read in the body).
    template <class Item>
    void ExtractHoldingParagraph(std::span<const Item> held, std::size_t first, int level,
                                 const TableReader& readTable);
    void CountStart(int level);
    void ReportCount(int level);
    // Whether the document's bytes [start, end) hold the start of a text box's
    // content; a paragraph start followed by others before its end is then
    // one paragraph around a text box.
    bool HoldsTextBox(std::int64_t start, std::int64_t end);
    std::vector<std::pair<std::int64_t, std::int64_t>> FallbackStretches(std::int64_t start, std::int64_t end);
    void ApplyRunProperties(std::string_view properties);
    // The properties of a run that has no block of its own: all unknown.
    void ResetRunProperties();
    void AppendRun(std::string_view text);
    void AppendParagraphEnd();

    // The document's bytes [start, start + length), fewer where it ends;
    // false when they cannot be read or held.
    bool ReadStretch(std::int64_t start, std::int64_t length, std::string& bytes);

    std::size_t WriteParagraph(docxml::PageWriter& page, std::size_t i, int level);
    void WriteRun(docxml::PageWriter& page, const RunView& run);
    std::size_t WriteTable(docxml::PageWriter& page, std::size_t i, int level);

    std::int64_t m_windowStart = 0;
    std::size_t m_windowLength = 0;
    bool m_windowAtEnd = false;
    bool m_readFailed = false;
    // The garbled prefixes the marker scan met; forgotten by Open.
    docxml::GarbledPrefixes m_garbledPrefixes;
    // Every table the pruning walks passed, in order of their starts.
    std::vector<docxml::TableExtent> m_tableExtents;
    // Starts of paragraphs and tables of the body visited, of so many markers.
    std::int64_t m_startsVisited = 0;
    std::size_t m_progressMarkers = 0;
};

template <class Visit>
bool DocumentXml::ScanTags(std::int64_t from, std::int64_t to, docxml::TagRuleView rules, Visit&& visit)
{
    // Each window holds the bytes its last tags need after their start.
    constexpr std::int64_t kReach = 64;
    constexpr std::int64_t kStep = (1 << 20) - kReach;
    constexpr std::int64_t kLeast = (64 << 10) + kReach;
    for (std::int64_t at = from; at < to;) {
        const std::int64_t wanted = std::min(to, at + kStep) - at + kReach;
        const std::string_view bytes = FetchForward(at, wanted, std::min(wanted, kLeast));
        if (m_readFailed)
            return false;
        if (bytes.empty())
            break;
        const std::int64_t last = std::min(to, ReadableEnd(at, bytes, kReach));
        if (last <= at)
            break;
        if (!docxml::TagScanner::ForEach(bytes, at, at, last - 1, rules, visit))
            return false;
        at = last;
    }
    return true;
}
