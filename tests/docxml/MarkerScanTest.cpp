/*
 * Tests DocumentXml::ScanMarkers, which reads the engine's opened document through a buffer and
 * appends a named offset to m_markers for each paragraph and table tag it meets. ReferenceScan
 * states the expected result the slow way, by testing four windows at every offset. The tests
 * compare the scan with it on hand-made cases and on large generated documents whose tags cross
 * buffer seams. Scan runs the engine on a file, and MarkersOf turns its markers into name and
 * offset pairs. Further tests cover progress messages, the stop flag, a file closed mid-scan, and
 * a document past the offset limit; the last two carry on through run extraction and the HTML
 * page.
 */
#include "DocxmlTesting.h"

#include "docxml/DocumentXml.h"
#include "platform/Application.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <random>
#include <cstdlib>
#include <unistd.h>

namespace {

using docxml_testing::EngineOnFile;
using docxml_testing::MarkerList;
using docxml_testing::MarkersOf;
using testing_support::RecordedMessage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The marker windows tested the slow, obvious way: every offset, four windows.
MarkerList ReferenceScan(std::string_view doc)
{
    // True only when the whole tag fits before the end of doc, so a tag cut off by the end never
    // matches.
    auto at = [&](std::size_t pos, std::string_view tag) {
        return pos + tag.size() <= doc.size() && doc.substr(pos, tag.size()) == tag;
    };
    MarkerList markers;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        // A paragraph start is "<w:p" followed by one of >, space, tab, CR or LF. That rules out
        // "<w:pPr>", "<w:p/>" and every longer element name, and with nothing after "<w:p" there
        // is no match.
        if (at(i, "<w:p") && i + 4 < doc.size() && std::string_view("> \t\r\n").find(doc[i + 4]) != std::string_view::npos)
            markers.emplace_back("ParaStart", static_cast<int>(i));
        // The other three windows look ahead of offset i. A marker is recorded at i when "</w:p>"
        // begins 12 bytes on, "<w:tbl>" 18 bytes on, or "</w:tbl>" 25 bytes on. So these markers
        // sit before their tags, and the list is ordered by marker offset.
        if (at(i + 12, "</w:p>"))
            markers.emplace_back("ParaEnd", static_cast<int>(i));
        if (at(i + 18, "<w:tbl>"))
            markers.emplace_back("TableStart", static_cast<int>(i));
        if (at(i + 25, "</w:tbl>"))
            markers.emplace_back("TableEnd", static_cast<int>(i));
    }
    return markers;
}

MarkerList Scan(std::string_view doc)
{
    testing_support::RunningApplication app;
    EngineOnFile file(doc);
    // Both checks use EXPECT, not ASSERT, so a failing case still returns its markers for the
    // caller's comparison.
    EXPECT_EQ(file.opened, 1);
    EXPECT_EQ(file.engine.ScanMarkers(), 1);
    return MarkersOf(file.engine);
}

std::string Pad(std::size_t n)
{
    return std::string(n, ' ');
}

TEST(MarkerScanTest, ParagraphStartTagsOfEveryProducerAreFoundAndElementsThatOnlyBeginLikeThemAreNot)
{
    const std::pair<const char*, bool> cases[] = {
        {R"(<w:p w:rsidR="00A1" w:rsidRDefault="00A1">)", true},
        {R"(<w:p w:rsidRDefault="00A1">)", true},
        {R"(<w:p w14:paraId="1F2E3D4C" w14:textId="77777777" w:rsidR="00B7">)", true},
        {"<w:p>", true},
        {"<w:p\r\n  w:rsidR=\"1\">", true},
        {"<w:p\tw:rsidR=\"1\">", true},
        {"<w:p\nw:rsidR=\"1\">", true},
        {"<w:pPr>", false},
        {R"(<w:pStyle w:val="Title"/>)", false},
        {R"(<w:proofErr w:type="spellStart"/>)", false},
        {R"(<w:pgSz w:w="12240"/>)", false},
        {R"(<w:permStart w:id="1"/>)", false},
        {"<w:p/>", false},
        {"<W:P>", false},
    };
    for (const auto& [tag, found] : cases) {
        // With the tag at offset 30, a match must give ParaStart 30 and nothing else.
        const MarkerList markers = Scan(Pad(30) + tag + Pad(10));
        if (found)
            EXPECT_THAT(markers, ElementsAre(std::pair<std::string, int>("ParaStart", 30))) << tag;
        else
            EXPECT_THAT(markers, IsEmpty()) << tag;
    }
}

TEST(MarkerScanTest, EachMarkerKeepsItsOffsetConvention)
{
    struct Case {
        std::string doc;
        MarkerList expected;
    };
    const Case cases[] = {
        // A paragraph: its start marker at the tag, its end marker 12 before "</w:p>".
        {Pad(30) + "<w:p><w:r><w:t>x</w:t></w:r></w:p>", {{"ParaStart", 30}, {"ParaEnd", 58 - 12}}},
        // "</w:p>" directly followed by "<w:tbl>": same offset, in window order.
        {Pad(40) + "</w:p><w:tbl>", {{"ParaEnd", 28}, {"TableStart", 28}}},
        // Tags nearer the start than their window's distance are not seen.
        {Pad(11) + "</w:p>", {}},
        {Pad(12) + "</w:p>", {{"ParaEnd", 0}}},
        {Pad(17) + "<w:tbl>", {}},
        {Pad(18) + "<w:tbl>", {{"TableStart", 0}}},
        {Pad(24) + "</w:tbl>", {}},
        {Pad(25) + "</w:tbl>", {{"TableEnd", 0}}},
        // A file that ends right after "</w:tbl>": found once; a cut tag not at all.
        {Pad(30) + "</w:tbl>", {{"TableEnd", 5}}},
        {Pad(30) + "</w:tbl", {}},
        {Pad(30) + "<w:p", {}},
        // Markers are in scan order: a table end 25 bytes back precedes a
        // paragraph start found earlier in the file.
        {Pad(40) + "<w:p>" + Pad(15) + "</w:tbl>", {{"TableEnd", 35}, {"ParaStart", 40}}},
        {"", {}},
    };
    // Each case is checked against both the engine and ReferenceScan, which proves the reference
    // on the same conventions it later judges.
    for (const Case& c : cases) {
        EXPECT_EQ(Scan(c.doc), c.expected) << c.doc;
        EXPECT_EQ(ReferenceScan(c.doc), c.expected) << c.doc;
    }
}

// Documents of several chunks, with tags and tag fragments all over, and
// tags laid across the seams where the scan's read buffer is refilled.
std::string GeneratedDocument(std::size_t size, unsigned seed)
{
    static const char* const pieces[] = {
        "<w:p>", "<w:p w:rsidR=\"00A1\">", "<w:p w14:paraId=\"1\">", "</w:p>", "<w:tbl>", "</w:tbl>",
        "<w:pPr>", "<w:proofErr/>", "<w:p", "</w:", "<", "<w:tb", "<w:t>text</w:t>", "xx", " ", "\n",
        "\xC3\xA9", "<<w:p>", "</w:p></w:tbl>",
    };
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
    std::string doc;
    doc.reserve(size + 64);
    while (doc.size() < size) {
        // Around each 1 MiB seam, put a table end right across it.
        const std::size_t seam = (doc.size() / (1 << 20) + 1) * (1 << 20);
        if (doc.size() + 40 >= seam && doc.size() < seam)
            doc += "</w:tbl></w:p><w:p>";
        doc += pieces[pick(random)];
    }
    return doc;
}

TEST(MarkerScanTest, BufferedScanFindsExactlyWhatTheWindowsFindAtEveryOffset)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        // Sizes just over 2.5 MB give each document seams at 1 MiB and 2 MiB plus a short last
        // stretch, and each seed gives a different mix of pieces.
        const std::string doc = GeneratedDocument(2'500'000 + seed * 1000, seed);
        EXPECT_EQ(Scan(doc), ReferenceScan(doc)) << "seed " << seed;
    }
}

TEST(MarkerScanTest, ReportsTheRangeThenEveryHundredthOffset)
{
    testing_support::RunningApplication app;
    EngineOnFile file(Pad(250));
    file.engine.ScanMarkers();
    // For 250 bytes the range is 0 to 250. Position 0 is sent first, then 1, 101 and 201, one
    // report per hundred offsets.
    EXPECT_THAT(file.progress.Messages(),
                ElementsAre(RecordedMessage{WM_PROGRESS_SETRANGE, 0, 250}, RecordedMessage{WM_PROGRESS_SETPOS, 0, 0},
                            RecordedMessage{WM_PROGRESS_SETPOS, 1, 0}, RecordedMessage{WM_PROGRESS_SETPOS, 101, 0},
                            RecordedMessage{WM_PROGRESS_SETPOS, 201, 0}));
}

TEST(MarkerScanTest, EmptyFileGivesRangeZeroAndNoMarkers)
{
    testing_support::RunningApplication app;
    EngineOnFile file("");
    EXPECT_EQ(file.engine.ScanMarkers(), 1);
    EXPECT_THAT(file.engine.m_markers, IsEmpty());
    EXPECT_THAT(file.progress.Messages(),
                ElementsAre(RecordedMessage{WM_PROGRESS_SETRANGE, 0, 0}, RecordedMessage{WM_PROGRESS_SETPOS, 0, 0}));
}

TEST(MarkerScanTest, StopKeepsTheMarkersOfTheOffsetsVisited)
{
    // A marker at nearly every offset around the stop.
    std::string doc = Pad(30);
    while (doc.size() < 600)
        doc += "<w:p></w:p>";
    // The padding and the back-to-back paragraphs put markers at many offsets on both sides of
    // 101.
    const MarkerList all = ReferenceScan(doc);

    testing_support::RunningApplication app;
    EngineOnFile file(doc);
    // The stop arrives while position 101 is reported: offset 101 is still
    // compared, offset 102 is not.
    file.progress.onMessage = [&](const RecordedMessage& m, std::size_t) {
        if (m.message == WM_PROGRESS_SETPOS && m.wParam == 101)
            app.m_bRunning = 0;
    };
    EXPECT_EQ(file.engine.ScanMarkers(), 1);
    MarkerList expected;
    for (const auto& marker : all) {
        // Markers up to offset 101 are kept because that offset is still compared after the stop
        // is raised; markers after it are not.
        if (marker.second <= 101)
            expected.push_back(marker);
    }
    EXPECT_EQ(MarkersOf(file.engine), expected);
    EXPECT_THAT(file.progress.Positions(), ElementsAre(0, 1, 101));
}

TEST(MarkerScanTest, FlagAlreadyClearScansNothing)
{
    testing_support::RunningApplication app;
    app.m_bRunning = 0;
    EngineOnFile file(Pad(30) + "<w:p></w:p>");
    EXPECT_EQ(file.engine.ScanMarkers(), 1);
    EXPECT_THAT(file.engine.m_markers, IsEmpty());
}

TEST(MarkerScanTest, AppendsToTheMarkersAlreadyHeld)
{
    testing_support::RunningApplication app;
    EngineOnFile file(Pad(30) + "<w:p>");
    // The marker put in before the scan stays first, which shows that the scan appends rather than
    // replaces.
    file.engine.m_markers.push_back(Marker{MarkerName::TableEnd, 7});
    file.engine.ScanMarkers();
    EXPECT_EQ(MarkersOf(file.engine), (MarkerList{{"TableEnd", 7}, {"ParaStart", 30}}));
}

TEST(MarkerScanTest, ReadErrorEndsTheWholeRoadCleanlyWithWhatWasFound)
{
    const std::string doc = GeneratedDocument(3'000'000, 7);
    const MarkerList all = ReferenceScan(doc);

    testing_support::RunningApplication app;
    EngineOnFile file(doc);
    // The file goes away under the engine while the first chunk is scanned.
    file.progress.onMessage = [&](const RecordedMessage& m, std::size_t) {
        // Closing the file from the progress callback makes the scan's later reads fail partway
        // through the document.
        if (m.message == WM_PROGRESS_SETPOS && m.wParam == 500'001)
            file.engine.m_file.Close();
    };
    EXPECT_EQ(file.engine.ScanMarkers(), 1);
    const MarkerList found = MarkersOf(file.engine);
    ASSERT_FALSE(found.empty());
    ASSERT_LT(found.size(), all.size());
    // What was found is exactly the reference's first markers, in order: nothing added or skipped
    // before the read failed.
    EXPECT_EQ(found, MarkerList(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(found.size())));

    // The remaining steps run on the partial markers and still produce a whole page, with its
    // start and end.
    file.engine.PruneTableMarkers();
    file.engine.ExtractRuns();
    file.engine.WriteHtmlPreview(file.PagePath());
    file.engine.ReleaseBuffers();
    const std::string page = testing_support::ReadFileBytes(file.PagePath());
    EXPECT_TRUE(page.starts_with(docxml_testing::kPageStart));
    EXPECT_TRUE(page.ends_with("</body> </html>"));
}

// A sparse file just over 2 GiB: the engine reads the first 2^31 - 1 bytes
// (what 32-bit offsets can address) and ends there with what it found.
TEST(MarkerScanTest, DocumentOfTwoGibibytesOrMoreEndsCleanlyAtTheOffsetLimit)
{
    class LastMessages : public platform::MessageTarget {
    public:
        // Keeps only the range from SETRANGE's lParam and the wParam of the latest other message,
        // enough for a scan over two billion offsets.
        platform::LResult SendMessage(platform::MessageId message, platform::WParam wParam,
                                      platform::LParam lParam) override
        {
            if (message == WM_PROGRESS_SETRANGE)
                range = lParam;
            else
                lastPosition = wParam;
            return 0;
        }
        platform::LParam range = -1;
        platform::WParam lastPosition = 0;
    } progress;

    testing_support::RunningApplication app;
    testing_support::TempDir dir;
    // Holes in a file in memory read back at memory speed; on disk they cost
    // seconds of zero-filling.
    std::string shared = "/dev/shm/docxml-test-XXXXXX";
    // mkstemp fills in the X's. When it fails, the test falls back to a file in the temp dir.
    const int sharedFd = ::mkstemp(shared.data());
    const std::filesystem::path path = sharedFd >= 0 ? std::filesystem::path(shared) : dir / "document.xml";
    // Removes the file when the test leaves this scope, even when an ASSERT returns early.
    struct Unlink {
        std::filesystem::path path;
        ~Unlink() { std::filesystem::remove(path); }
    } unlinkLater{path};
    const std::int64_t limit = DocumentXml::kMaxDocumentBytes;
    {
        const int fd = sharedFd >= 0 ? sharedFd : ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        auto put = [&](std::int64_t at, std::string_view bytes) {
            ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
        };
        put(100, "<w:p><w:r><w:t>head</w:t></w:r></w:p>");
        // This paragraph starts 11 bytes before the limit: its start tag lies inside, and its end
        // tag, 31 bytes on, lies past it.
        put(limit - 11, "<w:p><w:r><w:t>cut</w:t></w:r></w:p>");
        // A paragraph wholly beyond the limit must not show up in any marker.
        put(limit + 100, "<w:p><w:r><w:t>beyond</w:t></w:r></w:p>");
        ::close(fd);
    }

    DocumentXml engine;
    engine.m_hProgressWnd = &progress;
    ASSERT_EQ(engine.Open(path), 1);
    EXPECT_EQ(engine.ScanMarkers(), 1);
    EXPECT_EQ(progress.range, limit);
    // The head paragraph's "</w:p>" begins at 100 + 31 = 131, so its end marker is 119. The cut
    // paragraph gets a start marker but no end marker.
    EXPECT_EQ(MarkersOf(engine), (MarkerList{{"ParaStart", 100}, {"ParaEnd", 131 - 12}, {"ParaStart", int(limit - 11)}}));
    engine.PruneTableMarkers();
    engine.ExtractRuns();
    // Only head becomes a run; the cut paragraph, which has no end marker, gives no text.
    EXPECT_THAT(docxml_testing::RunTexts(engine.m_runs), ElementsAre("head"));
    engine.WriteHtmlPreview(dir / "output.html");
    // The last position, 100, comes from the page writer finishing.
    EXPECT_EQ(progress.lastPosition, 100u);
}

} // namespace
