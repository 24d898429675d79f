/*
 * Table-driven tests of the docxml package helpers. They cover how relationship targets resolve to
 * part names and back, which byte strings count as part names and which of them name the same
 * part, and how relationship and content-type files are read and written. The last test checks the
 * XML well-formedness test used on parts. Each test loops over an array of inputs paired with
 * expected results and streams the failing input. The tests share no state and can run in any
 * order.
 */
#include "docxml/PackageXml.h"
#include "docxml/XmlChecker.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace docxml;
using ::testing::ElementsAre;
using ::testing::Pair;

// Each row pairs a source part and a relationship target with the expected part name, or nullopt
// when the target must be refused. From source word/document.xml, ../customXml/item1.xml steps out
// of word to customXml/item1.xml. ../../outside.xml climbs past the package root and gives
// nullopt. An empty source stands for the package root.
TEST(PackageXmlTest, TargetsResolveInsideThePackageOrNotAtAll)
{
    const struct {
        const char* source;
        // A string_view lets a row carry an embedded NUL with an explicit length of 10, which a
        // plain C string would end at the NUL.
        std::string_view target;
        std::optional<std::string> part;
    } cases[] = {
        {"word/document.xml", "styles.xml", "word/styles.xml"},
        {"word/document.xml", "media/image1.png", "word/media/image1.png"},
        {"word/document.xml", "../customXml/item1.xml", "customXml/item1.xml"},
        {"word/document.xml", "/word/./theme/../theme/theme1.xml", "word/theme/theme1.xml"},
        {"", "word/document.xml", "word/document.xml"},
        {"", "/docProps/app.xml", "docProps/app.xml"},
        {"customXml/item1.xml", "itemProps1.xml", "customXml/itemProps1.xml"},
        {"word/document.xml", "media/image%201.png", "word/media/image%201.png"},
        // Nothing that leaves the package, names no part, or is a place elsewhere.
        {"word/document.xml", "../../outside.xml", std::nullopt},
        {"", "../outside.xml", std::nullopt},
        {"word/document.xml", "/../outside.xml", std::nullopt},
        {"word/document.xml", "file:///etc/passwd", std::nullopt},
        {"word/document.xml", "C:/Windows/win.ini", std::nullopt},
        {"word/document.xml", "//server/share/x.xml", std::nullopt},
        {"word/document.xml", "..\\..\\outside.xml", std::nullopt},
        {"word/document.xml", "media//image1.png", std::nullopt},
        {"word/document.xml", "media/", std::nullopt},
        {"word/document.xml", "..", std::nullopt},
        {"word/document.xml", "image.png?x=1", std::nullopt},
        {"word/document.xml", "image.png#frag", std::nullopt},
        {"word/document.xml", std::string_view("image\0.png", 10), std::nullopt},
        {"word/document.xml", "image\n.png", std::nullopt},
        {"word/document.xml", "", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ResolveTarget(c.source, c.target), c.part) << c.source << " -> " << c.target;

    // PercentDecoded returns a decoded name only when the name holds an escape. A name with none
    // gives nullopt, so "nothing to decode" is told apart from a result.
    EXPECT_EQ(PercentDecoded("word/media/image%201.png"), "word/media/image 1.png");
    EXPECT_EQ(PercentDecoded("word/media/image1.png"), std::nullopt);
    // These decode to a dot-dot segment, a slash, a backslash or a NUL, or hold no valid escape.
    // Each must give nullopt instead of a decoded name.
    for (const char* unsafe : {"word/%2e%2e/x", "word/a%2Fb", "word/a%5Cb", "word/a%00b", "word/%zz"})
        EXPECT_EQ(PercentDecoded(unsafe), std::nullopt) << unsafe;
}

// Segments must be non-empty and not end in a dot, so ".", "..", "word./" and "image1." fail. Code
// points must be valid UTF-8 and not controls, C1 controls, surrogates, non-characters or private
// use. Backslash, ?, #, [ and ] are refused. An escape must be complete and decode to UTF-8, and
// must not stand for an unreserved character, a slash or a backslash.
TEST(PackageXmlTest, OnlyNamesEveryReaderTakesForTheSamePartArePartNames)
{
    const struct {
        std::string_view name;
        bool valid;
    } cases[] = {
        {"word/document.xml", true},
        {"_rels/.rels", true},
        {"word/_rels/document.xml.rels", true},
        {"customXml/itemProps1.xml", true},
        {"word/media/image 1.png", true},   // escaped where it is named
        {"word/media/image%201.png", true}, // an escape of a character a URI cannot hold
        {"word/media/bild-\xC3\xA4\xE5\x9B\xBE.png", true},
        {"word/media/\xF0\x9F\x93\x88.emf", true},
        {"word/embeddings/Microsoft_Excel_Worksheet(1).xlsx", true},
        {"a", true},
        // What garbage over a local header leaves.
        {"word/_rels/document.xml\x01\xFF\x9C\x07\xFE", false},
        {std::string_view("word/document.xml\0x", 19), false},
        {"word/media/image\x1F.png", false},
        {"word/media/image\x7F.png", false},
        {"word/media/image\xC2\x85.png", false},       // a C1 control
        {"word/media/\xFF\xFE.png", false},             // not UTF-8
        {"word/media/\xC3.png", false},                  // a sequence cut short
        {"word/media/\xC0\xAF.png", false},             // overlong
        {"word/media/\xED\xA0\x80.png", false},         // a surrogate
        {"word/media/\xEF\xBF\xBE.png", false},         // a non-character
        {"word/media/\xEE\x80\x80.png", false},         // private use
        // Segments.
        {"", false},
        {"/word/document.xml", false},
        {"word//document.xml", false},
        {"word/", false},
        {"word/./document.xml", false},
        {"word/../document.xml", false},
        {"word/media/image1.", false},
        {"word./document.xml", false},
        {"..", false},
        // Characters that are delimiters or separators.
        {"word\\media\\image1.png", false},
        {"word/media/image1.png?x", false},
        {"word/media/image1.png#x", false},
        {"[trash]/0001.dat", false},
        {"[Content_Types].xml", false},
        // Escapes.
        {"word/media/image%2.png", false},
        {"word/media/image%zz.png", false},
        {"word/media/image%", false},
        {"word/a%2Fb.xml", false},
        {"word/a%5cb.xml", false},
        {"word/%41.xml", false},                         // an unreserved character escaped
        {"word/a%01b.xml", false},
        {"word/a%FFb.xml", false},                       // escapes that are not UTF-8
        {"word/a%C3%A4.xml", true},
        // Escapes beside characters a URI must escape: no single reading.
        {"word/media/image%201 copy.png", false},
        {"word/media/\xC3\xA4%20b.png", false},
        {"word/media/<x>%3C.png", false},
    };
    // PrintToString shows the non-printable bytes of a failing name in escaped form.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidPartName(c.name), c.valid) << ::testing::PrintToString(std::string(c.name));

    // PartNameUri escapes what a URI cannot hold: a space becomes %20 and the UTF-8 bytes of ä
    // become %C3%A4. A name already holding %20 comes back unchanged rather than escaped twice,
    // and parentheses are kept.
    EXPECT_EQ(PartNameUri("word/media/image 1.png"), "word/media/image%201.png");
    EXPECT_EQ(PartNameUri("word/media/image%201.png"), "word/media/image%201.png");
    EXPECT_EQ(PartNameUri("word/media/\xC3\xA4(1).png"), "word/media/%C3%A4(1).png");
}

// PartNameKey folds letter case, including non-ASCII letters such as the two sigma forms, and
// folds escaping. Spellings of one part then give equal keys. A removed space or another folder
// still gives a different key.
TEST(PackageXmlTest, NamesThatDifferOnlyInCaseOrEscapingNameOnePart)
{
    const struct {
        std::string_view a, b;
        bool same;
    } cases[] = {
        {"word/media/Image1.png", "word/media/image1.png", true},
        {"Word/Media/IMAGE1.PNG", "word/media/image1.png", true},
        {"word/media/a b.png", "word/media/a%20b.png", true},
        {"word/media/%c3%a9.png", "word/media/%C3%A9.png", true},
        {"word/media/\xC3\xA9t\xC3\xA9.png", "word/media/%C3%89T%C3%89.png", true},
        {"word/media/\xCF\x83.png", "word/media/\xCF\x82.png", true}, // medial and final sigma
        {"word/media/\xD0\x96.png", "word/media/\xD0\xB6.png", true}, // Cyrillic zhe
        {"word/media/image1.png", "word/media/image2.png", false},
        {"word/media/image 1.png", "word/media/image1.png", false},
        {"word/media/a.png", "word/a.png", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PartNameKey(c.a) == PartNameKey(c.b), c.same) << c.a << " " << c.b;
    // A relationship file or the content-type list under another name is no part.
    for (std::string_view name : {"_rels/.rels", "_rels/.RELS", "word/_Rels/Document.xml.rels", "[content_types].xml",
                                  "word/_rels/document.xml%2Erels"})
        EXPECT_TRUE(NamesPackageFile(name)) << name;
    // These contain "rels" only inside a file or folder name, not as the _rels/… .rels pattern, so
    // they name ordinary parts.
    for (std::string_view name : {"word/styles.xml", "word/rels.xml", "word/media/_rels.png"})
        EXPECT_FALSE(NamesPackageFile(name)) << name;
    // TargetOf works in the opposite direction to ResolveTarget. A part under the source's folder
    // gets a relative, escaped target, and a part outside it gets an absolute target with a
    // leading slash. From the root (empty source) the name is used as it is.
    EXPECT_EQ(TargetOf("word/document.xml", "word/media/a b.png"), "media/a%20b.png");
    EXPECT_EQ(TargetOf("word/document.xml", "customXml/item1.xml"), "/customXml/item1.xml");
    EXPECT_EQ(TargetOf("", "docProps/app.xml"), "docProps/app.xml");
}

TEST(PackageXmlTest, RelationshipFilesAndTheirSources)
{
    // A relationship file sits in a _rels folder beside its source, named after the source with
    // .rels appended. The root's own file is _rels/.rels.
    EXPECT_EQ(RelationshipsPartOf(""), "_rels/.rels");
    EXPECT_EQ(RelationshipsPartOf("word/document.xml"), "word/_rels/document.xml.rels");
    EXPECT_EQ(RelationshipsPartOf("customXml/item1.xml"), "customXml/_rels/item1.xml.rels");
    EXPECT_EQ(SourceOfRelationships("_rels/.rels"), "");
    EXPECT_EQ(SourceOfRelationships("word/_rels/document.xml.rels"), "word/document.xml");
    EXPECT_EQ(SourceOfRelationships("word/charts/_rels/chart1.xml.rels"), "word/charts/chart1.xml");
    // A .rels file outside a _rels folder has no source. word/_rels/.rels would have an empty
    // source file name, so it has none either.
    EXPECT_EQ(SourceOfRelationships("word/document.xml.rels"), std::nullopt);
    EXPECT_EQ(SourceOfRelationships("word/_rels/.rels"), std::nullopt);
    EXPECT_TRUE(IsPackageFile("[Content_Types].xml"));
    EXPECT_FALSE(IsPackageFile("word/styles.xml"));
    // Only the text after the last dot of the last segment counts. A dot in a folder name gives an
    // empty extension.
    EXPECT_EQ(ExtensionOf("_rels/.rels"), "rels");
    EXPECT_EQ(ExtensionOf("word.d/media"), "");
    // The extension is compared without regard to case.
    EXPECT_TRUE(IsXmlPart("customXml/ITEM1.XML"));
    EXPECT_FALSE(IsXmlPart("word/vbaProject.bin"));
}

// ReadRelationships keeps each relationship that is complete before any damage and unescapes
// attribute entities. It sets complete only when it reaches the closing Relationships root.
// WriteRelationships escapes again, so a read, write and read round trip keeps each target.
TEST(PackageXmlTest, RelationshipsAreReadAsFarAsTheFileHoldsAndWrittenEscaped)
{
    // The second relationship is external and its target holds an escaped ampersand.
    const std::string whole =
        R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
        "\r\n"
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="t/styles" Target="styles.xml"/>)"
        R"(<Relationship Id="rId2" Type="t/hyperlink" Target="https://example.org/?a=1&amp;b=2" TargetMode="External"/>)"
        R"(<Relationship Id="rId3" Type="t/image" Target="media/image1.png"/></Relationships>)";
    const RelationshipList list = ReadRelationships(whole);
    EXPECT_TRUE(list.complete);
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.items[1].target, "https://example.org/?a=1&b=2");
    EXPECT_TRUE(list.items[1].external);
    EXPECT_FALSE(list.items[2].external);

    // Cut inside the third: the two before it stand.
    const RelationshipList cut = ReadRelationships(whole.substr(0, whole.find("rId3") + 6));
    // The offset of 6 ends the text just past the Id attribute of rId3, leaving that element
    // unclosed.
    EXPECT_FALSE(cut.complete);
    EXPECT_EQ(cut.items.size(), 2u);
    EXPECT_EQ(ReadRelationships("garbage").items.size(), 0u);
    // A Relationship element under a Types root does not make a relationship file, so complete
    // stays false.
    EXPECT_FALSE(ReadRelationships(R"(<Types><Relationship Id="a" Type="t" Target="x"/></Types>)").complete);

    // The ampersand decoded on reading must come back as &amp; in the written target.
    const std::string written = WriteRelationships(list.items);
    EXPECT_NE(written.find(R"(Target="https://example.org/?a=1&amp;b=2" TargetMode="External")"), std::string::npos);
    const RelationshipList again = ReadRelationships(written);
    EXPECT_TRUE(again.complete);
    ASSERT_EQ(again.items.size(), 3u);
    EXPECT_EQ(again.items[1].target, list.items[1].target);
}

TEST(PackageXmlTest, ContentTypesKeepOnlyMediaTypesAndOneEntryPerName)
{
    // A media type is type/subtype with optional parameters, and a quoted parameter value may hold
    // an escaped quote.
    for (const char* good : {"image/png", "application/vnd.ms-word.document.macroEnabled.main+xml",
                             "text/plain; charset=utf-8", R"(a/b;x="q \" z")"})
        EXPECT_TRUE(IsMediaType(good)) << good;
    // Refused: a missing half, a trailing semicolon, a space inside a token, an unclosed quoted
    // value, and characters such as < outside the token set.
    for (const char* bad : {"", "image", "image/", "/png", "image/png;", "image/png x", "ima ge/png",
                            "a/b;x=\"open", "a/b<script>"})
        EXPECT_FALSE(IsMediaType(bad)) << bad;

    // Defaults are kept once per extension, compared without case, so the first png wins. Entries
    // with no valid media type, or with a slash in the extension, are dropped. An override needs a
    // leading slash. It is keyed by part name, so Header1.xml and header1.xml clash and the first
    // one is kept. An escaped name is found under its unescaped spelling.
    ContentTypes types;
    types.Read(R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
               R"(<Default Extension="png" ContentType="image/png"/><Default Extension="PNG" ContentType="image/x"/>)"
               R"(<Default Extension="bad" ContentType="not a type"/><Default Extension="a/b" ContentType="x/y"/>)"
               R"(<Override PartName="/word/Header1.xml" ContentType="application/h+xml"/>)"
               R"(<Override PartName="/word/header1.xml" ContentType="application/other+xml"/>)"
               R"(<Override PartName="/word/media/image%201.png" ContentType="image/png"/>)"
               R"(<Override PartName="word/no-slash.xml" ContentType="x/y"/></Types>)");
    // Only png survives: PNG repeats it, "bad" has no media type and "a/b" is no extension.
    EXPECT_THAT(types.Defaults(), ElementsAre(Pair("png", "image/png")));
    EXPECT_EQ(types.Default("Png"), "image/png");
    EXPECT_EQ(types.Override("word/header1.xml"), "application/h+xml");
    EXPECT_EQ(types.Override("word/media/image 1.png"), "image/png");
    EXPECT_EQ(types.Override("word/no-slash.xml"), std::nullopt);

    // Defaults are extension and type pairs. Overrides are part-name and type pairs; each gets a
    // leading slash and is escaped the way PartNameUri does it.
    const std::string written = WriteContentTypes(
        {{"png", "image/png"}}, {{"word/media/image 1.png", "image/png"}, {"word/media/a%20b.emf", "image/x-emf"}});
    EXPECT_NE(written.find(R"(<Override PartName="/word/media/image%201.png" ContentType="image/png"/>)"),
              std::string::npos);
    // A name that holds an escape is named as it is stored.
    EXPECT_NE(written.find(R"(<Override PartName="/word/media/a%20b.emf" ContentType="image/x-emf"/>)"),
              std::string::npos);
}

// Builds depth nested a elements, so depth 2 gives <a><a></a></a>. It probes the checker's nesting
// limit.
std::string Nested(int depth)
{
    std::string nested;
    for (int i = 0; i < depth; ++i)
        nested += "<a>";
    for (int i = 0; i < depth; ++i)
        nested += "</a>";
    return nested;
}

// Expected to fail: a cut-off document, mismatched or repeated roots, text before the root,
// undeclared entities, bad UTF-8, or ]]> in text. Duplicate attributes fail too, even under two
// prefixes bound to one namespace. So do unbound prefixes, empty or relative prefix namespaces, a
// DOCTYPE, and -- inside a comment. An xml processing instruction inside the root fails, as do <
// in an attribute, 300 levels of nesting (200 pass) and a malformed XML declaration. A UTF-16
// byte-order mark or a declared non-UTF-8 encoding passes, since such text is not judged.
TEST(XmlCheckerTest, TellsWellFormedPartsFromBrokenOnes)
{
    const std::string decl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    const std::string w = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
    const struct {
        std::string document;
        bool wellFormed;
    } cases[] = {
        {decl + "\r\n<w:hdr " + w + "><w:p><w:r><w:t>a &amp; b &#233;</w:t></w:r></w:p></w:hdr>", true},
        {"\xEF\xBB\xBF<root><!-- note --><?pi data?><![CDATA[<raw>]]></root>\n", true},
        {"<a xmlns=\"urn:x\"><b xmlns=\"\"/></a>", true},
        {"<a:b xmlns:a=\"urn:a\" a:x=\"1\" x=\"2\"/>", true},
        // Cut short, anywhere.
        {decl + "<w:hdr " + w + "><w:p><w:r><w:t>a</w:t></w:r></w:p>", false},
        {decl + "<w:hdr " + w + "><w:p><w:r><w:t>a</w:t></w:r></w", false},
        {decl, false},
        {"", false},
        {"<a><b></a></b>", false},
        {"<a/><b/>", false},
        {"text<a/>", false},
        {"<a>&bogus;</a>", false},
        {"<a>\xFF</a>", false},
        {"<a>]]></a>", false},
        {"<a x=\"1\" x=\"2\"/>", false},
        {"<a xmlns:p=\"urn:x\" xmlns:q=\"urn:x\" p:x=\"1\" q:x=\"2\"/>", false},
        {"<p:a/>", false},
        {"<a p:x=\"1\"/>", false},
        {"<a xmlns:p=\"\"/>", false},
        {"<a xmlns:p=\"relative\"/>", false},
        {"<a xml:space=\"keep\"/>", false},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false},
        {"<a><!-- a -- b --></a>", false},
        {"<a><?xml bad?></a>", false},
        {"<a b=\"<\"/>", false},
        {Nested(300), false},
        {Nested(200), true},
        {"<?xml version='1.0'?><a/>", true},
        {R"(<?xml version="1.0" encoding="UTF*-8"?><a/>)", false},
        {R"(<?xml version="1.0" encoding="no-such-encoding"?><a/>)", false},
        {R"(<?xml encoding="UTF-8" version="1.0"?><a/>)", false},
        {R"(<?xml version="1.0" standalone="maybe"?><a/>)", false},
        {R"(<?xml version="1.0"standalone="yes"?><a/>)", false},
        {"<?xml?><a/>", false},
        // Not UTF-8: not judged here.
        {std::string("\xFF\xFE<\0a\0/\0>\0", 10), true},
        {R"(<?xml version="1.0" encoding="windows-1252"?><a>)" "\xE9</a>", true},
    };
    // The failing document is streamed so the row can be found.
    for (const auto& c : cases)
        EXPECT_EQ(xml::IsWellFormedDocument(c.document), c.wellFormed) << c.document;
}

} // namespace
