/*
 * Tests DocumentXml::WriteHtmlPreview, which turns the engine's list of run records into one HTML
 * page. Each test builds records by hand as HandRun values and converts them with ListOf. It
 * writes the page through PageOf or directly, then compares the bytes with Page, which wraps an
 * expected body in the fixed page start and end. The tests cover the markup for paragraphs,
 * styles, lists and nested tables, and how text and style values are written. They also cover
 * progress sent to a ProgressRecorder, the stop flag on RunningApplication, and what is left on
 * disk when the page cannot be created or a write fails.
 */
#include "DocxmlTesting.h"
#include "tests/support/SpecialFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>

namespace {

using testing_support::RecordedMessage;
using ::testing::ElementsAre;

// A record as a test writes it: its properties, its text and its place.
struct HandRun {
    RunProps props;
    std::string text;
    // Nonzero on the record that closes a paragraph, as End sets it.
    std::uint8_t paragraphEnd = 0;
    // 0 outside tables; otherwise the table's nesting level, 1 for an outermost table, as CellEnd
    // and Nested use it.
    std::uint8_t inTable = 0;
    // Rows and columns start at 1 in every case here.
    int row = 0;
    int column = 0;
};

// The engine's list of the records.
RunList ListOf(const std::vector<HandRun>& runs)
{
    // Each hand record is appended in order; only the four place fields go into the RunRecord,
    // while props and text are passed alongside.
    RunList list;
    for (const HandRun& run : runs) {
        RunRecord place;
        place.paragraphEnd = run.paragraphEnd;
        place.inTable = run.inTable;
        place.row = run.row;
        place.column = run.column;
        list.Append(run.props, run.text, place);
    }
    return list;
}

// A body run with nothing styled.
HandRun TextRun(std::string text)
{
    HandRun run;
    RunProps& props = run.props;
    // "NULL" string properties, the "Default" language and size 9999 leave a run unstyled: a run
    // built only this way gets no span and no paragraph style, as the cases below show.
    props.font = props.color = props.themeColor = props.themeShade = props.highlight = props.underlineStyle = "NULL";
    props.language = "Default";
    props.alignment = "NULL";
    props.size = 9999;
    run.text = std::move(text);
    return run;
}

HandRun End()
{
    HandRun end;
    RunProps& props = end.props;
    // Every text and property is "###", which the page never shows, so the record acts only
    // through paragraphEnd.
    props.font = props.color = props.themeColor = props.themeShade = props.highlight = props.underlineStyle =
        props.language = end.text = props.alignment = "###";
    props.size = 9999;
    end.paragraphEnd = 1;
    return end;
}

HandRun Cell(std::string text, int row, int column)
{
    HandRun cell = TextRun(std::move(text));
    cell.inTable = 1;
    cell.row = row;
    cell.column = column;
    return cell;
}

// Starts from an unstyled run and lets the lambda change it, so each case names only what differs.
template <class Change>
HandRun Styled(std::string text, Change change)
{
    HandRun run = TextRun(std::move(text));
    change(run);
    return run;
}

std::string PageOf(const std::vector<HandRun>& runs, testing_support::ProgressRecorder* progress = nullptr)
{
    testing_support::TempDir dir;
    DocumentXml engine;
    // Writing into a fresh TempDir and reading the bytes back lets each case compare the whole
    // file, its start and end included.
    engine.m_hProgressWnd = progress;
    engine.m_runs = ListOf(runs);
    engine.WriteHtmlPreview(dir / "output.html");
    return testing_support::ReadFileBytes(dir / "output.html");
}

std::string Page(std::string_view body)
{
    // The expected page: the shared start, then the body, then the end exactly as the writer puts
    // it, with its one space.
    return docxml_testing::kPageStart + std::string(body) + "</body> </html>";
}

// A page without a declaration is read by guess: libxml2's HTML parser, like
// a browser opening a saved file, takes it for Latin-1 and shows the three
// bytes of a right single quotation mark as three characters. With the
// declaration in the page's first bytes, every script reads right.
TEST(HtmlPreviewTest, ThePageDeclaresItsUtf8InItsFirstBytes)
{
    testing_support::RunningApplication app;
    testing_support::TempDir dir;
    // One text goes into a paragraph and the other into a table cell, so both of the writer's
    // paths must carry the bytes through.
    const std::string french = "Bienvenue \xC3\xA0 l\xE2\x80\x99Utilisateur";
    const std::string others = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xD8\xA7\xD9\x84\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A\xD8\xA9";
    DocumentXml engine;
    engine.m_runs = ListOf({TextRun(french), End(), Cell(others, 1, 1)});
    engine.WriteHtmlPreview(dir / "output.html");
    const std::string page = testing_support::ReadFileBytes(dir / "output.html");

    EXPECT_TRUE(page.starts_with(R"(<Html><head><meta charset="utf-8"></head><body>)")) << page;
    EXPECT_TRUE(page.ends_with("</body> </html>")) << page;
    // The same index from the front and from the back means there is exactly one meta element.
    EXPECT_EQ(page.find("<meta"), page.rfind("<meta"));

    // xmllint prints the body's text as libxml2's HTML parser reads it; stderr goes to its own
    // file so any complaint from the parser shows.
    const std::string command = "xmllint --html --xpath 'string(//body)' '" + (dir / "output.html").string() +
                                "' > '" + (dir / "text").string() + "' 2> '" + (dir / "complaints").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string text = testing_support::ReadFileBytes(dir / "text");
    EXPECT_NE(text.find(french), std::string::npos) << text;
    EXPECT_NE(text.find(others), std::string::npos) << text;
    // An empty complaints file means the parser warned about nothing in the page.
    EXPECT_EQ(testing_support::ReadFileBytes(dir / "complaints"), "");
}

struct PageCase {
    const char* what;
    std::vector<HandRun> runs;
    std::string body;
};

// The paragraph end of a cell at the given place; level is the table's nesting level, as in
// inTable.
HandRun CellEnd(int row, int column, int level = 1)
{
    HandRun end = End();
    end.inTable = static_cast<std::uint8_t>(level);
    end.row = row;
    end.column = column;
    return end;
}

// A run of a table nested level - 1 deep, in its own table's row and column.
HandRun Nested(std::string text, int level, int row, int column)
{
    HandRun cell = Cell(std::move(text), row, column);
    cell.inTable = static_cast<std::uint8_t>(level);
    return cell;
}

TEST(HtmlPreviewTest, WritesEachParagraphAsOneElementWithItsRunsInline)
{
    testing_support::RunningApplication app;
    const PageCase cases[] = {
        {"no records", {}, ""},
        {"centred bold underlined highlighted run",
         {Styled("Hi",
                 [](HandRun& r) {
                     r.props.font = "Arial";
                     r.props.size = 12;
                     r.props.bold = 1;
                     r.props.highlight = "yellow";
                     r.props.underline = 1;
                     // Alignment goes on the p element. Font, size, weight and highlight go into
                     // one span, and the underline becomes a u element inside it.
                     r.props.alignment = "center";
                 }),
          End(), TextRun("x")},
         R"(<p style="text-align:center;"><span style="font-family:Arial;font-size:12pt;font-weight:Bold;)"
         R"(background-color:yellow;"><u>Hi</u></span></p><p>x</p>)"},
        {"a sentence with one bold word stays one paragraph",
         {TextRun("Sales rose "), Styled("sharply", [](HandRun& r) { r.props.bold = 1; }), TextRun(" this year."), End(),
          TextRun("next")},
         R"(<p>Sales rose <span style="font-weight:Bold;">sharply</span> this year.</p><p>next</p>)"},
        {"an empty paragraph", {TextRun("a"), End(), End(), TextRun("b")}, "<p>a</p><p></p><p>b</p>"},
        {"the last paragraph is closed too", {TextRun("a"), End()}, "<p>a</p>"},
        {"a paragraph cut short is closed", {TextRun("a")}, "<p>a</p>"},
        {"text ### is not shown", {TextRun("###"), TextRun("b")}, "<p>b</p>"},
        {"a run before any properties were read: no declaration at all",
         {Styled("t", [](HandRun& r) { r = HandRun{}; r.text = "t"; })}, "<p>t</p>"},
        {"a run whose size comes from the styles, in the default font, with automatic colour and no highlight",
         {Styled("t", [](HandRun& r) {
             // None of these values gives a declaration: default font, size 0, "auto" colour and
             // "none" highlight. So the run gets no span.
             r.props.font = "Default";
             r.props.size = 0;
             r.props.color = "auto";
             r.props.highlight = "none";
         })},
         "<p>t</p>"},
        {"colour as given, italic", {Styled("t", [](HandRun& r) { r.props.color = "FF0000"; r.props.italic = 1; })},
         R"(<p><span style="color:FF0000;font-style:Italic;">t</span></p>)"},
        {"a centred list paragraph: one mark, centring on the paragraph",
         {Styled("Item ", [](HandRun& r) { r.props.listParagraph = 1; r.props.alignment = "center"; }),
          Styled("one",
                 [](HandRun& r) {
                     // Only the list paragraph's first run gets the "->" mark and a tab. The
                     // centring of both runs appears once, on the p element.
                     r.props.listParagraph = 1;
                     r.props.alignment = "center";
                     r.props.underline = 1;
                 }),
          End()},
         "<p style=\"text-align:center;\">->\tItem <u>one</u></p>"},
        {"two #### runs keep an empty line between them", {TextRun("####"), TextRun("####"), TextRun("x")},
         "<p>####</p><p>&nbsp;</p><p>####x</p>"},
        {"#### then other", {TextRun("####"), TextRun("y")}, "<p>####y</p>"},
        {"2 x 2 table then a paragraph",
         {Cell("a", 1, 1), Cell("b", 1, 2), Cell("c", 2, 1), Cell("d", 2, 2), TextRun("after"), End(), TextRun("z")},
         "<table border=1><tr><td><p>a</p></td><td><p>b</p></td></tr><tr><td><p>c</p></td><td><p>d</p></td></tr>"
         "</table><p>after</p><p>z</p>"},
        {"a run's breaks are line breaks, its tabs white space", {TextRun("host_name\t\tremote\vnext line")},
         "<p>host_name\t\tremote<br>next line</p>"},
        {"a table nested in a cell is drawn inside it, the outer table's later cells and rows after it",
         {Cell("Before", 1, 1), CellEnd(1, 1), Nested("In1", 2, 1, 1), CellEnd(1, 1, 2), Nested("In2", 2, 1, 2),
          CellEnd(1, 2, 2), Nested("In3", 2, 2, 1), CellEnd(2, 1, 2), Cell("After", 1, 1), CellEnd(1, 1),
          Cell("Right", 1, 2), CellEnd(1, 2), Cell("Bottom", 2, 1), CellEnd(2, 1), TextRun("body"), End()},
         "<table border=1><tr><td><p>Before</p><table border=1><tr><td><p>In1</p></td><td><p>In2</p></td></tr>"
         "<tr><td><p>In3</p></td></tr></table><p>After</p></td><td><p>Right</p></td></tr>"
         "<tr><td><p>Bottom</p></td></tr></table><p>body</p>"},
        {"an empty cell keeps its place",
         {Cell("a", 1, 1), CellEnd(1, 1), CellEnd(1, 2), Cell("c", 1, 3), CellEnd(1, 3)},
         "<table border=1><tr><td><p>a</p></td><td><p></p></td><td><p>c</p></td></tr></table>"},
        {"cells keep their paragraphs apart and their runs' styles",
         {TextRun("p"), End(), Cell("a", 1, 1), Styled("b", [](HandRun& r) { r = Cell("b", 1, 1); r.props.bold = 1; }),
          CellEnd(1, 1), Cell("a2", 1, 1), CellEnd(1, 1), CellEnd(2, 1)},
         R"(<p>p</p><table border=1><tr><td><p>a<span style="font-weight:Bold;">b</span></p><p>a2</p></td></tr>)"
         "<tr><td><p></p></td></tr></table>"},
    };
    for (const PageCase& c : cases)
        EXPECT_EQ(PageOf(c.runs), Page(c.body)) << c.what;
}

TEST(HtmlPreviewTest, TextAndStyleValuesCannotInjectMarkupOrDeclarations)
{
    testing_support::RunningApplication app;
    // In run text, < and > become references but & passes as it is, so entity references already
    // present survive. Style values instead lose characters. In these cases no written value keeps
    // a double quote, semicolon, brace, angle bracket, ampersand or backslash, while colons,
    // slashes, parentheses and equals signs stay.
    const PageCase cases[] = {
        {"markup in a run text", {TextRun("<script>alert(1)</script>"), TextRun("a > b")},
         "<p>&lt;script&gt;alert(1)&lt;/script&gt;a &gt; b</p>"},
        {"entity references pass unchanged", {TextRun("Fish &amp; Chips &lt;3 &#233;")},
         "<p>Fish &amp; Chips &lt;3 &#233;</p>"},
        {"markup in a cell", {Cell("<img src=x onerror=alert(1)>", 1, 1)},
         "<table border=1><tr><td><p>&lt;img src=x onerror=alert(1)&gt;</p></td></tr></table>"},
        {"a font that ends the attribute",
         {Styled("t", [](HandRun& r) { r.props.font = R"(Arial" onmouseover="alert(1))"; })},
         R"(<p><span style="font-family:Arial onmouseover=alert(1);">t</span></p>)"},
        {"a colour that adds declarations and ends the style",
         {Styled("t", [](HandRun& r) { r.props.color = "red;background:url(http://x/)}</style><script>"; })},
         R"(<p><span style="color:redbackground:url(http://x/)/stylescript;">t</span></p>)"},
        {"a highlight with character references and escapes",
         {Styled("t", [](HandRun& r) { r.props.highlight = "yellow&#59;color:red\\3b{x}"; })},
         R"(<p><span style="background-color:yellow#59color:red3bx;">t</span></p>)"},
    };
    for (const PageCase& c : cases)
        EXPECT_EQ(PageOf(c.runs), Page(c.body)) << c.what;
}

TEST(HtmlPreviewTest, BytesReachThePageUnchanged)
{
    testing_support::RunningApplication app;
    // Nothing in a run's text or font is re-encoded or replaced, and that includes the stray bytes
    // at the end of the text.
    const std::string text = "caf\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80 and a stray \xFF\xC3";
    const std::string font = "\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xAA\xE3\x82\xAA";
    const std::string page =
        PageOf({Styled(text, [&](HandRun& r) { r.props.font = font; }), End(), Cell(text, 1, 1)});
    EXPECT_EQ(page, Page("<p><span style=\"font-family:" + font + ";\">" + text +
                         "</span></p><table border=1><tr><td><p>" + text + "</p></td></tr></table>"));
}

TEST(HtmlPreviewTest, ReportsProgressPerRecordAndEndsAtAHundred)
{
    testing_support::RunningApplication app;
    testing_support::ProgressRecorder progress;
    PageOf({TextRun("a"), End(), TextRun("b"), End()}, &progress);
    // The first 0 is sent before the page is opened, as the missing-folder test shows. Each of the
    // four records then reports its index times 100 / 4, which gives 0, 25, 50 and 75, and 100
    // closes the run.
    EXPECT_THAT(progress.Positions(), ElementsAre(0, 0, 25, 50, 75, 100));
    EXPECT_EQ(progress.Messages().front(), (RecordedMessage{WM_PROGRESS_SETRANGE, 0, 100}));
}

TEST(HtmlPreviewTest, StopClosesTheTableAndThePage)
{
    testing_support::RunningApplication app;
    testing_support::ProgressRecorder progress;
    progress.onMessage = [&](const RecordedMessage& m, std::size_t) {
        // With three records the position moves 33 at a time, so 33 is the report for the cell
        // "b". The stop arrives there: the page keeps the table's open and close tags with no cell
        // between them, and the page still ends.
        if (m.message == WM_PROGRESS_SETPOS && m.wParam == 33)
            app.m_bRunning = 0;
    };
    EXPECT_EQ(PageOf({TextRun("a"), Cell("b", 1, 1), Cell("c", 1, 2)}, &progress),
              Page("<p>a</p><table border=1></table>"));
    // Even after a stop the progress ends at 100.
    EXPECT_EQ(progress.Positions().back(), 100u);

    // With the flag clear from the start no record is written, yet the page's start and end still
    // are.
    app.m_bRunning = 0;
    EXPECT_EQ(PageOf({TextRun("a"), End()}), Page(""));
}

TEST(HtmlPreviewTest, PageThatCannotBeCreatedLeavesNothing)
{
    testing_support::RunningApplication app;
    testing_support::TempDir dir;
    testing_support::ProgressRecorder progress;
    DocumentXml engine;
    engine.m_hProgressWnd = &progress;
    engine.m_runs = ListOf({TextRun("a")});

    // The parent folder does not exist: no folder is created, and the progress stops after its
    // range and first position.
    engine.WriteHtmlPreview(dir / "missing" / "output.html");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_THAT(progress.Messages(),
                ElementsAre(RecordedMessage{WM_PROGRESS_SETRANGE, 0, 100}, RecordedMessage{WM_PROGRESS_SETPOS, 0, 0}));

    // A link planted where the page goes is not followed.
    testing_support::WriteFileBytes(dir / "elsewhere.txt", "keep");
    // The output path is a link to another file; writing the page there must leave that file's
    // bytes as they were.
    std::filesystem::create_symlink(dir / "elsewhere.txt", dir / "output.html");
    engine.WriteHtmlPreview(dir / "output.html");
    EXPECT_EQ(testing_support::ReadFileBytes(dir / "elsewhere.txt"), "keep");
}

// A disk that fills up: the records stop at the failed write, the progress
// still ends at 100 and the file is closed, but nothing is written after the
// failure, not even the page's end, which could only land after a gap. The
// page left is what a full write begins with, and it does not end as a page
// does, so that a caller can tell that it was cut.
TEST(HtmlPreviewTest, FailedWriteStopsTheRecordsAndLeavesTheCutPageWithoutItsEnd)
{
    testing_support::RunningApplication app;
    std::vector<HandRun> runs;
    // Each pair gives "<p>paragraph text</p>", which is 21 bytes. The whole page therefore passes
    // a megabyte, and the 100,000-byte cut below falls within its first tenth.
    for (int i = 0; i < 50'000; ++i) {
        runs.push_back(TextRun("paragraph text"));
        runs.push_back(End());
    }
    testing_support::ProgressRecorder progress;
    testing_support::TempDir dir;
    DocumentXml engine;
    engine.m_hProgressWnd = &progress;
    engine.m_runs = ListOf(runs);
    engine.WriteHtmlPreview(dir / "whole.html");
    const std::string whole = testing_support::ReadFileBytes(dir / "whole.html");
    ASSERT_GT(whole.size(), 200'000u);

    // The file system refuses the page beyond 100,000 bytes, as a full disk would.
    testing_support::ProgressRecorder cutProgress;
    engine.m_hProgressWnd = &cutProgress;
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // With SIGXFSZ ignored, a write past the file size limit returns an error instead of ending
    // the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 100'000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    engine.WriteHtmlPreview(dir / "output.html");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    const std::string cut = testing_support::ReadFileBytes(dir / "output.html");
    // Exactly 100,000 bytes: everything up to the limit was kept, and nothing was written after
    // the failed write.
    EXPECT_EQ(cut.size(), 100'000u);
    EXPECT_EQ(whole.compare(0, cut.size(), cut), 0) << "the bytes before the failure are the page's own";
    EXPECT_FALSE(cut.ends_with("</body> </html>"));
    EXPECT_FALSE(testing_support::IsOpenInThisProcess(dir / "output.html")) << "the page is still open";
    const auto positions = cutProgress.Positions();
    ASSERT_GE(positions.size(), 2u);
    EXPECT_EQ(positions.back(), 100u);
    // The position before the final 100 is under 50. With the cut near a tenth of the 100,000
    // records, this shows the loop ended at the failure rather than running on.
    EXPECT_LT(positions[positions.size() - 2], 50u) << "the records stopped at the failure";
}

} // namespace
