/*
 * Tests for StretchCopier, which copies a stretch of WordprocessingML and repairs damaged markup
 * on the way. The Copier fixture drives it as the rebuild does: a dry pass with no writer, then
 * Freeze, then a written pass into a PageWriter file whose bytes are read back. Most tests are
 * tables of Case rows, each holding a label, an input stretch and the exact expected copy, and a
 * fresh Copier is built for every row so no state carries over. Other tests cover the byte count a
 * dry pass hands on, namespace-name syntax, the depth limit, prefixes undeclared after freezing,
 * and dropping references the package lacks.
 */
#include "RebuildTesting.h"

#include "docxml/DocumentHead.h"
#include "docxml/PageWriter.h"
#include "docxml/StretchCopier.h"
#include "docxml/XmlSyntax.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <span>

namespace {

// Copies stretches the way the rebuild does (a dry run, then the written
// run) with the template's head, and returns what was written.
class Copier {
public:
    // EXPECT_TRUE rather than ASSERT_TRUE is used because gtest's ASSERT macros return from the
    // function, which a constructor cannot do. A failed head parse is therefore reported but still
    // goes on to build the copier.
    Copier()
    {
        // The head is local: only its Declared() result is passed on to the copier. m_catalog is
        // declared before m_copier, so it is built first and destroyed after the copier.
        docxml::DocumentHead head;
        EXPECT_TRUE(head.Parse(docxml_testing::TemplateHead()));
        // The optional lets the copier be built only once the template head has been parsed, in
        // place, with the declared bindings and the shared catalog.
        m_copier.emplace(head.Declared(), m_catalog);
    }

    // Each call makes both passes on this fixture's copier and overwrites the one out.xml in its
    // own temporary folder. The result is the written bytes, not the value Copy returns.
    std::string Copy(std::string_view stretch, const docxml::StretchKind& kind = docxml::kParagraphStretch)
    {
        // The dry pass has a null writer, so it writes nothing. Its return value is ignored here.
        m_copier->Copy(stretch, kind, nullptr);
        // Freeze comes between the passes, so the written pass runs in frozen mode. The test of
        // undeclared prefixes shows that a frozen copier leaves out markup the head does not
        // declare.
        m_copier->Freeze();
        docxml::PageWriter out;
        EXPECT_TRUE(out.Open(m_dir / "out.xml"));
        // The same stretch and kind as the dry pass, now written to the open page.
        m_copier->Copy(stretch, kind, &out);
        out.Close();
        return testing_support::ReadFileBytes(m_dir / "out.xml");
    }

    // Lets tests call Copy, Freeze, SetReferences or AddedBindings directly, for example a dry
    // pass alone to read its byte count.
    docxml::StretchCopier& Get() { return *m_copier; }

private:
    testing_support::TempDir m_dir;
    docxml::NamespaceCatalog m_catalog;
    std::optional<docxml::StretchCopier> m_copier;
};

// One table row: a label shown by SCOPED_TRACE, the stretch to copy, and the exact bytes expected
// from the written pass.
struct Case {
    const char* what;
    std::string stretch;
    std::string copy;
};

// Each stretch copied on its own (a table stretch where it starts with a table).
void ExpectCopies(std::span<const Case> cases)
{
    // A new Copier per case, so a binding or frozen state left by one case cannot change the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Copier copier;
        // Only the exact prefix "<w:tbl>" selects the table kind. A table start tag with
        // attributes, or leading blanks, is copied as a paragraph stretch.
        const bool table = c.stretch.starts_with("<w:tbl>");
        EXPECT_EQ(copier.Copy(c.stretch, table ? docxml::kTableStretch : docxml::kParagraphStretch), c.copy);
    }
}

TEST(StretchCopierTest, RepairsDamageInsideAStretchAndNeverClosesWhatItDidNotOpen)
{
    // A copied paragraph stretch ends with " </w:p>", a space and the end tag, because the copy
    // closes the paragraph it left open. A table stretch ends with "</w:tc></w:tr></w:tbl>" and no
    // space. Where the copy stops on a stray outer end tag with nothing open, as in the row with
    // "</w:txbxContent>", nothing is appended after "<w:p w:rsidR=\"1\"/>".
    const Case cases[] = {
        {"a sound paragraph is copied byte for byte", "<w:p>\r\n <w:r><w:t xml:space=\"preserve\">a </w:t></w:r>",
         "<w:p>\r\n <w:r><w:t xml:space=\"preserve\">a </w:t></w:r> </w:p>"},
        {"an end tag of an outer element closes the inner ones", "<w:p><w:r><w:t>a</w:r><w:r><w:t>b</w:t></w:r>",
         "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:t>b</w:t></w:r> </w:p>"},
        {"an end tag that matches nothing open is dropped inside the piece",
         "<w:p><w:r><w:t>a</w:t></w:rPr></w:r>", "<w:p><w:r><w:t>a</w:t></w:r> </w:p>"},
        {"an end tag that matches nothing open ends the copy outside the piece",
         "<w:p w:rsidR=\"1\"/></w:txbxContent><w:p><w:r><w:t>lost</w:t></w:r>", "<w:p w:rsidR=\"1\"/>"},
        {"a run loose between pieces is a paragraph's whose start tag was lost: it gets one again",
         "<w:p w:rsidR=\"1\"/> <w:r><w:t>loose</w:t></w:r>", "<w:p w:rsidR=\"1\"/> <w:p><w:r><w:t>loose</w:t></w:r> </w:p>"},
        {"text loose between pieces", "<w:p w:rsidR=\"1\"/>garbage\"><w:p>", "<w:p w:rsidR=\"1\"/>"},
        {"a tag cut off at the end of the stretch", "<w:p><w:r><w:t>a</w:t></w:r><w:r w:rsidR=\"00",
         "<w:p><w:r><w:t>a</w:t></w:r> </w:p>"},
        {"a tag broken by damage is left out up to the next tag",
         "<w:p><w:r w:rsidR=\"00<w:t>b</w:t></w:r>", "<w:p><w:r><w:t>b</w:t></w:r> </w:p>"},
        {"run content whose run start tag was lost gets a run, closed before the next element that is not run content",
         "<w:p><w:t>a</w:t><w:tab/><w:bookmarkStart w:id=\"1\" w:name=\"x\"/><w:r><w:t>b</w:t></w:r>",
         "<w:p><w:r><w:t>a</w:t><w:tab/></w:r><w:bookmarkStart w:id=\"1\" w:name=\"x\"/><w:r><w:t>b</w:t></w:r> </w:p>"},
        {"loose run properties begin a run of their own",
         "<w:p><w:t>a</w:t><w:rPr><w:b/></w:rPr><w:t>b</w:t></w:r><w:hyperlink w:anchor=\"x\"><w:t>c</w:t>",
         "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>b</w:t></w:r><w:hyperlink w:anchor=\"x\"><w:r><w:t>c</w:t></w:r></w:hyperlink> </w:p>"},
        {"text that damage put inside a paragraph's or run's properties closes them first",
         "<w:p><w:pPr><w:pStyle w:val=\"??\"><w:t>a</w:t></w:pStyle></w:pPr><w:r><w:rPr><w:sz w:val=\"?\"><w:t>b</w:t>",
         "<w:p><w:pPr><w:pStyle w:val=\"??\"></w:pStyle></w:pPr><w:r><w:t>a</w:t></w:r>"
         "<w:r><w:rPr><w:sz w:val=\"?\"></w:sz></w:rPr><w:t>b</w:t></w:r> </w:p>"},
        {"a tab stop is no run content",
         "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>a</w:t></w:r>",
         "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>a</w:t></w:r> </w:p>"},
        {"the tags of an element in no namespace are left out, its content stays",
         "<w:p><w:r><wzr><w:t>a</w:t></wzr></w:r><x xmlns=\"urn:example:x\">b</x>",
         "<w:p><w:r><w:t>a</w:t></w:r><x xmlns=\"urn:example:x\">b</x> </w:p>"},
        {"a tag with an unquoted value is left out through its '>'", "<w:p><w:r w:rsidR=00>b</w:r>",
         "<w:p><w:r><w:t xml:space=\"preserve\">b</w:t></w:r> </w:p>"},
        {"text whose w:t start tag was lost gets it back, in a run or loose in the paragraph",
         "<w:p><w:r><w:rPr><w:b/></w:rPr>a &amp; b</w:t></w:r>c<w:r>\r\n<w:t>d</w:t></w:r>",
         "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">a &amp; b</w:t></w:r>"
         "<w:r><w:t xml:space=\"preserve\">c</w:t></w:r><w:r>\r\n<w:t>d</w:t></w:r> </w:p>"},
        {"loose text with a bare '>' is debris of damaged markup",
         "<w:p>xml:space=\"pre\">a<w:r>\"/>b</w:r>", "<w:p><w:r></w:r> </w:p>"},
        {"text: stray '&', \"]]>\", control characters and bytes that are not UTF-8",
         "<w:p><w:r><w:t>a & b ]]> c\x01\x7f\xff\xc3\xa9 &bogus; &#0; &#x41; &amp;</w:t></w:r>",
         "<w:p><w:r><w:t>a &amp; b ]]&gt; c\x7f\xc3\xa9 &amp;bogus; &amp;#0; &#x41; &amp;</w:t></w:r> </w:p>"},
        {"\"]]>\" split by left-out markup", "<w:p><w:r><w:t>]]<1>></w:t></w:r>", "<w:p><w:r><w:t>]]&gt;</w:t></w:r> </w:p>"},
        {"attributes: a repeated name and a bad value",
         "<w:p w:rsidR=\"1\" w:rsidR=\"2\" w:val='a&b\x02'>", "<w:p w:rsidR=\"1\" w:val='a&amp;b'> </w:p>"},
        {"an xml:space that is neither \"preserve\" nor \"default\"", "<w:p><w:r><w:t xml:space=\"p=eserve\">a</w:t></w:r>",
         "<w:p><w:r><w:t>a</w:t></w:r> </w:p>"},
        {"a name repeated through two prefixes for one namespace",
         "<w:p xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" w:val=\"1\" x:val=\"2\">",
         "<w:p xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" w:val=\"1\"> </w:p>"},
        {"a declaration whose name is a URI once repaired",
         std::string("<w:p xmlns:x=\"urn:a\0b\">", 23), "<w:p xmlns:x=\"urn:ab\"> </w:p>"},
        {"declarations that namespaces forbid", "<w:p xmlns:e=\"\" xmlns:xml=\"urn:x\" xmlns:xmlns=\"urn:y\">",
         "<w:p> </w:p>"},
        {"comments, processing instructions and CDATA that parse are kept; others are left out",
         "<w:p><!-- ok --><?pi data?><w:r><w:t><![CDATA[<x>]]></w:t><!-- a -- b --><?xml version=\"1.0\"?><?xmlpi?><!DOCTYPE x>",
         "<w:p><!-- ok --><?pi data?><w:r><w:t><![CDATA[<x>]]></w:t></w:r> </w:p>"},
        {"a cell closed by the copy gets the paragraph every cell ends with",
         "<w:tbl><w:tr><w:tc><w:tcPr/>", "<w:tbl><w:tr><w:tc><w:tcPr/><w:p/></w:tc></w:tr></w:tbl>"},
        {"a cell whose last child is a paragraph needs none", "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p>",
         "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"},
        {"a stretch whose start tag is broken keeps what it holds", "<w:p w:rsidR=\"1><w:r><w:t>a</w:t></w:r>",
         "<w:p><w:r><w:t>a</w:t></w:r> </w:p>"},
    };
    // Every row goes through both passes, and the file bytes must match the row exactly.
    ExpectCopies(cases);
}

// Lost and garbled end tags leave elements open where word processors do not
// accept them: the copy closes them where the next element shows them ended.
TEST(StretchCopierTest, ClosesWhatLostAndGarbledEndTagsLeaveOpenSoThatWordProcessorsReadTheText)
{
    // The "Ip" tags are garbled names: the rows expect the copier to read them as the w: element
    // with the same local name, or to close the matching open element, as the expected copies
    // show.
    const Case cases[] = {
        {"an end tag whose prefix damage garbled ends the element it names",
         "<w:p><w:r><w:t>The quick </Ipt></Ipr><w:r><w:t>fox</Ipt></Ipr>",
         "<w:p><w:r><w:t>The quick </w:t></w:r><w:r><w:t>fox</w:t></w:r> </w:p>"},
        {"a paragraph's garbled end, then runs whose paragraph start was garbled: a paragraph each",
         "<w:p><w:r><w:t>a</w:t></w:r></Ipp><Ipp><w:r><w:t>b</w:t></w:r></Ipp><Ipp><Ipr><w:t>c</Ipt>",
         "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p><w:p><w:r><w:t>c</w:t></w:r> </w:p>"},
        {"a text's end lost: the next tag ends it", "<w:p><w:r><w:t>a<w:t>b</w:t></w:r>",
         "<w:p><w:r><w:t>a</w:t><w:t>b</w:t></w:r> </w:p>"},
        {"a tab or break whose prefix was garbled is still one", "<w:p><w:r><w:t>a</w:t><Iptab/><Ipbr Iptype=\"page\"/><w:t>b</w:t></w:r>",
         "<w:p><w:r><w:t>a</w:t><w:tab/><w:br/><w:t>b</w:t></w:r> </w:p>"},
        {"a run begun inside a run whose end was lost", "<w:p><w:r><w:t>a</w:t><w:r><w:t>b</w:t></w:r>",
         "<w:p><w:r><w:t>a</w:t></w:r><w:r><w:t>b</w:t></w:r> </w:p>"},
        {"a paragraph begun inside a paragraph whose end was lost",
         "<w:p><w:r><w:t>a</w:t></w:r><w:p><w:r><w:t>b</w:t></w:r>",
         "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r> </w:p>"},
        {"paragraph properties after runs begin the next paragraph",
         "<w:p><w:r><w:t>a</w:t></w:r><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>b</w:t></w:r>",
         "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>b</w:t></w:r> </w:p>"},
        {"sound nesting is left alone: runs in ruby text, old properties in a tracked change, a text box's paragraphs",
         "<w:p><w:pPr><w:pPrChange w:id=\"1\"><w:pPr><w:jc w:val=\"left\"/></w:pPr></w:pPrChange></w:pPr>"
         "<w:r><w:ruby><w:rt><w:r><w:t>a</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>b</w:t></w:r></w:rubyBase></w:ruby></w:r>"
         "<w:r><w:pict><w:txbxContent><w:p><w:r><w:t>c</w:t></w:r></w:p></w:txbxContent></w:pict></w:r>",
         "<w:p><w:pPr><w:pPrChange w:id=\"1\"><w:pPr><w:jc w:val=\"left\"/></w:pPr></w:pPrChange></w:pPr>"
         "<w:r><w:ruby><w:rt><w:r><w:t>a</w:t></w:r></w:rt><w:rubyBase><w:r><w:t>b</w:t></w:r></w:rubyBase></w:ruby></w:r>"
         "<w:r><w:pict><w:txbxContent><w:p><w:r><w:t>c</w:t></w:r></w:p></w:txbxContent></w:pict></w:r> </w:p>"},
        {"runs loose in a cell get a paragraph", "<w:tbl><w:tr><w:tc><w:r><w:t>a</w:t></w:r></w:tc></w:tr>",
         "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>a</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"},
    };
    ExpectCopies(cases);
}

// Where text loose between pieces ends the copy, the loose-text writer reads
// on from there: from the first tag the copy left out just before it (a
// garbled paragraph's, run's and text's start tags), so that it sees the
// text with its start tag.
TEST(StretchCopierTest, TextThatEndsTheCopyIsHandedOnWithTheTagsLeftOutBeforeIt)
{
    // handedOn is the tail of the stretch the dry pass did not take, which the loose-text writer
    // is said to read from.
    const struct {
        const char* what;
        std::string stretch;
        std::string handedOn; // what follows the copy
    } cases[] = {
        {"garbled start tags before the text", "<w:p><w:r><w:t>a</w:t></w:r></w:p><Ipp><Ipr><Ipt>b</Ipt>",
         "<Ipp><Ipr><Ipt>b</Ipt>"},
        {"blank text among them", "<w:p/>\r\n<Ipp> <Ipr><Ipt>b</Ipt>", "<Ipp> <Ipr><Ipt>b</Ipt>"},
        {"nothing left out before the text", "<w:p w:rsidR=\"1\"/>garbage\"><w:p>", "garbage\"><w:p>"},
        {"a left-out tag before a paragraph the copy takes",
         "<w:p/><Ipp><w:p><w:r><w:t>a</w:t></w:r></w:p>stray<Ipt>b", "stray<Ipt>b"},
        {"an end tag that ends the copy", "<w:p/><Ipp></w:txbxContent><w:p>", "<Ipp></w:txbxContent><w:p>"},
    };
    // Only a dry pass is made, through Get(), and its return value is the count of stretch bytes
    // consumed. For "<w:p w:rsidR=\"1\"/>garbage..." that count is 18, the length of the
    // self-closed paragraph, so substr(18) gives "garbage\"><w:p>". Where garbled tags come just
    // before the loose text, the count stops before them instead.
    for (const auto& c : cases) {
        Copier copier;
        const std::size_t copied = copier.Get().Copy(c.stretch, docxml::kParagraphStretch, nullptr);
        EXPECT_EQ(c.stretch.substr(copied), c.handedOn) << c.what;
    }
}

// The accepted names show that the check needs a scheme starting with a letter and allows "a:"
// with nothing after the colon, a bracketed IPv6 host and valid percent escapes. The rejected ones
// show that it refuses empty and relative names, spaces, non-ASCII bytes, an empty or non-digit
// port, a second '#', a bad "%zz" escape and '&' in the host.
TEST(XmlSyntaxTest, NamespaceNamesAreTheUrisThatParsersAccept)
{
    for (const char* good : {"http://schemas.openxmlformats.org/wordprocessingml/2006/main", "urn:x-y:z",
                             "http://h:80/a//b?q#f", "http://[::1]/x", "mailto:a@b", "a:", "http://a%41b/c"})
        EXPECT_TRUE(docxml::xml::IsNamespaceName(good)) << good;
    for (const char* bad : {"", "rel/path", "=ttp://x", "urn:a b", "urn:x:\xC3\xA9", "http://h:/x", "http://h:8x/",
                            "http://x/#a#b", "http://x/%zz", "http://a&b/", "1http://x"})
        EXPECT_FALSE(docxml::xml::IsNamespaceName(bad)) << bad;
}

// The stretch nests 300 w:ins elements inside a paragraph, which is deeper than the limit the copy
// may open.
TEST(StretchCopierTest, OpensNoDeeperThanTheLimit)
{
    std::string stretch = "<w:p>";
    for (int i = 0; i < 300; ++i)
        stretch += "<w:ins>";
    stretch += "<w:t>deep</w:t>";
    for (int i = 0; i < 300; ++i)
        stretch += "</w:ins>";
    Copier copier;
    const std::string copy = copier.Copy(stretch);
    // Counts the non-overlapping "<w:ins>" start tags in the copy. Stepping by at + 1 is enough
    // because the tag cannot overlap itself.
    std::size_t opened = 0;
    for (std::size_t at = copy.find("<w:ins>"); at != std::string::npos; at = copy.find("<w:ins>", at + 1))
        ++opened;
    // The paragraph takes one of the kMaxDepth levels, so kMaxDepth - 1 w:ins elements are opened.
    EXPECT_EQ(opened, docxml::StretchCopier::kMaxDepth - 1);
    // The text's own element would be one level too deep: its text stays in the deepest one.
    EXPECT_NE(copy.find("<w:ins>deep</w:ins>"), std::string::npos);
    // The extra end tags for w:ins elements that were never opened are dropped, and the copy still
    // ends by closing the last w:ins and then the paragraph.
    EXPECT_TRUE(copy.ends_with("</w:ins> </w:p>"));
}

// Freeze is called with no dry pass first, so the written pass below is the only pass.
TEST(StretchCopierTest, OnceFrozenLeavesOutMarkupWithAPrefixTheHeadDoesNotDeclare)
{
    Copier copier;
    copier.Get().Freeze();
    docxml::PageWriter out;
    testing_support::TempDir dir;
    ASSERT_TRUE(out.Open(dir / "out.xml"));
    // w14 and zz are not bound by the template head, as the expected output shows: the w14
    // attribute and the zz:odd tags are left out, while the w:t inside zz:odd and its text stay.
    copier.Get().Copy("<w:p w14:paraId=\"1\" w:rsidR=\"2\"><w:r><zz:odd><w:t>a</w:t></zz:odd></w:r>",
                      docxml::kParagraphStretch, &out);
    out.Close();
    EXPECT_EQ(testing_support::ReadFileBytes(dir / "out.xml"), "<w:p w:rsidR=\"2\"><w:r><w:t>a</w:t></w:r> </w:p>");
    // A frozen copier adds no new namespace bindings, even though it met unknown prefixes.
    EXPECT_TRUE(copier.Get().AddedBindings().empty());
}

TEST(StretchCopierTest, RefersToNothingThePackageDoesNotHold)
{
    // Binds the relationships namespace to the prefix rr. The third row uses it to show that an id
    // is dropped by its namespace, whatever the prefix.
    const std::string r = R"(xmlns:rr="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
    const Case cases[] = {
        {"ids the package keeps stay", R"(<w:p><w:hyperlink r:id="rIdKept"><w:r><w:t>a</w:t></w:r></w:hyperlink>)",
         R"(<w:p><w:hyperlink r:id="rIdKept"><w:r><w:t>a</w:t></w:r></w:hyperlink> </w:p>)"},
        {"a hyperlink or picture whose relationship went keeps its text and frame",
         R"(<w:p><w:hyperlink r:id="rIdGone" w:history="1"><w:r><w:t>a</w:t></w:r></w:hyperlink><a:blip r:embed="rIdGone"/>)",
         R"(<w:p><w:hyperlink w:history="1"><w:r><w:t>a</w:t></w:r></w:hyperlink><a:blip/> </w:p>)"},
        {"whatever prefix stands for the relationships",
         "<w:p " + r + R"(><w:hyperlink rr:id="rIdGone"><w:r><w:t>a</w:t></w:r></w:hyperlink>)",
         "<w:p " + r + R"(><w:hyperlink><w:r><w:t>a</w:t></w:r></w:hyperlink> </w:p>)"},
        {"a header or footer reference to a part that went goes whole, whatever its values hold",
         R"(<w:p><w:pPr><w:sectPr><w:headerReference w:type="a>b" r:id="rIdGone"/><w:footerReference )"
         R"(w:type="default" r:id="rIdKept"/></w:sectPr></w:pPr>)",
         R"(<w:p><w:pPr><w:sectPr><w:footerReference w:type="default" r:id="rIdKept"/></w:sectPr></w:pPr> </w:p>)"},
        {"notes and comments the package lacks", 
         R"(<w:p><w:commentRangeStart w:id="0"/><w:r><w:footnoteReference w:id="1"/><w:endnoteReference w:id="2"/>)"
         R"(<w:commentReference w:id="0"/><w:t>a</w:t></w:r><w:commentRangeEnd w:id="0"/>)",
         R"(<w:p><w:r><w:endnoteReference w:id="2"/><w:t>a</w:t></w:r> </w:p>)"},
        {"an empty id names nothing", R"(<w:p><a:hlinkClick r:id=""/>)", R"(<w:p><a:hlinkClick r:id=""/> </w:p>)"},
    };
    // The package holds only the relationship rIdKept and has endnotes. Footnotes and comments are
    // left at their defaults, which the expected copies show count as absent: their references and
    // comment ranges are dropped, while the endnote reference stays.
    docxml::DocumentReferences references;
    references.relationshipIds = {"rIdKept"};
    references.endnotes = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Copier copier;
        // references is declared before the loop, so it outlives every Copier that is given its
        // address.
        copier.Get().SetReferences(&references);
        // Copy uses the paragraph kind by default. The row with r:id="" keeps its empty id, so an
        // empty id is not treated as a missing relationship.
        EXPECT_EQ(copier.Copy(c.stretch), c.copy);
    }
}

} // namespace
