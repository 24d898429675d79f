#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace docxml {

// Where the rebuilt document's head finds a namespace name for a prefix that
// copied stretches use but the template's head does not declare: first the
// damaged document's own root element, as far as it survives; then the names
// that word processors bind their usual prefixes to; else a stand-in name
// that no reader understands, marked ignorable so that readers skip what uses
// it instead of rejecting the document.
class NamespaceCatalog {
public:
    // Reads the declarations and the ignorable list of the root start tag at
    // the start of a document (after an optional byte-order mark, the XML
    // declaration, comments and processing instructions). A tag cut short
    // still gives the declarations written before the cut.
    void ReadRoot(std::string_view documentStart);

    // The (normalised) namespace name for prefix.
    std::string Uri(std::string_view prefix) const;
    // Whether a reader may ignore what the prefix marks: as the surviving
    // root says when it carries an ignorable list, else as word processors
    // write it (their later-version extensions are ignorable).
    bool Ignorable(std::string_view prefix) const;

    // The well-known namespace name of prefix; empty when the prefix is not one.
    static std::string_view WellKnownUri(std::string_view prefix);
    // The stand-in name for a prefix that nothing declares.
    static std::string StandInUri(std::string_view prefix);

private:
    std::map<std::string, std::string, std::less<>> m_rootBindings;
    std::set<std::string, std::less<>> m_rootIgnorable;
    bool m_rootListsIgnorable = false;
};

} // namespace docxml
