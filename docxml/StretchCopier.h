#pragma once

#include "docxml/NamespaceCatalog.h"
#include "docxml/XmlSyntax.h"

#include <array>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace docxml {

class PageWriter;

// What the rebuilt document may refer to outside itself: the ids of the
// main document's relationships that the rebuilt package keeps, and whether
// it holds footnotes, endnotes and comments for references to point into.
struct DocumentReferences {
    std::set<std::string, std::less<>> relationshipIds;
    bool footnotes = false;
    bool endnotes = false;
    bool comments = false;
};

// The element a copied stretch starts with, and the text written after the
// stretch to close it.
struct StretchKind {
    std::string_view element;
    std::string_view closingText;
};
inline constexpr StretchKind kParagraphStretch{"w:p", " </w:p>"};
inline constexpr StretchKind kTableStretch{"w:tbl", "</w:tbl>"};

// Copies stretches of a damaged main document into the body of the rebuilt
// one so that the result is always well-formed XML, whatever the stretch
// holds. A stretch runs from a paragraph's or table's start tag to just
// before the end tag that the marker scan paired with it, which need not be
// its own (a table nested in a cell, a text box's inner paragraph), and the
// bytes between may be damaged. The copy therefore follows the elements that
// the stretch opens:
//
//  - at the end of the stretch every element still open is closed, innermost
//    first; the outermost gets the stretch's closing text when it is the
//    stretch's kind of element (so a plain paragraph or table is copied
//    byte for byte, followed by its closing text), any other its own end tag.
//    A table cell closed this way first gets an empty paragraph unless its
//    last child is one, since a cell must end with a paragraph;
//  - an end tag closes only what the copy opened: one that matches an outer
//    open element closes the inner ones first; one that matches nothing open
//    is dropped while an element is open (damage inside the piece) and ends
//    the copy when none is (the stretch has left its piece);
//  - outside any element (between body-level pieces) only paragraphs, tables,
//    white space, comments and processing instructions are copied: anything
//    else there ends the copy, as a run or text loose in the body would make
//    the document unreadable to word processors;
//  - markup that does not parse (a broken or cut-off tag, a comment with
//    "--", a document type declaration) is left out, and so is the tag of an
//    element in no namespace (a name damaged into one without a prefix);
//    their content stays. Text is repaired
//    (see xml::AppendClean); attributes that would repeat a name or make a
//    bad namespace declaration are left out of their tag;
//  - run content whose run's start tag was lost (text, a tab, a break, a
//    picture, run properties, ... loose in a paragraph or hyperlink) is put
//    into a run the copy opens, and closed before the next element that is
//    not run content: word processors hide such text or refuse the document;
//  - elements are opened no deeper than kMaxDepth below the body, so that
//    parsers with a nesting limit still read the document;
//  - with references set, nothing refers to what the package does not hold:
//    an attribute naming a relationship id the package lacks is left out
//    (a picture without its image, a hyperlink without its address), and so
//    is a header or footer reference to one, and a footnote, endnote or
//    comment reference when the package has no such part.
//
// Namespace prefixes: a prefix that the copy uses (in a name, or in the
// markup-compatibility attributes that list prefixes) and that neither the
// template's head nor an enclosing element of the stretch declares is
// recorded with its namespace name from the catalog; the head then declares
// it. Copy is run twice: first with no output to learn the prefixes, then,
// after Freeze, to write. Once frozen, markup that needs a prefix nobody
// declares is left out, so the output stays well-formed even if the document
// changed between the runs.
class StretchCopier {
public:
    using Bindings = std::map<std::string, std::string, std::less<>>;

    // Below the body (w:document and w:body are two more levels).
    static constexpr std::size_t kMaxDepth = 200;
    // A tag with more attributes is left out.
    static constexpr std::size_t kMaxAttributes = 1024;
    // In-stretch namespace declarations in force at once; more are left out.
    static constexpr std::size_t kMaxDeclarations = 256;

    StretchCopier(Bindings headBindings, const NamespaceCatalog& catalog);

    // Copies one stretch to out; with out null nothing is written. Returns
    // where the copy ended: the stretch's size, or where it left the
    // stretch's paragraphs and tables (what follows is not copied; its text
    // is for WriteLooseText).
    std::size_t Copy(std::string_view stretch, const StretchKind& kind, PageWriter* out);

    void Freeze() { m_frozen = true; }
    // What the copy may refer to; null (the default) copies every reference.
    // Set it before the first Copy, so that both runs leave out the same.
    void SetReferences(const DocumentReferences* references) { m_references = references; }
    // The prefixes the head must declare beyond its own, with their namespace
    // names, in the order of first use.
    const std::vector<std::pair<std::string, std::string>>& AddedBindings() const { return m_added; }

private:
    struct OpenElement {
        std::string_view name;
        std::size_t bindingMark; // m_scoped's size before the element's declarations
        std::string_view lastChild;
        bool added = false; // a run the copy opened around loose run content
    };
    // Skip leaves out markup that does not parse, Drop one tag that does.
    enum class Step { Next, Skip, Drop, Cut };
    enum class EndMark { Comment, CData, Instruction };

    Step StartTag(std::string_view s, std::size_t i);
    // Before the start tag in m_tag: closes what a lost or garbled end tag
    // left open, and begins a paragraph again for paragraph content where
    // paragraphs belong.
    void RepairLostEnds();
    Step EndTag(std::string_view s, std::size_t i);
    Step Text(std::string_view text);
    Step Special(std::string_view s, std::size_t i, std::size_t& length);
    // Position in s of the first end of a comment, CDATA section or
    // processing instruction at or after from; npos when there is none.
    std::size_t NextEnd(std::string_view s, std::size_t from, EndMark mark);
    bool ResolvesList(std::string_view value, bool qualifiedNames);
    const std::string* Resolve(std::string_view prefix);
    void CloseInnermost();
    void Pop();
    void Emit(std::string_view bytes);

    bool Dangles(std::string_view value) const;

    Bindings m_head;
    const NamespaceCatalog& m_catalog;
    const DocumentReferences* m_references = nullptr;
    std::vector<std::pair<std::string, std::string>> m_added;
    Bindings m_addedUris;
    bool m_frozen = false;

    // State of one Copy.
    PageWriter* m_out = nullptr;
    std::vector<OpenElement> m_open;
    std::vector<std::pair<std::string_view, std::string>> m_scoped; // in-stretch declarations in force ("": default)
    int m_brackets = 0;
    xml::Tag m_tag;
    std::unordered_set<std::string> m_keys; // expanded names of a tag's attributes
    struct EndSearch {
        bool done = false;
        std::size_t at = 0; // the end found, or npos
    };
    std::array<EndSearch, 3> m_ends{}; // per EndMark
    std::vector<bool> m_keep;
    std::string m_scratch;
};

} // namespace docxml
