/*
 * Answers two questions for a namespace prefix: which namespace name it has and whether readers
 * may skip what it marks. The document's root tag is checked first, then fixed tables of usual
 * prefixes and default ignorable extensions. ReadRoot clears all three members before filling
 * them, so the answers come only from the last document read. Before any ReadRoot call, Uri and
 * Ignorable use only the fixed tables.
 */
#include "docxml/NamespaceCatalog.h"

#include "docxml/XmlSyntax.h"

#include <algorithm>
#include <array>
#include <utility>

namespace docxml {

namespace {

// The prefixes that word processors write in main documents, with the
// namespace names they bind them to.
constexpr std::array<std::pair<std::string_view, std::string_view>, 44> kWellKnown{{
    {"w", "http://schemas.openxmlformats.org/wordprocessingml/2006/main"},
    {"r", "http://schemas.openxmlformats.org/officeDocument/2006/relationships"},
    {"m", "http://schemas.openxmlformats.org/officeDocument/2006/math"},
    {"mc", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
    {"ve", "http://schemas.openxmlformats.org/markup-compatibility/2006"},
    {"o", "urn:schemas-microsoft-com:office:office"},
    {"v", "urn:schemas-microsoft-com:vml"},
    {"w10", "urn:schemas-microsoft-com:office:word"},
    {"wp", "http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"},
    {"wne", "http://schemas.microsoft.com/office/word/2006/wordml"},
    {"a", "http://schemas.openxmlformats.org/drawingml/2006/main"},
    {"pic", "http://schemas.openxmlformats.org/drawingml/2006/picture"},
    {"c", "http://schemas.openxmlformats.org/drawingml/2006/chart"},
    {"dgm", "http://schemas.openxmlformats.org/drawingml/2006/diagram"},
    {"lc", "http://schemas.openxmlformats.org/drawingml/2006/lockedCanvas"},
    {"sl", "http://schemas.openxmlformats.org/schemaLibrary/2006/main"},
    {"w14", "http://schemas.microsoft.com/office/word/2010/wordml"},
    {"w15", "http://schemas.microsoft.com/office/word/2012/wordml"},
    {"w16", "http://schemas.microsoft.com/office/word/2018/wordml"},
    {"w16se", "http://schemas.microsoft.com/office/word/2015/wordml/symex"},
    {"w16cid", "http://schemas.microsoft.com/office/word/2016/wordml/cid"},
    {"w16cex", "http://schemas.microsoft.com/office/word/2018/wordml/cex"},
    {"w16sdtdh", "http://schemas.microsoft.com/office/word/2020/wordml/sdtdatahash"},
    {"w16sdtfl", "http://schemas.microsoft.com/office/word/2024/wordml/sdtformatlock"},
    {"w16du", "http://schemas.microsoft.com/office/word/2023/wordml/word16du"},
    {"wp14", "http://schemas.microsoft.com/office/word/2010/wordprocessingDrawing"},
    {"wps", "http://schemas.microsoft.com/office/word/2010/wordprocessingShape"},
    {"wpg", "http://schemas.microsoft.com/office/word/2010/wordprocessingGroup"},
    {"wpc", "http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas"},
    {"wpi", "http://schemas.microsoft.com/office/word/2010/wordprocessingInk"},
    {"a14", "http://schemas.microsoft.com/office/drawing/2010/main"},
    {"cx", "http://schemas.microsoft.com/office/drawing/2014/chartex"},
    {"cx1", "http://schemas.microsoft.com/office/drawing/2015/9/8/chartex"},
    {"cx2", "http://schemas.microsoft.com/office/drawing/2015/10/21/chartex"},
    {"cx3", "http://schemas.microsoft.com/office/drawing/2016/5/9/chartex"},
    {"cx4", "http://schemas.microsoft.com/office/drawing/2016/5/10/chartex"},
    {"cx5", "http://schemas.microsoft.com/office/drawing/2016/5/11/chartex"},
    {"cx6", "http://schemas.microsoft.com/office/drawing/2016/5/12/chartex"},
    {"cx7", "http://schemas.microsoft.com/office/drawing/2016/5/13/chartex"},
    {"cx8", "http://schemas.microsoft.com/office/drawing/2016/5/14/chartex"},
    {"aink", "http://schemas.microsoft.com/office/drawing/2016/ink"},
    {"am3d", "http://schemas.microsoft.com/office/drawing/2017/model3d"},
    {"oel", "http://schemas.microsoft.com/office/2019/extlst"},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance"},
}};

// The extensions that word processors mark ignorable on their main
// documents' root, so that older readers skip them.
constexpr std::array<std::string_view, 10> kIgnorableByDefault{
    "w14", "w15", "w16se", "w16cid", "w16", "w16cex", "w16sdtdh", "w16sdtfl", "w16du", "wp14"};

} // namespace

void NamespaceCatalog::ReadRoot(std::string_view documentStart)
{
    // Resetting first means a root that cannot be found or parsed leaves no bindings from an
    // earlier document.
    m_rootBindings.clear();
    m_rootIgnorable.clear();
    m_rootListsIgnorable = false;
    const std::size_t at = xml::FirstTagPosition(documentStart);
    if (at == std::string_view::npos)
        return;
    xml::Tag root;
    xml::ParseTag(documentStart, at, root); // a root cut short still has its first declarations
    // An end tag or a nameless tag gives no declarations, so the catalog keeps only the fixed
    // tables.
    if (root.name.empty() || root.kind == xml::Tag::Kind::End)
        return;

    std::string_view ignorable;
    bool hasIgnorable = false;
    for (const xml::Attribute& attribute : root.attributes) {
        if (xml::PrefixOf(attribute.name) != "xmlns")
            continue;
        const std::string_view prefix = xml::LocalOf(attribute.name);
        // The value is cleaned and normalised before the checks below, so comparisons against the
        // reserved namespace names see the same form that Uri later returns.
        std::string uri = xml::NormalizedValue(xml::CleanText(attribute.value, xml::TextContext::AttributeValue));
        // A name damaged beyond a URI did not survive.
        if (prefix == "xml" || prefix == "xmlns" || !xml::IsNamespaceName(uri) || uri == xml::kXmlNamespace ||
            uri == xml::kXmlnsNamespace)
            continue;
        // emplace keeps the first declaration when a damaged root declares one prefix twice.
        m_rootBindings.emplace(std::string(prefix), std::move(uri));
    }
    // This second pass runs after every binding is known, so an Ignorable attribute still counts
    // when its prefix is declared later in the same tag. If several attributes qualify, the last
    // one wins.
    for (const xml::Attribute& attribute : root.attributes) {
        const std::string_view prefix = xml::PrefixOf(attribute.name);
        const auto bound = m_rootBindings.find(prefix);
        if (xml::LocalOf(attribute.name) == "Ignorable" && bound != m_rootBindings.end() &&
            bound->second == xml::kMarkupCompatibilityNamespace) {
            ignorable = attribute.value;
            hasIgnorable = true;
        }
    }
    if (!hasIgnorable)
        return;
    // This is set even when the list is empty. Ignorable then answers false for every bound or
    // well-known prefix, because the root's own list replaces the defaults.
    m_rootListsIgnorable = true;
    const std::string list = xml::NormalizedValue(ignorable);
    std::size_t i = 0;
    // The list is split on single spaces. Empty pieces, such as those between doubled spaces, are
    // skipped by the end > i test. For example, "w14 w15" yields "w14" and then "w15".
    while (i < list.size()) {
        // When no further space is found, find returns npos and the min clamps it to the list's
        // end.
        const std::size_t end = std::min(list.find(' ', i), list.size());
        if (end > i)
            m_rootIgnorable.emplace(list.substr(i, end - i));
        i = end + 1;
    }
}

std::string NamespaceCatalog::Uri(std::string_view prefix) const
{
    // A binding from the root wins over the fixed table, even for a usual prefix such as "w".
    if (const auto bound = m_rootBindings.find(prefix); bound != m_rootBindings.end())
        return bound->second;
    const std::string_view known = WellKnownUri(prefix);
    return known.empty() ? StandInUri(prefix) : std::string(known);
}

bool NamespaceCatalog::Ignorable(std::string_view prefix) const
{
    // A prefix with neither a root binding nor a table entry is one that Uri names through
    // StandInUri, so it is always reported ignorable.
    if (m_rootBindings.find(prefix) == m_rootBindings.end() && WellKnownUri(prefix).empty())
        return true; // a stand-in: nothing can understand it
    if (m_rootListsIgnorable)
        return m_rootIgnorable.find(prefix) != m_rootIgnorable.end();
    return std::find(kIgnorableByDefault.begin(), kIgnorableByDefault.end(), prefix) != kIgnorableByDefault.end();
}

std::string_view NamespaceCatalog::WellKnownUri(std::string_view prefix)
{
    // The scan is linear and returns the first match. Two prefixes in the table share one
    // namespace name, so the lookup runs from prefix to name only.
    for (const auto& [known, uri] : kWellKnown) {
        if (known == prefix)
            return uri;
    }
    return {};
}

std::string NamespaceCatalog::StandInUri(std::string_view prefix)
{
    // The prefix passes through UriEscaped before it is appended, so any prefix characters still
    // produce one URI string.
    return "urn:x-undeclared-prefix:" + xml::UriEscaped(prefix);
}

} // namespace docxml
