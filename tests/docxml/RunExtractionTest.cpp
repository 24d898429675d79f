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

RunList Runs(std::string_view body)
{
    testing_support::RunningApplication app;
    EngineOnFile file(Document(body));
    file.Extract();
    return file.engine.m_runs;
}

RunView RunWithText(const RunList& runs, std::string_view text)
{
    for (const RunView run : runs) {
        if (!run.paragraphEnd && run.text == text)
            return run;
    }
    static const RunList none = [] {
        RunList list;
        list.Append(RunProps{}, "", RunRecord{});
        return list;
    }();
    ADD_FAILURE() << "no run " << text;
    return none[0];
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
    const RunList runs = Runs(body);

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
        const RunProps& run = RunWithText(runs, e.text).props;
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
    const RunList runs =
        Runs(P("<w:pPr><w:jc w:val=\"center\"/></w:pPr>" + R("one") + R("two")) + P("") + P(R("three")));
    ASSERT_EQ(runs.size(), 6u);
    const int paragraphEnds[] = {0, 0, 1, 1, 0, 1};
    for (std::size_t i = 0; i < runs.size(); ++i)
        EXPECT_EQ(runs[i].paragraphEnd, paragraphEnds[i]) << i;
    EXPECT_EQ(runs[0].props.alignment, "center");
    EXPECT_EQ(runs[4].props.alignment, "NULL");
    const RunView end = runs[2];
    const RunProps& props = end.props;
    for (const std::string_view field : {std::string_view(props.font), std::string_view(props.color),
                                         std::string_view(props.themeColor), std::string_view(props.themeShade),
                                         std::string_view(props.highlight), std::string_view(props.underlineStyle),
                                         std::string_view(props.language), end.text, std::string_view(props.alignment)})
        EXPECT_EQ(field, "###");
    EXPECT_EQ(props.size, 9999);
    EXPECT_EQ(props.italic + props.bold + props.underline, 0);
    EXPECT_EQ(end.inTable + props.listParagraph + end.row + end.column, 0);
}

TEST(RunExtractionTest, RunTextsAreTakenAsWritten)
{
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {R"(<w:r><w:t xml:space="preserve"> lead and trail </w:t></w:r>)", {" lead and trail "}},
        // The start tag is read as a tag: any attributes, either quote, a
        // '>' inside a value; the text is what lies between it and its end.
        {R"(<w:r><w:t xml:space='preserve'> apostrophes </w:t></w:r>)", {" apostrophes "}},
        {R"(<w:r><w:t xml:space="preserve" w14:id="1">another attribute</w:t></w:r>)", {"another attribute"}},
        {"<w:r><w:t\r\n  xml:space=\"preserve\">a line break in the tag</w:t></w:r>", {"a line break in the tag"}},
        {R"(<w:r><w:t w:x="a>b">a '>' in a value</w:t></w:r>)", {"a '>' in a value"}},
        {R("an XML manual: xml:space=\"preserve\" keeps white space"),
         {"an XML manual: xml:space=\"preserve\" keeps white space"}},
        {R("xml:space="), {"xml:space="}},
        {R(""), {}},
        {"<w:r><w:t/></w:r>", {}},
        {R("Fish &amp; Chips &lt;3&gt; &#233;"), {"Fish &amp; Chips &lt;3&gt; &#233;"}},
        {R("caf\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC"), {"caf\xC3\xA9 \xE2\x80\x93 \xE6\x97\xA5\xE6\x9C\xAC"}},
        {R("bad \xFF\xC3 bytes"), {"bad \xFF\xC3 bytes"}},
        {R(std::string("ab\0cd", 5)), {"ab"}},
        // Text elements give characters, a run's tabs and breaks their own
        // (kept with the run's text); deleted text and field codes none.
        {"<w:r><w:tab/><w:t>x</w:t><w:br/><w:delText>gone</w:delText><w:instrText>PAGE</w:instrText></w:r>",
         {"\tx\v"}},
        {"<w:r><w:t>host_name</w:t><w:tab/><w:tab/><w:t>remotehost</w:t></w:r>", {"host_name\t\t", "remotehost"}},
        {"<w:r><w:t>line one</w:t><w:br w:type=\"page\"/><w:t>two</w:t><w:cr/><w:t>three</w:t></w:r>",
         {"line one\v", "two\v", "three"}},
        {"<w:r><w:t>a</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t>b</w:t></w:r>", {"a", "\t", "b"}},
        // A text's end tag whose prefix damage garbled still ends it.
        {"<w:r><w:t>The quick </Ipt></Ipr><w:r><w:t>brown fox</Ipt>", {"The quick ", "brown fox"}},
        {R("one") + "<w:bookmarkStart w:id=\"0\"/>" + R("two"), {"one", "two"}},
    };
    for (const auto& [content, texts] : cases)
        EXPECT_EQ(RunTexts(Runs(P(content))), texts) << content;
}

TEST(RunExtractionTest, ListParagraphMarksOnlyItsOwnRuns)
{
    const std::string numbering = R"(<w:pPr><w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr></w:pPr>)";
    const RunList runs =
        Runs(P(numbering + R("item") + R("more")) + P(R("plain")) +
             "<w:tbl><w:tr><w:tc>" + P(numbering + R("cell item")) + "</w:tc></w:tr></w:tbl>");
    EXPECT_EQ(RunWithText(runs, "item").props.listParagraph, 1);
    EXPECT_EQ(RunWithText(runs, "more").props.listParagraph, 1);
    EXPECT_EQ(RunWithText(runs, "plain").props.listParagraph, 0);
    EXPECT_EQ(RunWithText(runs, "cell item").props.listParagraph, 0);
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

std::vector<Placed> PlacedRecords(const RunList& runs)
{
    std::vector<Placed> placed;
    for (const RunView run : runs)
        placed.push_back(Placed{run.paragraphEnd ? "###" : std::string(run.text), run.inTable, run.row, run.column});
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
    const RunList runs = Runs(table + P(R("after")));
    EXPECT_THAT(PlacedRecords(runs),
                ElementsAre(Placed{"A1", 1, 1, 1}, Placed{" bold", 1, 1, 1}, Placed{"###", 1, 1, 1},
                            Placed{"A1 second", 1, 1, 1}, Placed{"###", 1, 1, 1}, Placed{"A2", 1, 1, 2},
                            Placed{"###", 1, 1, 2}, Placed{"B1", 1, 2, 1}, Placed{"###", 1, 2, 1},
                            Placed{"###", 1, 2, 2}, Placed{"after", 0, 0, 0}, Placed{"###", 0, 0, 0}));
    EXPECT_EQ(RunWithText(runs, " bold").props.bold, 1);
}

TEST(RunExtractionTest, ATableNestedInACellStaysInItsCellWithTheOuterTablesLaterCellsAndRows)
{
    // The nested table's records carry inTable 2 and its own rows and
    // columns; the outer cell's own text before and after it, the outer
    // table's later cells and rows stay where they are.
    const std::string inner = "<w:tbl><w:tr><w:tc>" + P(R("In1")) + "</w:tc><w:tc>" + P(R("In2")) +
                              "</w:tc></w:tr><w:tr><w:tc>" + P(R("In3")) + "</w:tc></w:tr></w:tbl>";
    const std::string outer = "<w:tbl><w:tr><w:tc>" + P(R("Top")) + "</w:tc></w:tr><w:tr><w:tc>" + P(R("Left")) +
                              "</w:tc><w:tc>" + P(R("Before")) + inner + P(R("After")) + "</w:tc><w:tc>" +
                              P(R("Right")) + "</w:tc></w:tr><w:tr><w:tc>" + P(R("Bottom")) + "</w:tc></w:tr></w:tbl>";
    EXPECT_THAT(PlacedRecords(Runs(outer + P(R("Body")))),
                ElementsAre(Placed{"Top", 1, 1, 1}, Placed{"###", 1, 1, 1}, Placed{"Left", 1, 2, 1},
                            Placed{"###", 1, 2, 1}, Placed{"Before", 1, 2, 2}, Placed{"###", 1, 2, 2},
                            Placed{"In1", 2, 1, 1}, Placed{"###", 2, 1, 1}, Placed{"In2", 2, 1, 2},
                            Placed{"###", 2, 1, 2}, Placed{"In3", 2, 2, 1}, Placed{"###", 2, 2, 1},
                            Placed{"After", 1, 2, 2}, Placed{"###", 1, 2, 2}, Placed{"Right", 1, 2, 3},
                            Placed{"###", 1, 2, 3}, Placed{"Bottom", 1, 3, 1}, Placed{"###", 1, 3, 1},
                            Placed{"Body", 0, 0, 0}, Placed{"###", 0, 0, 0}));

    // A cell that begins with a nested table gets a record of its own first,
    // so that the page knows the cell; the self-closing paragraph after the
    // table (without attributes) holds nothing.
    EXPECT_THAT(PlacedRecords(Runs("<w:tbl><w:tr><w:tc>" + inner + "<w:p/></w:tc></w:tr></w:tbl>")),
                ElementsAre(Placed{"###", 1, 1, 1}, Placed{"In1", 2, 1, 1}, Placed{"###", 2, 1, 1},
                            Placed{"In2", 2, 1, 2}, Placed{"###", 2, 1, 2}, Placed{"In3", 2, 2, 1},
                            Placed{"###", 2, 2, 1}));
}

TEST(RunExtractionTest, AnEmptyCellKeepsItsPlace)
{
    // Word writes an empty cell's one paragraph self-closing, with or
    // without attributes.
    const std::string table = "<w:tbl><w:tr><w:tc>" + P(R("A")) + R"(</w:tc><w:tc><w:tcPr/><w:p w14:paraId="1"/>)" +
                              "</w:tc><w:tc>" + P(R("C")) + "</w:tc></w:tr><w:tr><w:tc><w:p/></w:tc><w:tc>" +
                              P(R("E")) + "</w:tc></w:tr></w:tbl>";
    EXPECT_THAT(PlacedRecords(Runs(table)),
                ElementsAre(Placed{"A", 1, 1, 1}, Placed{"###", 1, 1, 1}, Placed{"###", 1, 1, 2},
                            Placed{"C", 1, 1, 3}, Placed{"###", 1, 1, 3}, Placed{"###", 1, 2, 1},
                            Placed{"E", 1, 2, 2}, Placed{"###", 1, 2, 2}));
}

TEST(RunExtractionTest, ATableWhoseEndTagIsLostEndsAfterItsLastCompleteRowAndTheBodyGoesOn)
{
    const std::string rows = "<w:tbl><w:tr><w:tc>" + P(R("A")) + "</w:tc></w:tr><w:tr><w:tc>" + P(R("B")) +
                             "</w:tc><w:tc>" + P(R("C"));
    // The document cut inside the second row's second cell: the first row is
    // the table, B's cell a row of its own, C a paragraph of the body.
    EXPECT_THAT(PlacedRecords(Runs(rows)),
                ElementsAre(Placed{"A", 1, 1, 1}, Placed{"###", 1, 1, 1}, Placed{"B", 1, 2, 1},
                            Placed{"###", 1, 2, 1}, Placed{"C", 0, 0, 0}, Placed{"###", 0, 0, 0}));
    // Damage destroyed the table's end tag: the body after it, later tables
    // included, comes out whole.
    const std::string table = "<w:tbl><w:tr><w:tc>" + P(R("T")) + "</w:tc></w:tr></w:tbl>";
    EXPECT_THAT(PlacedRecords(Runs(table.substr(0, table.size() - 8) + "<w:p>????" + P(R("one")) + P(R("two")) + table +
                                   P(R("three")))),
                ElementsAre(Placed{"T", 1, 1, 1}, Placed{"###", 1, 1, 1}, Placed{"###", 0, 0, 0},
                            Placed{"one", 0, 0, 0}, Placed{"###", 0, 0, 0}, Placed{"two", 0, 0, 0},
                            Placed{"###", 0, 0, 0}, Placed{"T", 1, 1, 1}, Placed{"###", 1, 1, 1},
                            Placed{"three", 0, 0, 0}, Placed{"###", 0, 0, 0}));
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
    const RunList runs =
        Runs(P(centred + R("Outer") + TextBox(P(R("Inside"))) + R("tail")) + P(R("Next")));
    EXPECT_THAT(PlacedRecords(runs),
                ElementsAre(Placed{"Outer", 0, 0, 0}, Placed{"###", 0, 0, 0}, Placed{"Inside", 0, 0, 0},
                            Placed{"###", 0, 0, 0}, Placed{"tail", 0, 0, 0}, Placed{"###", 0, 0, 0},
                            Placed{"Next", 0, 0, 0}, Placed{"###", 0, 0, 0}));
    // The paragraph's own pieces keep its centring; the box's paragraph has its own.
    EXPECT_EQ(runs[0].props.alignment, "center");
    EXPECT_EQ(runs[2].props.alignment, "NULL");
    EXPECT_EQ(runs[4].props.alignment, "center");

    // A paragraph holding only a text box is still a paragraph; in a cell the
    // same holds, inside the cell.
    const RunList boxOnly = Runs(P(TextBox(P(R("Box")))));
    EXPECT_THAT(RunTexts(boxOnly), ElementsAre("Box"));
    EXPECT_EQ(boxOnly.back().paragraphEnd, 1);
    const RunList inCell =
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
                               "<table border=1><tr><td><p>Before</p><table border=1><tr><td><p>In</p></td>"
                               "</tr></table></td></tr></table><p>Outer </p><p>Boxed</p><p> tail</p></body> </html>");
}

TEST(RunExtractionTest, AParagraphThatLostItsEndTagKeepsItsRunsAndHoldsNoOtherParagraphs)
{
    // Without a text box between them, a start tag followed by other
    // paragraphs is a paragraph cut short, even when a stray end tag later
    // closes it: it keeps its runs up to the next paragraph, and the others
    // are the body's.
    for (const std::string& body : {"<w:p><w:r><w:t>lost</w:t></w:r>" + P(R("B")) + P(R("C")),
                                    "<w:p><w:r><w:t>lost</w:t></w:r>" + P(R("B")) + "</w:p>" + P(R("C"))}) {
        const RunList runs = Runs(body);
        EXPECT_THAT(PlacedRecords(runs), ElementsAre(Placed{"lost", 0, 0, 0}, Placed{"###", 0, 0, 0},
                                                     Placed{"B", 0, 0, 0}, Placed{"###", 0, 0, 0},
                                                     Placed{"C", 0, 0, 0}, Placed{"###", 0, 0, 0}))
            << body;
    }
}

TEST(RunExtractionTest, TextIsReadWhereverItsTextElementSurvivedAndDebrisStaysOut)
{
    struct Case {
        const char* what;
        std::string document;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        // One flipped bit copied onward: every later "<w:" reads "<Ip".
        {"a garbled root, body and paragraphs, text start tags intact",
         R"(<?xml version="1.0"?><Ipdocument><Ipbody><Ipp><Ipr><w:t>The quick </Ipt></Ipr><Ipr><Iprpr><Ipb/></Iprpr>)"
         R"(<w:t>brown</Ipt></Ipr></Ipp><Ipp><Ipr><w:t xml:space="preserve">fox </Ipt></Ipr></Ipp></Ipbody></Ipdocument>)",
         {"The quick ", "brown", "###", "fox ", "###"}},
        {"the garbling begins inside a paragraph", Document(P(R("A")) + "<w:p><w:r><w:t>B</Ipt></Ipr></Ipp><Ipp><Ipr>"
                                                            "<w:t>C</Ipt></Ipr></Ipp>"),
         {"A", "###", "B", "###", "C", "###"}},
        // As the real damage leaves it: text start tags garbled too, and
        // their text read where paragraph, run and text tags share the prefix.
        {"a garbled root, body, paragraphs, runs and texts",
         R"(<?xml version="1.0"?><Ipdocument><Ipbody><Ipp><Ipr><Ipt>The quick </Ipt></Ipr><Ipr><IprPr><Ipb/></IprPr>)"
         R"(<Ipt>brown</Ipt></Ipr></Ipp><Ipp><Ipr><Ipt xml:space="preserve">fox </Ipt></Ipr></Ipp></Ipbody></Ipdocument>)",
         {"The quick ", "brown", "###", "fox ", "###"}},
        {"texts garbled from inside a run on",
         Document(P(R("A")) + "<w:p><w:r><w:t>B</w:t><Iptab/><Ipt>C</Ipt></Ipr><Ipr><Ipt>D</Ipt></Ipr></Ipp><Ipp><Ipr>"
                              "<Ipt>E</Ipt></Ipr></Ipp>"),
         {"A", "###", "B\t", "C", "D", "###", "E", "###"}},
        // Placeholders where the salvage lost the history: the paragraphs
        // after them are read again.
        {"a long stretch of placeholders",
         Document(P(R("A")) + "<w:p><w:r><w:t>B" + std::string(4000, '?') + "<w:t>" + std::string(100, '?') +
                  "</w:t></w:r></w:p>" + P(R("C")) + P(R("D"))),
         {"A", "###", "B" + std::string(4000, '?'), std::string(100, '?'), "###", "C", "###", "D", "###"}},
        // What is not inside a text element stays out: tag names, attribute
        // values, text whose element's start tag was lost.
        {"debris between paragraphs",
         Document(P(R("A")) + R"(w:val="x">stray</w:t> text w:rsidR="00A1"><w:r w:rsidR="00)" + P(R("B"))),
         {"A", "###", "B", "###"}},
        {"no markers at all", "<w:t>only text elements</w:t><w:t>left</w:t>",
         {"only text elements", "left", "###"}},
    };
    for (const Case& c : cases) {
        testing_support::RunningApplication app;
        EngineOnFile file(c.document);
        file.Extract();
        std::vector<std::string> texts;
        for (const RunView run : file.engine.m_runs)
            texts.push_back(run.paragraphEnd ? "###" : std::string(run.text));
        EXPECT_EQ(texts, c.texts) << c.what;
    }
}

// Elements that only look like text elements whose prefix damage garbled
// keep their text out of the runs: foreign ones (their prefix keeps its
// colon), and two-byte prefixes not met on paragraph, run and text tags
// alike.
TEST(RunExtractionTest, TheTextOfElementsThatOnlyLookGarbledStaysOut)
{
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"an equation, a drawing's text and a foreign x:t",
         P(R("A") + R"(<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath><w:r><w:drawing><a:p><a:r><a:t>shape</a:t></a:r>)"
                    R"(</a:p></w:drawing></w:r><x:p><x:r><x:t>foreign</x:t></x:r></x:p>)") +
             P(R("B"))},
        {"names that end in 't' behind two other bytes",
         P(R("A") + "<ext>junk</ext><Cat>junk</Cat><Xyt>junk</Xyt>") + "<ext>loose</ext>" + P(R("B"))},
        {"a prefix on paragraph and text tags but no run tag", P(R("A")) + "<Xyp><Xyt>junk</Xyt></Xyp>" + P(R("B"))},
        {"a prefix on run and text tags but no paragraph tag", P(R("A") + "<Xyr><Xyt>junk</Xyt></Xyr>") + P(R("B"))},
        {"paragraph and run tags of one prefix, text tags of another",
         P(R("A")) + "<Ipp><Ipr><Xqt>junk</Xqt></Ipr></Ipp><Xqp>" + P(R("B"))},
    };
    for (const auto& c : cases) {
        const RunList runs = Runs(c.body);
        EXPECT_THAT(RunTexts(runs), ElementsAre("A", "B")) << c.what;
    }
}

TEST(RunExtractionTest, ATrackedFormattingChangeKeepsTheRunsOwnFormatting)
{
    const std::string change = R"(<w:b/><w:sz w:val="24"/><w:rPrChange w:id="1" w:author="A" w:date="2026-01-01T00:00:00Z">)"
                               R"(<w:rPr><w:i/><w:sz w:val="40"/><w:color w:val="FF0000"/></w:rPr></w:rPrChange>)";
    const std::string paragraphChange = R"(<w:pPr><w:jc w:val="center"/><w:pPrChange w:id="2"><w:pPr>)"
                                        R"(<w:jc w:val="right"/></w:pPr></w:pPrChange></w:pPr>)";
    const std::string formerlyCentred = R"(<w:pPr><w:pPrChange w:id="3"><w:pPr><w:jc w:val="center"/></w:pPr>)"
                                        R"(</w:pPrChange></w:pPr>)";
    const RunList runs = Runs(P(R("changed", change) + R("after")) + P(paragraphChange + R("centred")) +
                                             P(formerlyCentred + R("not centred")));
    const RunProps& changed = RunWithText(runs, "changed").props;
    EXPECT_EQ(changed.bold, 1);
    EXPECT_EQ(changed.italic, 0);
    EXPECT_EQ(changed.size, 12);
    EXPECT_EQ(changed.color, "NULL");
    EXPECT_EQ(RunWithText(runs, "after").props.bold, 0);
    EXPECT_EQ(RunWithText(runs, "centred").props.alignment, "center");
    EXPECT_EQ(RunWithText(runs, "not centred").props.alignment, "NULL");
}

TEST(RunExtractionTest, DamagedFilesGiveWhatIsStillWhole)
{
    const std::string whole = Document(P(R("A")) + P(R("B")) + P(R("C is cut")));
    static const char garbage[] = "\0\xFF<<w:\x01</w:t></w:<w:t>junk</w:t><w:tbl";
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        // Cut in the middle of the last paragraph.
        {whole.substr(0, whole.find("C is cut") + 4), {"A", "B"}},
        // Garbage between paragraphs, a text element outside any paragraph
        // among it: its start tag survived, so its text is kept.
        {Document(P(R("A")) + std::string(garbage, sizeof garbage - 1) + P(R("B"))), {"A", "junk", "B"}},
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
    const RunList& runs = file.engine.m_runs;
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
    const RunList first = file.engine.m_runs;
    file.engine.ReleaseBuffers();
    EXPECT_THAT(file.engine.m_markers, IsEmpty());
    EXPECT_THAT(file.engine.m_runs, IsEmpty());
    EXPECT_THAT(file.engine.m_buffers, IsEmpty());
    // The engine can read again afterwards.
    file.Extract();
    EXPECT_EQ(PlacedRecords(file.engine.m_runs), PlacedRecords(first));
}

} // namespace
