#pragma once

#include "docxml/DocumentRecords.h"
#include "docxml/ParagraphNesting.h"
#include "platform/File.h"
#include "platform/Messages.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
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
    // m_markers (the list is not emptied first). Always 1.
    int ScanMarkers();
    // Removes the markers inside each table, so that a "TableStart" is
    // followed directly by the first "TableEnd" after it.
    void PruneTableMarkers();

    // Appends the runs of every marked paragraph and table to m_runs, each
    // paragraph (in the body and in table cells) followed by its end record.
    void ExtractRuns();
    // Runs of one paragraph: start is the offset of its start tag, end the
    // offset 12 bytes before its "</w:p>". A run has the properties of its
    // own property block only; what the block lacks is unknown.
    void ParseRuns(int start, int end);
    // Runs of one table between its "TableStart" and "TableEnd" offsets.
    void ParseTable(int start, int end);
    void ParseRows();
    void ParseCells(int start, int end);
    void ParseCellParagraphs();
    void ParseCellRuns();
    // Frees the read buffers and empties m_buffers, m_markers and m_runs.
    void ReleaseBuffers();

    // Writes m_runs as the preview page at path: each paragraph one element,
    // its runs inline, each with a declaration for every property it is
    // known to have and none for what it is not. Once the file could be
    // created it is always left as a complete, closed page.
    void WriteHtmlPreview(const std::filesystem::path& path);

    // Rebuilds <templateFolder>/word/document.xml from the template's head
    // and the paragraphs and tables that the (pruned) markers pair in the
    // open document (a paragraph around a text box whole), then moves the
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

    platform::File m_file;
    int m_rowNumber = 0;
    int m_cellNumber = 0;
    platform::MessageTarget* m_hProgressWnd = nullptr;
    std::vector<Marker> m_markers;
    std::vector<TagPos> m_rows;
    std::vector<RunRecord> m_runs;
    std::vector<TagPos> m_cells;
    std::vector<TagPos> m_cellParagraphs;
    // Read buffers of run extraction, owned by the engine: one read-ahead
    // window over the document, reused as the walk moves forward.
    std::vector<std::vector<char>> m_buffers;
    Marker m_marker;
    TagPos m_rowTag;
    RunProps m_runProps;
    RunRecord m_run;
    TagPos m_cellTag;
    TagPos m_cellParagraphTag;

private:
    bool Running() const;
    // Running, and no read of the document has failed.
    bool KeepGoing() const;
    void Progress(platform::MessageId message, platform::WParam wParam, platform::LParam lParam);
    void AppendMarker(const char* name, std::int64_t offset);

    // The document's length as far as the engine reads it.
    std::int64_t DocumentLength() const;
    // The bytes [start, start + length) of the document, fewer where the
    // document ends or a read fails (then m_readFailed is set). The view
    // stays valid until the next call.
    std::string_view Fetch(std::int64_t start, std::int64_t length);
    void ResetReadWindow();

    void ListParagraphTest(std::int64_t start, std::int64_t end);
    // The runs of [first, last] without reading the paragraph's alignment.
    void ScanRuns(std::int64_t first, std::int64_t last);
    // One table of the body, marked as such in the records.
    void ExtractTable(std::int64_t start, std::int64_t end);
    // A paragraph that holds a text box's paragraphs or tables (held runs
    // from its start to the end that closes it): its own runs before, between
    // and after what it holds, each stretch a paragraph of its own, and what
    // it holds in between, in document order. body: a paragraph of the body
    // (list marks are read, tables extracted), not of a table cell.
    void ExtractHoldingParagraph(std::span<const docxml::Boundary> held, bool body);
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

    std::size_t WriteParagraph(docxml::PageWriter& page, std::size_t i, bool inCell);
    void WriteRun(docxml::PageWriter& page, const RunRecord& run);
    std::size_t WriteTable(docxml::PageWriter& page, std::size_t i);

    std::int64_t m_windowStart = 0;
    std::size_t m_windowLength = 0;
    bool m_windowAtEnd = false;
    bool m_readFailed = false;
};
