/*
 * Drives DocumentXml::WriteRepairedDocument through RebuildFolders. A damaged word/document.xml is
 * written, opened and scanned and pruned, or given hand-placed markers. It is then rebuilt over
 * the template folder's copy and read back. RebuiltBody extracts the body only when the head is
 * the template's own, and HeadOf extracts the head. Cases cover how paired paragraphs and tables
 * are copied and closed, text salvaged from garbled markup, declarations added to the head, parts
 * moved over the template's, and failure without a template body.
 */
#include "RebuildTesting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

using docxml_testing::Document;
using docxml_testing::RebuildFolders;
using docxml_testing::RebuiltBody;
using docxml_testing::TemplateHead;

// A marker placed by hand at the nth occurrence of a tag, with the scan's
// shift: for documents whose markers the scan of an older producer style
// would give (a start tag it does not recognise).
struct HandMarker {
    // A marker name in the form MarkerNamed accepts, such as "ParaStart" or "TableEnd".
    const char* name;
    const char* tag;
    // Zero-based: 0 takes the first match of the tag, and 1 takes the second.
    int occurrence = 0;
};

// The distance from a marker's offset to its tag is 12 for ParaEnd, 18 for TableStart and 25 for
// TableEnd. ParaStart, and any other name, gets 0, matching what PruneTest measures from scanned
// documents.
int ShiftOf(std::string_view name)
{
    return name == "ParaEnd" ? 12 : name == "TableStart" ? 18 : name == "TableEnd" ? 25 : 0;
}

std::vector<Marker> PlaceMarkers(const std::string& document, const std::vector<HandMarker>& hand)
{
    std::vector<Marker> markers;
    for (const HandMarker& marker : hand) {
        // Each further search starts one byte past the previous match, so occurrence 2 lands on
        // the third match.
        std::size_t at = document.find(marker.tag);
        for (int n = 0; n < marker.occurrence; ++n)
            at = document.find(marker.tag, at + 1);
        // The offset is the tag position minus the shift. For example, "</w:p>" at byte 100 gives
        // ParaEnd at 88.
        markers.push_back(docxml_testing::MarkerNamed(marker.name, static_cast<std::int32_t>(at) - ShiftOf(marker.name)));
    }
    return markers;
}

struct Case {
    const char* what;
    std::string body;
    std::string rebuilt; // the rebuilt body
    // A non-empty list replaces the scanned markers outright.
    std::vector<HandMarker> markers = {}; // empty: scanned and pruned
};

std::string Para(const char* rsid, const char* text)
{
    // Leaves the paragraph open, so callers can append "</w:p>" or leave it off to model a lost
    // end tag. The w:rsidR attribute is the start-tag form that the hand markers' "<w:p " search
    // also matches.
    return std::string(R"(<w:p w:rsidR=")") + rsid + R"("><w:r><w:t>)" + text + "</w:t></w:r>";
}

// What a text box looks like inside a run: the paragraph inside it is a
// paragraph of its own, nested in the outer one.
std::string TextBox(const std::string& inner)
{
    // The inner paragraph sits inside a run's text box, so its start and end lie between the outer
    // paragraph's start and end.
    return R"(<w:r><w:pict><v:shape><v:textbox><w:txbxContent>)" + inner +
           R"(</w:txbxContent></v:textbox></v:shape></w:pict></w:r>)";
}

TEST(WriteRepairedDocumentTest, CopiesEveryPairedParagraphAndTableSoThatTheDocumentStaysWellFormed)
{
    testing_support::RunningApplication app;
    const std::string cell = R"(<w:tc><w:p w:rsidR="5"><w:r><w:t>cell</w:t></w:r></w:p></w:tc>)";
    // Ends after its only row, without "</w:tbl>", so each case chooses whether the table's end
    // tag survives.
    const std::string table = "<w:tbl><w:tr>" + cell + "</w:tr>";
    // The outer table's first cell holds a paragraph and the inner table, closed by its own
    // "</w:tbl>". A second cell and the outer end tag follow.
    const std::string nested = R"(<w:tbl><w:tr><w:tc>)" + Para("1", "outer") + "</w:p>" + table + "</w:tbl>" +
                               "</w:tc><w:tc>" + Para("3", "later") + "</w:p></w:tc></w:tr></w:tbl>";

    // In the expected bodies, each paragraph is copied up to its end tag and closed with "
    // </w:p>", while tables keep their own end tags. Where a table's end is lost,
    // "</w:tr></w:tbl>" or "</w:tbl>" is written after the last complete piece.
    const Case cases[] = {
        {"an empty marker list", "", ""},
        {"paragraphs are copied up to their end tag, then \" </w:p>\"", Para("1", "one") + "</w:p>",
         Para("1", "one") + " </w:p>"},
        {"two paragraphs and a table between them, in file order; the section properties are left out",
         Para("1", "one") + "</w:p>" + table + "</w:tbl>" + Para("2", "two") + "</w:p>" +
             R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/></w:sectPr>)",
         Para("1", "one") + " </w:p>" + table + "</w:tbl>" + Para("2", "two") + " </w:p>"},
        {"a paragraph whose end tag is lost keeps its runs, up to the end of the document",
         Para("1", "kept") + "</w:p>" + Para("2", "cut"), Para("1", "kept") + " </w:p>" + Para("2", "cut") + " </w:p>"},
        {"a table whose end tag is lost ends after its last complete row", Para("1", "kept") + "</w:p>" + table,
         Para("1", "kept") + " </w:p>" + table + "</w:tbl>"},
        {"a table whose end tag and last row's end are lost ends after its last complete cell",
         "<w:tbl><w:tr>" + cell + "<w:tc>" + Para("6", "cut cell"),
         "<w:tbl><w:tr>" + cell + "</w:tr></w:tbl>" + Para("6", "cut cell") + " </w:p>"},
        {"a self-closing paragraph is the empty paragraph it is",
         R"(<w:p w:rsidR="1"/>)" + Para("2", "after") + "</w:p>",
         R"(<w:p w:rsidR="1"/>)" + Para("2", "after") + " </w:p>"},
        {"a paragraph start with no paragraph after it is an empty paragraph",
         R"(<w:p w:rsidR="1"/>)" + Para("2", "two") + "</w:p>" + R"(<w:p w:rsidR="3">)",
         R"(<w:p w:rsidR="1"/>)" + Para("2", "two") + " </w:p>" + R"(<w:p w:rsidR="3"> </w:p>)"},
        {"a table nested in a cell: the outer table ends at its own end tag, with its later cells",
         nested, nested.substr(0, nested.size() - 8) + "</w:tbl>"},
        {"a paragraph around a text box is copied whole, text box and all",
         Para("1", "outer") + TextBox(Para("2", "inside") + "</w:p>") + "<w:r><w:t>tail</w:t></w:r></w:p>" +
             Para("3", "next") + "</w:p>",
         Para("1", "outer") + TextBox(Para("2", "inside") + "</w:p>") + "<w:r><w:t>tail</w:t></w:r> </w:p>" +
             Para("3", "next") + " </w:p>"},
        {"a paragraph that lost its end tag holds no paragraphs, even when a stray end tag closes it",
         Para("1", "lost") + Para("2", "two") + "</w:p></w:p>" + Para("3", "three") + "</w:p>",
         Para("1", "lost") + " </w:p>" + Para("2", "two") + " </w:p>" + Para("3", "three") + " </w:p>"},
        {"a self-closing paragraph in a text box pairs with the outer end: the outer paragraph is copied up to "
         "it, its box closed with the paragraph a box ends with",
         Para("1", "outer") + TextBox(R"(<w:p w:rsidR="2"/>)") + "</w:p>",
         Para("1", "outer") + R"(<w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p/></w:txbxContent>)"
                              R"(</v:textbox></v:shape></w:pict></w:r> </w:p><w:p w:rsidR="2"/>)"},
        // The markers a scan that only knew "<w:p w:rsidR" gave.
        {"a self-closing paragraph pairs with the next paragraph's end when that one's start has no marker",
         R"(<w:p w:rsidR="1"/><w:p><w:r><w:t>next</w:t></w:r></w:p>)",
         R"(<w:p w:rsidR="1"/><w:p><w:r><w:t>next</w:t></w:r> </w:p>)",
         {{"ParaStart", "<w:p "}, {"ParaEnd", "</w:p>"}}},
        {"a text box whose inner paragraph has no marker: the stretch is closed around the inner end",
         Para("1", "outer") + TextBox("<w:p><w:r><w:t>inside</w:t></w:r></w:p>") + "</w:p>",
         Para("1", "outer") +
             "<w:r><w:pict><v:shape><v:textbox><w:txbxContent><w:p><w:r><w:t>inside</w:t></w:r></w:p>"
             "</w:txbxContent></v:textbox></v:shape></w:pict></w:r> </w:p>",
         {{"ParaStart", "<w:p "}, {"ParaEnd", "</w:p>"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh folders for each case, because a rebuild overwrites the template's document and
        // moves parts.
        RebuildFolders folders;
        const std::string document = Document(c.body);
        folders.WriteDamagedDocument(document);
        // Without hand markers the usual scan and prune run. Otherwise the document is only
        // opened, and the markers are set directly to model what an older scan gave.
        if (c.markers.empty()) {
            folders.ScanDamaged();
        } else {
            ASSERT_EQ(folders.engine.Open(folders.damaged / "word" / "document.xml"), 1);
            folders.engine.m_markers = PlaceMarkers(document, c.markers);
        }
        ASSERT_EQ(folders.Rebuild(), 1);
        EXPECT_EQ(RebuiltBody(folders.Rebuilt()), c.rebuilt);
        // A successful rebuild leaves the engine with no markers.
        EXPECT_TRUE(folders.engine.m_markers.empty());
    }
}

// Where markup is lost or garbled, the text of every text element whose start
// tag survived is written in paragraphs of plain runs; what damage left of
// the markup stays out.
TEST(WriteRepairedDocumentTest, KeepsTheTextOfEveryTextElementWhoseStartTagSurvived)
{
    testing_support::RunningApplication app;
    // The form salvaged text takes when no surviving paragraph holds it: a paragraph of its own
    // with one plain run whose text preserves spaces.
    const auto loose = [](std::string_view text) {
        return "<w:p><w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r></w:p>";
    };
    struct RawCase {
        const char* what;
        std::string document;
        std::string rebuilt;
    };
    // These documents skip Document, so the root and body themselves can be garbled. In the first
    // case the surviving "<w:tab/>" is kept in the run, and "&amp;" is copied as it stands.
    const RawCase cases[] = {
        {"root, body and paragraphs garbled",
         R"(<?xml version="1.0"?><Ipdocument><Ipbody><Ipp><Ipr><w:t>The quick </Ipt></Ipr><Iptab/><Ipr>)"
         R"(<w:t>brown</Ipt></Ipr></Ipp><Ipp><Ipr><w:t xml:space='preserve'>fox &amp; </Ipt></Ipr></Ipp></Ipbody>)",
         "<w:p><w:r><w:t xml:space=\"preserve\">The quick </w:t><w:tab/><w:t xml:space=\"preserve\">brown</w:t>"
         "</w:r></w:p>" + loose("fox &amp; ")},
        // As the real damage leaves it: the text start tags garbled too.
        {"texts garbled as well",
         R"(<?xml version="1.0"?><Ipdocument><Ipbody><Ipp><Ipr><Ipt>The quick </Ipt></Ipr><Ipr><IprPr><Ipb/></IprPr>)"
         R"(<Ipt>brown</Ipt></Ipr></Ipp><Ipp><Ipr><Ipt xml:space='preserve'>fox &amp; </Ipt></Ipr></Ipp></Ipbody>)",
         "<w:p><w:r><w:t xml:space=\"preserve\">The quick </w:t></w:r><w:r><w:t xml:space=\"preserve\">brown</w:t>"
         "</w:r></w:p>" + loose("fox &amp; ")},
        {"texts garbled from inside a paragraph on",
         Document(Para("1", "a") + "</w:p>" + Para("2", "b") + "</Ipr><Ipr><Ipt>c</Ipt></Ipr></Ipp><Ipp><Ipr><Ipt>d</Ipt>"
                  "</Ipr></Ipp>"),
         Para("1", "a") + " </w:p>" + Para("2", "b") + "<w:r><w:t xml:space=\"preserve\">c</w:t></w:r> </w:p>" +
             loose("d")},
        // Elements that only look garbled keep their text out.
        {"a prefix on text tags only",
         Document(Para("1", "a") + "</w:p><Xyt>junk</Xyt><ext>junk</ext>" + Para("2", "b") + "</w:p>"),
         Para("1", "a") + " </w:p>" + Para("2", "b") + " </w:p>"},
        {"a paragraph that damage ends early: the text after it",
         Document(Para("1", "a") + "</Ipp>stray text\"><w:r><w:t>b</w:t></w:r></w:p>"),
         Para("1", "a") + "</w:p>" + loose("b")},
        {"text between paragraphs, debris around it left out",
         Document(Para("1", "a") + "</w:p>" + R"(w:val="x">stray</w:t> <w:t>kept</w:t>)" + Para("2", "b") + "</w:p>"),
         Para("1", "a") + " </w:p>" + loose("kept") + Para("2", "b") + " </w:p>"},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.what);
        RebuildFolders folders;
        folders.WriteDamagedDocument(c.document);
        folders.ScanDamaged();
        ASSERT_EQ(folders.Rebuild(), 1);
        EXPECT_EQ(RebuiltBody(folders.Rebuilt()), c.rebuilt);
    }
}

// The damaged document's root as a word processor writes it, declaring more
// than the template's head does.
std::string RootWith(std::string_view declarations, std::string_view body)
{
    // The XML declaration is followed by CRLF before the root. The declarations go in verbatim,
    // and the document closes with the body and root end tags.
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") + "\r\n<w:document " +
           std::string(declarations) + "><w:body>" + std::string(body) + "</w:body></w:document>";
}

std::string HeadOf(const std::string& document)
{
    // Everything before "<w:body>"; when the tag is missing, find returns npos and the whole
    // document comes back.
    return document.substr(0, document.find("<w:body>"));
}

TEST(WriteRepairedDocumentTest, DeclaresInTheHeadThePrefixesThatCopiedStretchesUseAndTheHeadLacks)
{
    testing_support::RunningApplication app;
    const std::string w = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
    const std::string mc = R"(xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")";
    // Uses the w14 prefix on the paragraph's start tag, so the head must declare w14 unless the
    // stretch does.
    const std::string paraId = R"(<w:p w14:paraId="1A2B3C4D" w:rsidR="1"><w:r><w:t>x</w:t></w:r></w:p>)";
    // The prefix "wps" appears only in a Requires attribute value, yet the expected head declares
    // it.
    const std::string shape = R"(<w:p w:rsidR="1"><w:r><mc:AlternateContent><mc:Choice Requires="wps">)"
                              R"(<w:drawing/></mc:Choice><mc:Fallback><w:pict/></mc:Fallback>)"
                              R"(</mc:AlternateContent></w:r></w:p>)";
    const std::string head = TemplateHead();
    // Drops the head's final byte, which must be the root tag's '>', so expected heads can append
    // declarations and an Ignorable attribute before it.
    const std::string templateEnd = head.substr(0, head.size() - 1); // up to the root tag's '>'
    struct HeadCase {
        const char* what;
        std::string document;
        std::string head;
    };
    // Only prefixes that the copied stretches use are added. In the second case, w15 and mc are
    // declared by the damaged root but unused in the body, and they stay out.
    const HeadCase cases[] = {
        {"nothing to add: the template's head byte for byte", RootWith(w, Para("1", "x") + "</w:p>"), head},
        {"the name the damaged root gives a prefix, and its ignorable list",
         RootWith(w + R"( xmlns:w14="urn:example:w14" xmlns:w15="urn:example:w15" )" + mc +
                      R"( mc:Ignorable="w14 w15")",
                  paraId),
         templateEnd + R"( xmlns:w14="urn:example:w14" ve:Ignorable="w14">)"},
        {"a root cut short gives the declarations written before the cut",
         std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)") +
             R"(<w:document xmlns:w14="urn:example:w14" xmlns:mc="http://sch)" + paraId,
         templateEnd + R"( xmlns:w14="urn:example:w14" ve:Ignorable="w14">)"},
        {"a lost root: the well-known name, ignorable as word processors mark it", paraId,
         templateEnd + R"( xmlns:w14="http://schemas.microsoft.com/office/word/2010/wordml" ve:Ignorable="w14">)"},
        {"a prefix nobody declares gets a stand-in name that readers ignore",
         R"(<w:p w:rsidR="1"><w:r><zz:odd/><w:t>x</w:t></w:r></w:p>)",
         templateEnd + R"( xmlns:zz="urn:x-undeclared-prefix:zz" ve:Ignorable="zz">)"},
        {"the prefixes that markup-compatibility attributes name are declared too", RootWith(w + " " + mc, shape),
         templateEnd + R"( xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006")"
                       R"( xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">)"},
        {"a prefix the stretch declares itself needs nothing",
         R"(<w:p w:rsidR="1" xmlns:w14="urn:example:local" w14:paraId="1"><w:r><w:t>x</w:t></w:r></w:p>)", head},
    };
    for (const HeadCase& c : cases) {
        SCOPED_TRACE(c.what);
        RebuildFolders folders;
        folders.WriteDamagedDocument(c.document);
        folders.ScanDamaged();
        ASSERT_EQ(folders.Rebuild(), 1);
        EXPECT_EQ(HeadOf(folders.Rebuilt()), c.head);
    }
}

// Each listed part is written into the damaged folder with content naming it. Afterwards the
// template holds those bytes and the damaged copy is gone, so the parts were moved rather than
// copied.
TEST(WriteRepairedDocumentTest, MovesTheElevenPartsOverTheTemplatesReplacingFoldersWhole)
{
    testing_support::RunningApplication app;
    RebuildFolders folders;
    folders.WriteDamagedDocument(Document(Para("1", "x") + "</w:p>"));
    const char* moved[] = {"docProps/app.xml",   "docProps/custom.xml",   "word/settings.xml", "word/media/image1.png",
                           "word/fontTable.xml", "word/theme/theme1.xml", "word/numbering.xml", "word/webSettings.xml"};
    for (const char* part : moved)
        docxml_testing::WriteFile(folders.damaged / part, std::string("<damaged>") + part + "</damaged>");
    // Read before the rebuild, because the damaged folder has no styles.xml and the template's
    // version must survive unchanged.
    const std::string templateStyles = testing_support::ReadFileBytes(folders.templateFolder / "word" / "styles.xml");

    folders.ScanDamaged();
    ASSERT_EQ(folders.Rebuild(), 1);

    for (const char* part : moved) {
        EXPECT_EQ(testing_support::ReadFileBytes(folders.templateFolder / part),
                  std::string("<damaged>") + part + "</damaged>")
            << part;
        EXPECT_FALSE(std::filesystem::exists(folders.damaged / part)) << part;
    }
    // A part the damaged package lacks keeps the template's version.
    EXPECT_EQ(testing_support::ReadFileBytes(folders.templateFolder / "word" / "styles.xml"), templateStyles);
    // Folders are replaced, not merged: the template's core properties went with its docProps.
    EXPECT_FALSE(std::filesystem::exists(folders.templateFolder / "docProps" / "core.xml"));
}

TEST(WriteRepairedDocumentTest, APackageWithoutNumberingOrPicturesGivesATemplateWithoutThem)
{
    testing_support::RunningApplication app;
    RebuildFolders folders;
    // An empty body with no other damaged parts, so numbering and media exist only on the
    // template's side, if anywhere.
    folders.WriteDamagedDocument(Document(""));
    folders.ScanDamaged();
    ASSERT_EQ(folders.Rebuild(), 1);
    EXPECT_FALSE(std::filesystem::exists(folders.templateFolder / "word" / "numbering.xml"));
    EXPECT_FALSE(std::filesystem::exists(folders.templateFolder / "word" / "media"));
    // Theme is not removed, even though the damaged folder lacks it too.
    EXPECT_TRUE(std::filesystem::exists(folders.templateFolder / "word" / "theme" / "theme1.xml"));
}

TEST(WriteRepairedDocumentTest, FailsWithNothingChangedWhenTheTemplateDocumentIsMissingOrHasNoBody)
{
    testing_support::RunningApplication app;
    // Two templates are tried: no document at all, and one cut inside the "<w:body>" start tag, so
    // no body is found.
    for (const std::optional<std::string>& templateDocument :
         {std::optional<std::string>(), std::optional<std::string>(TemplateHead() + "<w:bod")}) {
        RebuildFolders folders;
        const auto templateDocumentPath = folders.templateFolder / "word" / "document.xml";
        if (templateDocument)
            testing_support::WriteFileBytes(templateDocumentPath, *templateDocument);
        else
            std::filesystem::remove(templateDocumentPath);
        folders.WriteDamagedDocument(Document(Para("1", "x") + "</w:p>"));
        // A damaged part that must stay where it is, showing that no move took place before the
        // failure.
        docxml_testing::WriteFile(folders.damaged / "word" / "styles.xml", "damaged styles");
        folders.ScanDamaged();
        // The pruned markers are saved so the test can show that a failed rebuild leaves them
        // untouched.
        const auto markers = docxml_testing::MarkersOf(folders.engine);

        EXPECT_EQ(folders.Rebuild(), 0);
        EXPECT_EQ(docxml_testing::MarkersOf(folders.engine), markers);
        EXPECT_TRUE(std::filesystem::exists(folders.damaged / "word" / "styles.xml"));
        // Neither case creates or deletes the template document, and the cut one keeps its bytes.
        EXPECT_EQ(std::filesystem::exists(templateDocumentPath), templateDocument.has_value());
        if (templateDocument) {
            EXPECT_EQ(testing_support::ReadFileBytes(templateDocumentPath), *templateDocument);
        }
    }
}

TEST(WriteRepairedDocumentTest, WithoutADamagedDocumentKeepsTheTemplatesAndStillMovesTheParts)
{
    testing_support::RunningApplication app;
    // No damaged document.xml is written and the engine is never opened; only a lone ParaStart at
    // offset 0 is pushed.
    RebuildFolders folders;
    const std::string templateDocument =
        testing_support::ReadFileBytes(folders.templateFolder / "word" / "document.xml");
    docxml_testing::WriteFile(folders.damaged / "word" / "styles.xml", "<damaged/>");
    folders.engine.m_markers.push_back(Marker{MarkerName::ParaStart, 0});

    EXPECT_EQ(folders.Rebuild(), 1);
    // The template's document comes out byte for byte as it was, while styles.xml is still moved
    // over and the marker list still cleared.
    EXPECT_EQ(folders.Rebuilt(), templateDocument);
    EXPECT_EQ(testing_support::ReadFileBytes(folders.templateFolder / "word" / "styles.xml"), "<damaged/>");
    EXPECT_TRUE(folders.engine.m_markers.empty());
}

} // namespace
