#pragma once

#include "docxml/NamespaceCatalog.h"

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace docxml {

// The head of the template's main document: everything before its body,
// ending with the start tag of the root element. The rebuilt document reuses
// it unchanged, or with declarations added to the root's start tag for the
// prefixes that copied stretches use and the head lacks.
class DocumentHead {
public:
    using Bindings = std::map<std::string, std::string, std::less<>>;

    // False when the head does not end with its root's start tag (only white
    // space may follow it).
    bool Parse(std::string_view head);

    // The prefixes the root declares, with their (normalised) namespace names.
    const Bindings& Declared() const { return m_declared; }

    // The head with a declaration for each of added (prefix, namespace name),
    // in order; those the catalog calls ignorable are also named in the
    // root's markup-compatibility Ignorable list (extended when the root has
    // one), so every prefix the list names is declared. Unchanged when added
    // is empty.
    std::string Extended(const std::vector<std::pair<std::string, std::string>>& added,
                         const NamespaceCatalog& catalog) const;

private:
    std::string m_head;
    Bindings m_declared;
    std::size_t m_tagClose = 0;                           // position of the root start tag's '>'
    std::size_t m_ignorableEnd = std::string::npos; // end of an Ignorable value the root already has
};

} // namespace docxml
