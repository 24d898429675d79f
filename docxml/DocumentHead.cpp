/*
 * Parses the start of a document up to its root element's start tag, and can then extend that tag.
 * Parse keeps a copy of the head, the prefixes the root binds, the position of the tag's closing
 * byte and, if the root has an Ignorable attribute in the markup-compatibility namespace, where
 * its value ends. Extended works only from that saved state, so Parse must run first. It splices
 * new declarations in before the root's '>' and appends ignorable prefixes to the Ignorable list,
 * either the existing one or a new attribute.
 */
#include "docxml/DocumentHead.h"

#include "docxml/XmlSyntax.h"

#include <algorithm>

namespace docxml {

bool DocumentHead::Parse(std::string_view head)
{
    m_head.assign(head);
    m_declared.clear();
    // Cleared before any early return, so a failed Parse leaves no Ignorable position from an
    // earlier head.
    m_ignorableEnd = std::string::npos;
    const std::size_t at = xml::FirstTagPosition(head);
    xml::Tag root;
    // The root is the head's first tag, and it must be a start tag, not an end or empty-element
    // tag.
    if (at == std::string_view::npos || !xml::ParseTag(head, at, root) || root.kind != xml::Tag::Kind::Start)
        return false;
    // For example, "<w:document ...>\r\n" passes, but "<w:document ...><w:body>" fails.
    for (std::size_t k = at + root.length; k < head.size(); ++k) {
        if (!xml::IsSpace(head[k]))
            return false;
    }
    m_tagClose = at + root.length - 1;
    // All declarations are collected before Ignorable is looked for, so the prefix resolves
    // whatever the attribute order.
    for (const xml::Attribute& attribute : root.attributes) {
        if (xml::PrefixOf(attribute.name) == "xmlns")
            m_declared.emplace(std::string(xml::LocalOf(attribute.name)),
                               xml::NormalizedValue(xml::CleanText(attribute.value, xml::TextContext::AttributeValue)));
    }
    for (const xml::Attribute& attribute : root.attributes) {
        const auto bound = m_declared.find(xml::PrefixOf(attribute.name));
        if (xml::LocalOf(attribute.name) == "Ignorable" && bound != m_declared.end() &&
            bound->second == xml::kMarkupCompatibilityNamespace)
            m_ignorableEnd = static_cast<std::size_t>(attribute.value.data() + attribute.value.size() - head.data());
    }
    return true;
}

std::string DocumentHead::Extended(const std::vector<std::pair<std::string, std::string>>& added,
                                   const NamespaceCatalog& catalog) const
{
    if (added.empty())
        return m_head;
    std::string declarations;
    std::string list;
    for (const auto& [prefix, uri] : added) {
        declarations += " xmlns:" + prefix + "=\"" + xml::EscapedValue(uri) + "\"";
        if (catalog.Ignorable(prefix)) {
            if (!list.empty())
                list += ' ';
            list += prefix;
        }
    }

    std::string head = m_head;
    if (!list.empty() && m_ignorableEnd == std::string::npos) {
        // The Ignorable attribute needs a prefix bound to the
        // markup-compatibility namespace: the head's, an added one, or "mc".
        std::string compatibility;
        const auto isCompatibility = [](const auto& binding) {
            return binding.second == xml::kMarkupCompatibilityNamespace;
        };
        for (const auto& binding : m_declared) {
            if (compatibility.empty() && isCompatibility(binding))
                compatibility = binding.first;
        }
        for (const auto& binding : added) {
            if (compatibility.empty() && isCompatibility(binding))
                compatibility = binding.first;
        }
        // No binding for the namespace exists, so a free name is picked: if "mc" and "mc1" are
        // taken, the loop settles on "mc2".
        if (compatibility.empty()) {
            compatibility = "mc";
            for (int n = 1; m_declared.count(compatibility) ||
                            std::find_if(added.begin(), added.end(), [&](const auto& binding) {
                                return binding.first == compatibility;
                            }) != added.end();
                 ++n)
                compatibility = "mc" + std::to_string(n);
            declarations += " xmlns:" + compatibility + "=\"" + std::string(xml::kMarkupCompatibilityNamespace) + "\"";
        }
        declarations += " " + compatibility + ":Ignorable=\"" + list + "\"";
    }
    head.insert(m_tagClose, declarations);
    // The existing list ends before the tag's '>', so it is extended last.
    if (!list.empty() && m_ignorableEnd != std::string::npos)
        head.insert(m_ignorableEnd, " " + list);
    return head;
}

} // namespace docxml
