#pragma once

#include "docxml/XmlSyntax.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace docxml::xml {

// Tells whether bytes are a namespace-well-formed XML document, as the
// parsers of word processors demand of every XML part of a package: one root
// element, tags that parse and match, text, comments, CDATA sections and
// processing instructions that XML allows where they stand, attributes named
// once, every prefix declared. No document type declaration is accepted (no
// part has one). A salvaged part cut short, or damaged inside, fails.
//
// The bytes are read as UTF-8. A part in another encoding (a UTF-16
// byte-order mark, or a declaration that names another encoding parsers
// know) cannot be judged byte by byte here: OtherEncoding() then says so.
// A declaration that does not parse, or names an encoding no parser knows,
// fails.
class DocumentChecker {
public:
    // Deeper nesting, or more declarations in force at once, is no part a
    // word processor writes and is taken as damage.
    static constexpr std::size_t kMaxDepth = 256;
    static constexpr std::size_t kMaxDeclarations = 256;

    bool Check(std::string_view document);
    // The last document checked is in an encoding other than UTF-8; what
    // Check said of it is what its bytes are as UTF-8.
    bool OtherEncoding() const { return m_otherEncoding; }

    // Called for each start or empty-element tag that passed, in document
    // order, with its depth (1 for the root) and the namespace name of its
    // element (empty for none). A check that fails stops calling it at the
    // fault, so what came before stays reported.
    std::function<void(std::size_t depth, const Tag& tag, std::string_view uri)> onElement;

private:
    bool Element(std::string_view s, std::size_t i);
    const std::string* Resolve(std::string_view prefix) const;

    Tag m_tag;
    std::vector<std::string_view> m_open;
    std::vector<std::size_t> m_marks; // m_scoped's size before each open element's declarations
    std::vector<std::pair<std::string_view, std::string>> m_scoped; // "" is the default namespace
    std::unordered_set<std::string> m_keys;
    bool m_rootSeen = false;
    bool m_otherEncoding = false;
};

// Whether a part is well-formed, or in an encoding not judged here.
inline bool IsWellFormedDocument(std::string_view document)
{
    DocumentChecker checker;
    return checker.Check(document) || checker.OtherEncoding();
}

} // namespace docxml::xml
