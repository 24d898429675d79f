#include "DocxmlTesting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using docxml_testing::Document;
using docxml_testing::EngineOnFile;
using docxml_testing::RunTexts;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string R(std::string_view text, std::string_view properties = {})
{
    std::string run = "<w:r>";
    if (!properties.empty())
        run += "<w:rPr>" + std::string(properties) + "</w:rPr>";
    return run + "<w:t>" + std::string(text) + "</w:t></w:r>";
}

std::string P(std::string_view content, std::string_view startTag = "<w:p>")
{
    return std::string(startTag) + std::string(content) + "</w:p>";
}

std::vector<RunRecord> Runs(std::string_view body)
{
    testing_support::RunningApplication app;
    EngineOnFile file(Document(body));
    file.Extract();
    return file.engine.m_runs;
}

const RunRecord& RunWithText(const std::vector<RunRecord>& runs, std::string_view text)
{
    for (const RunRecord& run : runs) {
        if (!run.paragraphEnd && run.text == text)
            return run;
    }
    static const RunRecord none;
    ADD_FAILURE() << "no run " << text;
    return none;
}

TEST(RunExtractionTest, EachRunHasThePropertiesOfItsOwnBlockOnly)
{
    const std::string styled = R"(<w:rFonts w:ascii="Arial" w:hAnsi="Arial"/><w:b/><w:i/>)"
                               R"(<w:color w:val="FF0000" w:themeColor="accent1" w:themeShade="BF"/>)"
                               R"(<w:sz w:val="21"/><w:highlight w:val="yellow"/><w:u w:val="single"/> <w:lang w:val="de-DE"/>)";
    const std::string body =
        P(R("before any block")) + P(R("styled", styled) + R("same paragraph")) + P(R("next paragraph")) +
        P(R("italic block", "<w:i/>")) + P("<w:pPr><w:rPr><w:b/></w:rPr></w:pPr>" + R("paragraph mark block")) +
        P(R("odd forms", R"(<w:b w:val="1"/><w:u w:val="none"/><w:rFonts w:hAnsi="X" w:ascii="Y"/><w:lang w:val="fr-FR"/>)")) +
        P(R("sized", R"(<w:sz w:val="32"/>)") + R("sized by the styles", "<w:b/>"));
    const std::vector<RunRecord> runs = Runs(body);

    struct Expected {
        const char* text;
        const char* font;
        const char* color;
        const char* themeColor;
        const char* themeShade;
        int size;
        const char* highlight;
        const char* underlineStyle;
        const char* language;
        int italic, bold, underline;
    };
    // What a run's block does not say comes from the styles: the record has
    // it as unknown, whatever earlier runs or the paragraph mark had.
    const Expected expected[] = {
        {"before any block", "Default", "NULL", "NULL", "NULL", 0, "NULL", "NULL", "Default", 0, 0, 0},
        {"styled", "Arial", "FF0000", "accent1", "BF", 10, "yellow", "single", "de-DE", 1, 1, 1},
        {"same paragraph", "Default", "NULL", "NULL", "NULL", 0, "NULL", "NULL", "Default", 0, 0, 0},
        {"next paragraph", "Default", "NULL", "NULL", "NULL", 0, "NULL", "NULL", "Default", 0, 0, 0},
        {"italic block", "Default", "NULL", "NULL", "NULL", 0, "NULL", "NULL", "Default", 1, 0, 0},
        {"paragraph mark block", "Default", "NULL", "NULL", "NULL", 0, "NULL", "NULL", "Default", 0, 0, 0},
        // Bold with a value attribute is not "<w:b/>"; any underline value sets the flag; the
        // font key wants w:ascii first; the language key wants a space before it.
        {"odd forms", "Default", "NULL", "NULL", "NULL", 0, "NULL", "none", "Default", 0, 0, 1},
        {"sized", "Default", "NULL", "NULL", "NULL", 16, "NULL", "NULL", "Default", 0, 0, 0},
        {"sized by the styles", "Default", "NULL", "NULL", "NULL", 0, "NULL", "NULL", "Default", 0, 1, 0},
    };
    ASSERT_EQ(RunTexts(runs).size(), std::size(expected));
    for (const Expected& e : expected) {
        const RunRecord& run = RunWithText(runs, e.text);
        EXPECT_EQ(run.font, e.font) << e.text;
        EXPECT_EQ(run.color, e.color) << e.text;
        EXPECT_EQ(run.themeColor, e.themeColor) << e.text;
        EXPECT_EQ(run.themeShade, e.themeShade) << e.text;
        EXPECT_EQ(run.size, e.size) << e.text;
        EXPECT_EQ(run.highlight, e.highlight) << e.text;
        EXPECT_EQ(run.underlineStyle, e.underlineStyle) << e.text;
        EXPECT_EQ(run.language, e.language) << e.text;
        EXPECT_EQ(run.italic, e.italic) << e.text;
        EXPECT_EQ(run.bold, e.bold) << e.text;
        EXPECT_EQ(run.underline, e.underline) << e.text;
    }
}

TEST(RunExtractionTest, BodyParagraphsGiveTheirRunsThenOneEndRecord)
{
    const std::vector<RunRecord> runs =
        Runs(P("<w:pPr><w:jc w:val=\"center\"/></w:pPr>" + R("one") + R("two")) + P("") + P(R("three")));
    ASSERT_EQ(runs.size(), 6u);
    const int paragraphEnds[] = {0, 0, 1, 1, 0, 1};
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].paragraphEnd, paragraphEnds[i]) << i;
    EXPECT_EQ(runs[0].alignment, "center");
    EXPECT_EQ(runs[4].alignment, "NULL");
    const RunRecord& end = runs[2];
    for (const std::string* field : {&end.font, &end.color, &end.themeColor, &end.themeShade, &end.highlight,
                                     &end.underlineStyle, &end.language, &end.text, &end.alignment})
        EXPECT_EQ(*field, "###");
    EXPECT_EQ(end.size, 9999);
    EXPECT_EQ(end.inTable + end.listParagraph + end.row + end.column, 0);
}

TEST(RunExtractionTest, RunTextsAreTakenAsWritten)
{
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {R"(<w:r><w:t xml:space="preserve"> lead and trail </w:t></w:r>)", {" lead and trail "}},
        // The attribute is recognised anywhere in the text: 21 characters go.
        {R("a run that says xml:space= in it"), {"pace= in it"}},
        {R("xml:space="), {""}},
        {R(""), {}},
        {"<w:r><w:t/></w:r>", {}},
        {R("Fish &amp; Chips &lt;3&gt; &#233;"), {"Fish &amp; Chips &lt;3&gt; &#233;"}},
        {R("caf\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC"), {"caf\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC"}},
        {R("bad \xFF\xC3 bytes"), {"bad \xFF\xC3 bytes"}},
        {R(std::string("ab\0cd", 5)), {"ab"}},
        // Only text elements give characters.
        {"<w:r><w:tab/><w:t>x</w:t><w:br/><w:delText>gone</w:delText><w:instrText>PAGE</w:instrText></w:r>", {"x"}},
        {R("one") + "<w:bookmarkStart w:id=\"0\"/>" + R("two"), {"one", "two"}},
    };
    for (const auto& [content, texts] : cases)
        EXPECT_EQ(RunTexts(Runs(P(content))), texts) << content;
}

TEST(RunExtractionTest, ListParagraphMarksOnlyItsOwnRuns)
{
    const std::string numbering = R"(<w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>)";
    const std::vector<RunRecord> runs =
        Runs(P(numbering + R("item") + R("more")) + P(R("plain")) +
             "<w:tbl><w:tr><w:tc>" + P(numbering + R("cell item")) + "</w:tc></w:tr></w:tbl>");
    EXPECT_EQ(RunWithText(runs, "item").listParagraph, 1);
    EXPECT_EQ(RunWithText(runs, "more").listParagraph, 1);
    EXPECT_EQ(RunWithText(runs, "plain").listParagraph, 0);
    EXPECT_EQ(RunWithText(runs, "cell item").listParagraph, 0);
}

// A record as the tests compare it: its text ("###" for a paragraph end),
// table flag, row and column.
struct Placed {
    std::string text;
    int inTable, row, column;
    bool operator==(const Placed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Placed& p)
{
    return out << "{" << p.text << " " << p.inTable << " " << p.row << " " << p.column << "}";
}

std::vector<Placed> PlacedRecords(const std::vector<RunRecord>& runs)
{
    std::vector<Placed> placed;
    for (const RunRecord& run : runs)
        placed.push_back(Placed{run.paragraphEnd ? "###" : run.text, run.inTable, run.row, run.column});
    return placed;
}

TEST(RunExtractionTest, TableCellsAreNumberedByRowAndColumnAndTheirParagraphsEndInTheirCells)
{
    const std::string table =
        R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="1"/></w:tblGrid>)"
        R"(<w:tr w14:paraId="1A" w:rsidR="00A1"><w:trPr><w:trHeight w:val="300"/></w:trPr>)"
        R"(<w:tc><w:tcPr><w:tcW w:w="1" w:type="dxa"/></w:tcPr>)" +
        P(R("A1") + R(" bold", "<w:b/>")) + P(R("A1 second"), R"(<w:p w:rsidR="1">)") + "</w:tc>" +
        R"(<w:tc w:id="x">)" + P(R("A2")) + "</w:tc></w:tr>" +
        "<w:tr>\n<w:tc>" + P(R("B1")) + "</w:tc>\n<w:tc >" + P("<w:pPr><w:jc w:val=\"left\"/></w:pPr>") +
        "</w:tc>\n</w:tr></w:tbl>";
    const std::vector<RunRecord> runs = Runs(table + P(R("after")));
    EXPECT_THAT(PlacedRecords(runs),
                ElementsAre(Placed{"A1", 1, 1, 1}, Placed{" bold", 1, 1, 1}, Placed{"###", 1, 1, 1},
                            Placed{"A1 second", 1, 1, 1}, Placed{"###", 1, 1, 1}, Placed{"A2", 1, 1, 2},
                            Placed{"###", 1, 1, 2}, Placed{"B1", 1, 2, 1}, Placed{"###", 1, 2, 1},
                            Placed{"###", 1, 2, 2}, Placed{"after", 0, 0, 0}, Placed{"###", 0, 0, 0}));
    EXPECT_EQ(RunWithText(runs, " bold").bold, 1);
}

TEST(RunExtractionTest, TableNestedInACellKeepsTheOuterTextBeforeItInItsCell)
{
    // The outer table's start pairs with the inner table's end: what the
    // outer row holds before the inner table is a row of its own, the inner
    // rows follow, and what follows the inner table in the outer cells comes
    // out as body paragraphs. Every text keeps its place in document order.
    const std::string inner = "<w:tbl><w:tr><w:tc>" + P(R("In1")) + "</w:tc><w:tc>" + P(R("In2")) +
                              "</w:tc></w:tr><w:tr><w:tc>" + P(R("In3")) + "</w:tc></w:tr></w:tbl>";
    const std::string outer = "<w:tbl><w:tr><w:tc>" + P(R("Top")) + "</w:tc></w:tr><w:tr><w:tc>" + P(R("Left")) +
                              "</w:tc><w:tc>" + P(R("Before")) + inner + P(R("After")) + "</w:tc><w:tc>" +
                              P(R("Right")) + "</w:tc></w:tr></w:tbl>";
    const std::vector<RunRecord> runs = Runs(outer + P(R("Body")));
    EXPECT_THAT(RunTexts(runs), ElementsAre("Top", "Left", "Before", "In1", "In2", "In3", "After", "Right", "Body"));
    const std::pair<const char*, Placed> placed[] = {
        {"Top", {"Top", 1, 1, 1}},    {"Left", {"Left", 1, 2, 1}}, {"Before", {"Before", 1, 2, 2}},
        {"In1", {"In1", 1, 3, 1}},    {"In2", {"In2", 1, 3, 2}},   {"In3", {"In3", 1, 4, 1}},
        {"After", {"After", 0, 0, 0}}, {"Right", {"Right", 0, 0, 0}},
    };
    for (const auto& [text, where] : placed) {
        const RunRecord& run = RunWithText(runs, text);
        EXPECT_EQ((Placed{run.text, run.inTable, run.row, run.column}), where);
    }
}

// A text box as Word writes it: the drawing, and the same box in VML for
// older readers, each with the box's paragraphs. The preview shows the first.
std::string TextBox(const std::string& content)
{
    return "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wps:txbx><w:txbxContent>" + content +
           "</w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox><w:txbxContent>" +
           content + "</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r>";
}

TEST(RunExtractionTest, TheRunsAroundATextBoxAndItsParagraphsComeOutInDocumentOrder)
{
    const std::string centred = "<w:pPr><w:jc w:val=\"center\"/></w:pPr>";
    const std::vector<RunRecord> runs =
        Runs(P(centred + R("Outer") + TextBox(P(R("Inside"))) + R("tail")) + P(R("Next")));
    EXPECT_THAT(PlacedRecords(runs),
                ElementsAre(Placed{"Outer", 0, 0, 0}, Placed{"###", 0, 0, 0}, Placed{"Inside", 0, 0, 0},
                            Placed{"###", 0, 0, 0}, Placed{"tail", 0, 0, 0}, Placed{"###", 0, 0, 0},
                            Placed{"Next", 0, 0, 0}, Placed{"###", 0, 0, 0}));
    // The paragraph's own pieces keep its centring; the box's paragraph has its own.
    EXPECT_EQ(runs[0].alignment, "center");
    EXPECT_EQ(runs[2].alignment, "NULL");
    EXPECT_EQ(runs[4].alignment, "center");

    // A paragraph holding only a text box is still a paragraph; in a cell the
    // same holds, inside the cell.
    const std::vector<RunRecord> boxOnly = Runs(P(TextBox(P(R("Box")))));
    EXPECT_THAT(RunTexts(boxOnly), ElementsAre("Box"));
    EXPECT_EQ(boxOnly.back().paragraphEnd, 1);
    const std::vector<RunRecord> inCell =
        Runs("<w:tbl><w:tr><w:tc>" + P(R("A") + TextBox(P(R("B"))) + R("C")) + "</w:tc></w:tr></w:tbl>");
    EXPECT_THAT(PlacedRecords(inCell),
                ElementsAre(Placed{"A", 1, 1, 1}, Placed{"###", 1, 1, 1}, Placed{"B", 1, 1, 1},
                            Placed{"###", 1, 1, 1}, Placed{"C", 1, 1, 1}, Placed{"###", 1, 1, 1}));

    // A box kept only in the older form (no first copy) is still shown; a
    // second copy whose end tag was lost is shown too rather than lose the
    // text after it.
    const std::string vmlOnly = "<w:r><w:pict><v:textbox><w:txbxContent>" + P(R("Old")) +
                                "</w:txbxContent></v:textbox></w:pict></w:r>";
    EXPECT_THAT(RunTexts(Runs(P(R("A") + vmlOnly + R("B")))), ElementsAre("A", "Old", "B"));
    std::string cutFallback = TextBox(P(R("Box")));
    cutFallback.erase(cutFallback.find("</mc:Fallback>"), 14);
    EXPECT_THAT(RunTexts(Runs(P(R("A") + cutFallback + R("B")))), ElementsAre("A", "Box", "Box", "B"));
}

TEST(RunExtractionTest, TheOuterCellTextAndTheRunsAroundATextBoxReachThePageInDocumentOrder)
{
    testing_support::RunningApplication app;
    const std::string inner = "<w:tbl><w:tr><w:tc>" + P(R("In")) + "</w:tc></w:tr></w:tbl>";
    EngineOnFile file(Document("<w:tbl><w:tr><w:tc>" + P(R("Before")) + inner + "</w:tc></w:tr></w:tbl>" +
                               P(R("Outer ") + TextBox(P(R("Boxed"))) + R(" tail"))));
    EXPECT_EQ(file.Page(), docxml_testing::kPageStart +
                               "<table border=1><tr><td><p>Before</p></td></tr><tr><td><p>In</p></td></tr>"
                               "</table><p>Outer </p><p>Boxed</p><p> tail</p></body> </html>");
}

TEST(RunExtractionTest, AParagraphThatLostItsEndTagHoldsNoOtherParagraphs)
{
    // Without a text box between them, a start tag followed by other
    // paragraphs is a paragraph cut short, even when a stray end tag later
    // closes it: it stays an empty paragraph and the others are the body's.
    for (const std::string& body : {"<w:p><w:r><w:t>lost</w:t></w:r>" + P(R("B")) + P(R("C")),
                                    "<w:p><w:r><w:t>lost</w:t></w:r>" + P(R("B")) + "</w:p>" + P(R("C"))}) {
        const std::vector<RunRecord> runs = Runs(body);
        EXPECT_THAT(PlacedRecords(runs), ElementsAre(Placed{"###", 0, 0, 0}, Placed{"B", 0, 0, 0},
                                                     Placed{"###", 0, 0, 0}, Placed{"C", 0, 0, 0},
                                                     Placed{"###", 0, 0, 0}))
            << body;
    }
}

TEST(RunExtractionTest, DamagedFilesGiveWhatIsStillWhole)
{
    const std::string whole = Document(P(R("A")) + P(R("B")) + P(R("C is cut")));
    static const char garbage[] = "\0\xFF<<w:\x01</w:t></w:<w:t>junk</w:t><w:tbl";
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        // Cut in the middle of the last paragraph.
        {whole.substr(0, whole.find("C is cut") + 4), {"A", "B"}},
        // Garbage between paragraphs, a text element outside any paragraph among it.
        {Document(P(R("A")) + std::string(garbage, sizeof garbage - 1) + P(R("B"))), {"A", "B"}},
        // No body at all.
        {"PK\x03\x04 not xml", {}},
    };
    for (const auto& [doc, texts] : cases) {
        testing_support::RunningApplication app;
        EngineOnFile file(doc);
        file.Extract();
        EXPECT_EQ(RunTexts(file.engine.m_runs), texts);
        file.engine.WriteHtmlPreview(file.PagePath());
        const std::string page = testing_support::ReadFileBytes(file.PagePath());
        EXPECT_TRUE(page.starts_with(docxml_testing::kPageStart) && page.ends_with("</body> </html>")) << page;
        for (const std::string& text : texts)
            EXPECT_NE(page.find(">" + text), std::string::npos) << text << " in " << page;
    }
}

TEST(RunExtractionTest, ReportsProgressPerParagraphAndTable)
{
    testing_support::RunningApplication app;
    EngineOnFile file(Document(P(R("A")) + "<w:tbl><w:tr><w:tc>" + P(R("T")) + "</w:tc></w:tr></w:tbl>" + P(R("B"))));
    file.engine.ScanMarkers();
    file.engine.PruneTableMarkers();
    ASSERT_EQ(file.engine.m_markers.size(), 6u);
    const std::size_t before = file.progress.Count();
    file.engine.ExtractRuns();
    const auto messages = file.progress.Messages();
    std::vector<testing_support::RecordedMessage> extraction(messages.begin() + static_cast<std::ptrdiff_t>(before),
                                                             messages.end());
    using M = testing_support::RecordedMessage;
    EXPECT_THAT(extraction, ElementsAre(M{WM_PROGRESS_SETRANGE, 0, 100}, M{WM_PROGRESS_SETPOS, 0, 0},
                                        M{WM_PROGRESS_SETPOS, 16, 0}, M{WM_PROGRESS_SETPOS, 33, 0},
                                        M{WM_PROGRESS_SETPOS, 50, 0}));
}

TEST(RunExtractionTest, StopKeepsTheRunsSoFarAndClosesTheCurrentParagraph)
{
    testing_support::RunningApplication app;
    EngineOnFile file(Document(P(R("A")) + P(R("B")) + P(R("C"))));
    file.engine.ScanMarkers();
    file.engine.PruneTableMarkers();
    // The stop comes while the second paragraph's progress is reported.
    file.progress.onMessage = [&](const testing_support::RecordedMessage& m, std::size_t) {
        if (m.message == WM_PROGRESS_SETPOS && m.wParam == 33)
            app.m_bRunning = 0;
    };
    file.engine.ExtractRuns();
    const std::vector<RunRecord>& runs = file.engine.m_runs;
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, "A");
    EXPECT_EQ(runs[1].paragraphEnd, 1);
    EXPECT_EQ(runs[2].paragraphEnd, 1);
}

TEST(RunExtractionTest, ReleaseBuffersEmptiesTheLists)
{
    testing_support::RunningApplication app;
    EngineOnFile file(Document(P(R("A"))));
    file.Extract();
    ASSERT_FALSE(file.engine.m_runs.empty());
    file.engine.ReleaseBuffers();
    EXPECT_THAT(file.engine.m_markers, IsEmpty());
    EXPECT_THAT(file.engine.m_runs, IsEmpty());
    EXPECT_THAT(file.engine.m_buffers, IsEmpty());
    // The engine can read again afterwards.
    file.engine.m_markers = {{"ParaStart", 0}, {"ParaEnd", 0}};
    file.engine.ExtractRuns();
    EXPECT_EQ(file.engine.m_runs.size(), 1u);
}

} // namespace
