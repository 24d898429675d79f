#include "docxml/StretchCopier.h"

#include "docxml/PageWriter.h"

#include <algorithm>

namespace docxml {

namespace {

const std::string kXmlNamespaceName(xml::kXmlNamespace);

// A processing instruction's target: a name without colons that does not
// begin with "xml" in any case (reserved; parsers complain).
bool IsPiTarget(std::string_view target)
{
    if (!xml::IsNCName(target))
        return false;
    return !(target.size() >= 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
             (target[2] | 0x20) == 'l');
}

bool IsWordprocessing(std::string_view uri)
{
    return uri == "http://schemas.openxmlformats.org/wordprocessingml/2006/main" ||
           uri == "http://purl.oclc.org/ooxml/wordprocessingml/main";
}

// The namespace of the attributes that name a relationship by its id.
bool IsRelationships(std::string_view uri)
{
    return uri == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
           uri == "http://purl.oclc.org/ooxml/officeDocument/relationships";
}

// How far below a paragraph or run the elements of its properties go
// (w:pPr, w:sectPr, w:footnotePr, w:numFmt and one more for margin).
constexpr std::size_t kPropertiesDepth = 6;

// Elements that belong in a run (w:r) and nowhere else. Asked of every
// tag: equality tests (which compare lengths first) grouped by first letter.
bool IsRunContent(std::string_view local)
{
    if (local.empty())
        return false;
    const auto any = [local](std::initializer_list<std::string_view> names) {
        for (const std::string_view name : names)
            if (local == name)
                return true;
        return false;
    };
    switch (local[0]) {
    case 't': return local.size() == 1 || local == "tab";
    case 'r': return any({"rPr", "ruby"});
    case 'b': return local == "br";
    case 'c': return any({"cr", "commentReference", "continuationSeparator", "contentPart"});
    case 'd': return any({"delText", "delInstrText", "drawing", "dayShort", "dayLong"});
    case 'e': return any({"endnoteReference", "endnoteRef"});
    case 'f': return any({"fldChar", "footnoteReference", "footnoteRef"});
    case 'i': return local == "instrText";
    case 'p': return any({"ptab", "pict", "pgNum"});
    case 'n': return local == "noBreakHyphen";
    case 's': return any({"softHyphen", "sym", "separator"});
    case 'o': return local == "object";
    case 'a': return local == "annotationRef";
    case 'l': return local == "lastRenderedPageBreak";
    case 'm': return any({"monthShort", "monthLong"});
    case 'y': return any({"yearShort", "yearLong"});
    default: return false;
    }
}

// Elements whose children are runs rather than run content; asked of
// most tags and text, so decided by the letter after the prefix first.
bool HoldsRuns(std::string_view name)
{
    if (name.size() < 3 || name[0] != 'w' || name[1] != ':')
        return false;
    switch (name[2]) {
    case 'p': return name.size() == 3;
    case 'h': return name == "w:hyperlink";
    case 's': return name == "w:smartTag";
    case 'f': return name == "w:fldSimple";
    case 'i': return name == "w:ins";
    case 'd': return name == "w:del";
    case 'm': return name == "w:moveFrom" || name == "w:moveTo";
    default: return false;
    }
}

// name is "w:" followed by local. Asked of nearly every tag, so the length
// and the prefix are looked at before any comparison of the rest, in line.
template <std::size_t N>
[[gnu::always_inline]] inline bool IsW(std::string_view name, const char (&local)[N])
{
    return name.size() == N + 1 && name[0] == 'w' && name[1] == ':' &&
           std::char_traits<char>::compare(name.data() + 2, local, N - 1) == 0;
}

// Elements that hold paragraphs and tables, where a paragraph whose start
// tag damage lost is begun again for its content.
bool HoldsBlocks(std::string_view name)
{
    return IsW(name, "tc") || IsW(name, "txbxContent");
}

// What a paragraph holds: runs, run content, its properties, and the
// elements that hold runs.
bool IsParagraphContent(std::string_view name)
{
    return name == "w:r" || name == "w:pPr" || (name != "w:p" && HoldsRuns(name)) ||
           (xml::PrefixOf(name) == "w" && IsRunContent(xml::LocalOf(name)));
}

// Where a paragraph or table start looks no further for a paragraph left
// open (these hold paragraphs of their own), and where a run start looks no
// further for a run left open (these hold runs of their own).
bool HoldsParagraphs(std::string_view name)
{
    return HoldsBlocks(name) || name == "w:sdtContent" || name == "w:customXml";
}

bool HoldsOwnRuns(std::string_view name)
{
    return HoldsRuns(name) || HoldsParagraphs(name) || name == "w:rt" || name == "w:rubyBase";
}

// Elements that hold text and nothing else: any tag after their text ends them.
bool HoldsTextOnly(std::string_view name)
{
    if (name.size() == 3)
        return IsW(name, "t");
    return name.size() >= 9 && name.ends_with("Text") &&
           (IsW(name, "delText") || IsW(name, "instrText") || IsW(name, "delInstrText"));
}

// The tab or break that an empty element in no namespace stands for when
// its name is one of theirs behind two garbled bytes; empty when none.
std::string_view GarbledBreak(std::string_view name)
{
    if (name.size() < 4 || name.size() > 5 || name.find(':') != std::string_view::npos)
        return {};
    const std::string_view local = name.substr(2);
    return local == "tab" ? "w:tab" : local == "br" ? "w:br" : local == "cr" ? "w:cr" : std::string_view();
}

// How far up a start tag of a paragraph, table or run looks for one of its
// own kind left open by a lost end tag.
constexpr std::size_t kLostEndDepth = 8;

} // namespace

StretchCopier::StretchCopier(Bindings headBindings, const NamespaceCatalog& catalog)
    : m_head(std::move(headBindings)), m_catalog(catalog)
{
}

std::size_t StretchCopier::Copy(std::string_view s, const StretchKind& kind, PageWriter* out)
{
    m_out = out;
    m_open.clear();
    m_scoped.clear();
    m_brackets = 0;
    m_ends = {};

    std::size_t i = 0;
    // Where markup left out between body-level pieces began ("<Ipp><Ipr><Ipt>"
    // before text that ends the copy): the text after the copy is read from
    // there, so that the start tags of what the copy could not take are
    // seen with their text.
    std::size_t leftOutAtBody = std::string_view::npos;
    while (i < s.size()) {
        Step step;
        std::size_t length = 0;
        if (s[i] != '<') {
            length = std::min(s.find('<', i), s.size()) - i;
            step = Text(s.substr(i, length));
        } else if (i + 1 < s.size() && (s[i + 1] == '!' || s[i + 1] == '?')) {
            step = Special(s, i, length);
        } else if (i + 1 < s.size() && s[i + 1] == '/') {
            step = EndTag(s, i);
            length = m_tag.length;
        } else {
            step = StartTag(s, i);
            length = m_tag.length;
        }
        if (step == Step::Cut) {
            i = std::min(i, leftOutAtBody);
            break;
        }
        // (Blank text between left-out tags is no reason to forget them.)
        if (!m_open.empty() || (step == Step::Next && s[i] == '<'))
            leftOutAtBody = std::string_view::npos;
        else if (step == Step::Skip && leftOutAtBody == std::string_view::npos)
            leftOutAtBody = i;
        if (step == Step::Skip) {
            // Markup that does not parse: left out through its '>', or up to
            // the next '<' when that comes first (a tag cut short by damage).
            const std::size_t nextOpen = std::min(s.find('<', i + 1), s.size());
            const std::size_t nextClose = s.substr(0, nextOpen).find('>', i + 1);
            length = (nextClose != std::string_view::npos ? nextClose + 1 : nextOpen) - i;
        }
        i += length;
    }

    while (m_open.size() > 1)
        CloseInnermost();
    if (!m_open.empty()) {
        if (m_open.back().name == kind.element) {
            Emit(kind.closingText);
            Pop();
        } else {
            CloseInnermost();
        }
    }
    m_out = nullptr;
    return std::min(i, s.size());
}

StretchCopier::Step StretchCopier::Text(std::string_view text)
{
    if (m_open.empty()) {
        if (!xml::IsBlank(text))
            return Step::Cut;
        Emit(text);
        return Step::Next;
    }
    // Text loose in a run or a paragraph lost its w:t start tag (and its
    // run's) to damage: readers ignore it there, so it gets them back. Word
    // processors write '>' in text as "&gt;", so loose text with a bare '>'
    // is debris of damaged markup, and is left out instead of shown. (No
    // deeper than the limit: there the text stays as it is.)
    const std::string_view parent = m_open.back().name;
    const bool needsRun = parent != "w:r";
    if ((!needsRun || HoldsRuns(parent)) && m_open.size() + (needsRun ? 2 : 1) <= kMaxDepth && !xml::IsBlank(text)) {
        if (!m_out || text.find('>') != std::string_view::npos)
            return Step::Next;
        m_scratch = needsRun ? "<w:r><w:t xml:space=\"preserve\">" : "<w:t xml:space=\"preserve\">";
        int brackets = 0;
        xml::AppendClean(m_scratch, text, xml::TextContext::CharacterData, brackets);
        m_scratch += needsRun ? "</w:t></w:r>" : "</w:t>";
        Emit(m_scratch);
        m_open.back().lastChild = needsRun ? "w:r" : "w:t";
        return Step::Next;
    }
    if (!m_out)
        return Step::Next;
    if (!xml::IsClean(text, xml::TextContext::CharacterData, m_brackets)) {
        m_scratch.clear();
        xml::AppendClean(m_scratch, text, xml::TextContext::CharacterData, m_brackets);
        m_out->Write(m_scratch);
        return Step::Next;
    }
    m_out->Write(text);
    // The ']' that end the text count towards a "]]>" that later text could complete.
    std::size_t trailing = 0;
    while (trailing < 2 && trailing < text.size() && text[text.size() - 1 - trailing] == ']')
        ++trailing;
    m_brackets = trailing == text.size() ? std::min(2, m_brackets + static_cast<int>(trailing))
                                         : static_cast<int>(trailing);
    return Step::Next;
}

std::size_t StretchCopier::NextEnd(std::string_view s, std::size_t from, EndMark mark)
{
    // Copy asks with ever larger starts. An end found for an earlier start is
    // still the first one when it lies at or after this start, and when none
    // was found there is none later either: a stretch full of unfinished
    // comments is searched once, not once per comment.
    static constexpr std::string_view kEnds[] = {"-->", "]]>", "?>"};
    EndSearch& search = m_ends[static_cast<std::size_t>(mark)];
    if (!search.done || (search.at != std::string_view::npos && search.at < from)) {
        search.at = s.find(kEnds[static_cast<std::size_t>(mark)], from);
        search.done = true;
    }
    return search.at;
}

StretchCopier::Step StretchCopier::Special(std::string_view s, std::size_t i, std::size_t& length)
{
    const std::string_view rest = s.substr(i);
    std::size_t contentStart = 0;
    std::size_t end = std::string_view::npos;
    const auto endFrom = [&](std::size_t start, EndMark mark) {
        const std::size_t at = NextEnd(s, i + start, mark);
        return at == std::string_view::npos ? at : at - i;
    };
    if (rest.starts_with("<!--")) {
        contentStart = 4;
        end = endFrom(contentStart, EndMark::Comment);
        if (end == std::string_view::npos)
            return Step::Skip;
        const std::string_view content = rest.substr(contentStart, end - contentStart);
        if (!xml::IsCommentContent(content))
            return Step::Skip;
        length = end + 3;
    } else if (rest.starts_with("<![CDATA[")) {
        contentStart = 9;
        end = endFrom(contentStart, EndMark::CData);
        if (end == std::string_view::npos)
            return Step::Skip;
        // Character data: it belongs inside an element.
        if (m_open.empty())
            return Step::Cut;
        length = end + 3;
        const std::string_view content = rest.substr(contentStart, end - contentStart);
        if (!xml::IsClean(content, xml::TextContext::Verbatim)) {
            m_scratch = "<![CDATA[";
            int brackets = 0;
            xml::AppendClean(m_scratch, content, xml::TextContext::Verbatim, brackets);
            m_scratch += "]]>";
            Emit(m_scratch);
            return Step::Next;
        }
    } else if (rest.starts_with("<?")) {
        end = endFrom(2, EndMark::Instruction);
        if (end == std::string_view::npos)
            return Step::Skip;
        const std::size_t targetLength = xml::NameLength(rest, 2);
        const std::string_view target = rest.substr(2, targetLength);
        const std::size_t afterTarget = 2 + targetLength;
        if (!IsPiTarget(target) || (afterTarget != end && !xml::IsSpace(rest[afterTarget])) ||
            !xml::IsClean(rest.substr(afterTarget, end - afterTarget), xml::TextContext::Verbatim))
            return Step::Skip;
        length = end + 2;
    } else {
        return Step::Skip; // a document type declaration, or nothing XML knows
    }
    Emit(rest.substr(0, length));
    return Step::Next;
}

StretchCopier::Step StretchCopier::StartTag(std::string_view s, std::size_t i)
{
    if (!xml::ParseTag(s, i, m_tag) || m_tag.kind == xml::Tag::Kind::End)
        return Step::Skip;
    const bool start = m_tag.kind == xml::Tag::Kind::Start;
    // A tab or break whose prefix damage garbled into two other bytes
    // ("<Ipbr/>") is still one; its attributes went with the prefix.
    const std::string_view restored = start ? std::string_view() : GarbledBreak(m_tag.name);
    if (!restored.empty()) {
        m_tag.name = restored;
        m_tag.attributes.clear();
    }
    // Lost and garbled end tags: most tags need nothing repaired, which a
    // look at their name and the innermost element shows.
    {
        const std::string_view name = m_tag.name;
        const std::string_view inner = m_open.empty() ? std::string_view() : m_open.back().name;
        // A paragraph, run, table or paragraph properties (told apart by
        // length and prefix first), other than a run or the properties
        // beginning a paragraph.
        const bool repairable = name.size() >= 3 && name[0] == 'w' && name[1] == ':' &&
                                ((name.size() == 3 && (name[2] == 'p' || name[2] == 'r')) ||
                                 (name.size() == 5 && (name[2] == 't' || name[2] == 'p')));
        const bool usual = IsW(inner, "p") && (IsW(name, "r") || (IsW(name, "pPr") && m_open.back().lastChild.empty()));
        if (m_open.empty() || HoldsTextOnly(inner) || HoldsBlocks(inner) || (repairable && !usual))
            RepairLostEnds();
    }
    // (A name without a prefix is one that damage garbled: it is left out
    // below, wherever it stands.)
    if (m_open.empty() && !IsW(m_tag.name, "p") && !IsW(m_tag.name, "tbl") && !xml::PrefixOf(m_tag.name).empty())
        return Step::Cut;
    if (start && m_open.size() >= kMaxDepth)
        return Step::Skip;
    const bool runContent = xml::PrefixOf(m_tag.name) == "w" && IsRunContent(xml::LocalOf(m_tag.name));
    // Run content inside a paragraph's or run's properties (damage swallowed
    // the tags between them) closes the properties first. Run properties and
    // tab stops have places in properties of their own. Properties nest a
    // few levels at most, so only the innermost few elements are looked at.
    if (runContent && m_tag.name != "w:rPr" && m_tag.name != "w:tab") {
        std::size_t properties = m_open.size();
        const std::size_t lowest = m_open.size() > kPropertiesDepth ? m_open.size() - kPropertiesDepth : 0;
        for (std::size_t k = m_open.size(); k > lowest; --k) {
            const std::string_view name = m_open[k - 1].name;
            if (name == "w:r" || HoldsRuns(name)) {
                while (m_open.size() > properties)
                    CloseInnermost();
                break;
            }
            if (name == "w:pPr" || name == "w:rPr")
                properties = k - 1;
        }
    }
    // A run this copy opened ends at the first element that is not run
    // content, and at run properties, which begin a run.
    if (!m_open.empty() && m_open.back().added && (!runContent || m_tag.name == "w:rPr"))
        CloseInnermost();

    // Word processors write a few dozen attributes at most; a tag with
    // thousands is damage, and checking each against the others would cost
    // too much.
    const std::size_t count = m_tag.attributes.size();
    if (count > kMaxAttributes)
        return Step::Skip;
    const std::size_t mark = m_scoped.size();
    m_keep.assign(count, true);
    m_keys.clear();
    bool rewrite = false;
    const auto drop = [&](std::size_t j) {
        m_keep[j] = false;
        rewrite = true;
    };
    const auto repeated = [&](std::string key) {
        return !m_keys.insert(std::move(key)).second;
    };

    // Declarations first: they are in force for the tag's own names.
    for (std::size_t j = 0; j < count; ++j) {
        const xml::Attribute& attribute = m_tag.attributes[j];
        const bool defaultDeclaration = attribute.name == "xmlns";
        if (!defaultDeclaration && xml::PrefixOf(attribute.name) != "xmlns")
            continue;
        std::string uri = xml::NormalizedValue(xml::CleanText(attribute.value, xml::TextContext::AttributeValue));
        const std::string_view prefix = defaultDeclaration ? std::string_view() : xml::LocalOf(attribute.name);
        bool bad = !xml::IsSoundDeclaration(prefix, uri, defaultDeclaration);
        std::string key(1, '\2');
        key += prefix;
        // Declarations in force are looked through for every prefixed name,
        // so their number is bounded; one more is left out like a bad one.
        bad = bad || (prefix != "xml" && m_scoped.size() >= kMaxDeclarations);
        if (bad || repeated(std::move(key))) {
            drop(j);
            continue;
        }
        if (!xml::IsClean(attribute.value, xml::TextContext::AttributeValue))
            rewrite = true;
        if (prefix != "xml")
            m_scoped.emplace_back(prefix, std::move(uri)); // the default namespace under the empty prefix
    }

    // An element in no namespace is no part of a word-processing document
    // (a damaged name, most likely): readers reject it, so it is left out
    // like markup that does not parse, and its content stays.
    const std::string_view elementPrefix = xml::PrefixOf(m_tag.name);
    const std::string* elementUri = elementPrefix == "xmlns" ? nullptr : Resolve(elementPrefix);
    if (!elementUri || elementUri->empty()) {
        m_scoped.resize(mark);
        return Step::Skip;
    }
    const bool choice = *elementUri == xml::kMarkupCompatibilityNamespace && xml::LocalOf(m_tag.name) == "Choice";
    // The names of references are 15 to 17 characters long: the length rules
    // out nearly every element at once.
    const std::string_view elementLocal = m_tag.name.size() >= 15 ? xml::LocalOf(m_tag.name) : std::string_view();
    if (m_references && elementLocal.size() >= 15 && elementLocal.size() <= 17) {
        const bool dangles = (elementLocal == "footnoteReference" && !m_references->footnotes) ||
                             (elementLocal == "endnoteReference" && !m_references->endnotes) ||
                             (!m_references->comments && (elementLocal == "commentReference" ||
                                                          elementLocal == "commentRangeStart" ||
                                                          elementLocal == "commentRangeEnd"));
        if (dangles && IsWordprocessing(*elementUri)) {
            m_scoped.resize(mark);
            return Step::Drop;
        }
    }
    // A section's header or footer is nothing without its part.
    const auto sectionPart = [&] {
        return (elementLocal == "headerReference" || elementLocal == "footerReference") &&
               IsWordprocessing(*elementUri);
    };

    for (std::size_t j = 0; j < count; ++j) {
        const xml::Attribute& attribute = m_tag.attributes[j];
        const std::string_view prefix = xml::PrefixOf(attribute.name);
        if (attribute.name == "xmlns" || prefix == "xmlns")
            continue;
        const std::string_view local = xml::LocalOf(attribute.name);
        std::string key;
        bool listsPrefixes = false;
        bool listsNames = false;
        if (prefix.empty()) {
            key.assign(1, '\1');
            key += local;
            listsPrefixes = choice && local == "Requires";
        } else {
            const std::string* uri = Resolve(prefix);
            if (!uri) {
                drop(j);
                continue;
            }
            if (m_references && IsRelationships(*uri) && Dangles(attribute.value)) {
                if (sectionPart()) {
                    m_scoped.resize(mark);
                    return Step::Drop;
                }
                drop(j);
                continue;
            }
            key = *uri;
            key += '\1';
            key += local;
            if (*uri == xml::kMarkupCompatibilityNamespace) {
                listsPrefixes = local == "Ignorable" || local == "MustUnderstand";
                listsNames = local == "ProcessContent" || local == "PreserveElements" || local == "PreserveAttributes";
            }
        }
        // xml:space takes one of two values; parsers complain about others.
        const bool badSpace = attribute.name == "xml:space" && attribute.value != "preserve" &&
                              attribute.value != "default";
        if (badSpace || repeated(std::move(key)) ||
            ((listsPrefixes || listsNames) && !ResolvesList(attribute.value, listsNames))) {
            drop(j);
            continue;
        }
        if (!xml::IsClean(attribute.value, xml::TextContext::AttributeValue))
            rewrite = true;
    }

    // Run content loose in a paragraph (its run's start tag was lost) gets a
    // run of its own, unless the tag rebinds the prefix the run would use.
    if (runContent && !m_open.empty() && HoldsRuns(m_open.back().name) && IsWordprocessing(*elementUri) &&
        std::none_of(m_tag.attributes.begin(), m_tag.attributes.end(),
                     [](const xml::Attribute& a) { return a.name == "xmlns:w"; })) {
        if (m_open.size() + (start ? 2 : 1) > kMaxDepth) {
            m_scoped.resize(mark);
            return Step::Skip;
        }
        Emit("<w:r>");
        m_open.push_back(OpenElement{"w:r", mark, {}, true});
    }

    if (!rewrite && restored.empty()) {
        Emit(s.substr(i, m_tag.length));
    } else if (m_out) {
        m_scratch.clear();
        m_scratch.push_back('<');
        m_scratch.append(m_tag.name);
        for (std::size_t j = 0; j < count; ++j) {
            if (!m_keep[j])
                continue;
            const xml::Attribute& attribute = m_tag.attributes[j];
            m_scratch += ' ';
            m_scratch += attribute.name;
            m_scratch += '=';
            m_scratch += attribute.quote;
            int brackets = 0;
            xml::AppendClean(m_scratch, attribute.value, xml::TextContext::AttributeValue, brackets);
            m_scratch += attribute.quote;
        }
        m_scratch += start ? ">" : "/>";
        Emit(m_scratch);
    }

    if (start) {
        m_open.push_back(OpenElement{m_tag.name, mark, {}});
    } else {
        m_scoped.resize(mark);
        if (!m_open.empty())
            m_open.back().lastChild = m_tag.name;
    }
    return Step::Next;
}

void StretchCopier::RepairLostEnds()
{
    // A text element whose end tag damage lost or garbled ends at the next tag.
    if (!m_open.empty() && HoldsTextOnly(m_open.back().name))
        CloseInnermost();
    // The few elements whose lost end tags are repaired below, told apart
    // by their length first: nearly every tag is none of them.
    enum class Repaired { None, Paragraph, Table, Run, ParagraphProperties };
    Repaired repaired = Repaired::None;
    if (m_tag.name.size() == 3)
        repaired = IsW(m_tag.name, "p") ? Repaired::Paragraph : IsW(m_tag.name, "r") ? Repaired::Run : Repaired::None;
    else if (m_tag.name.size() == 5)
        repaired = IsW(m_tag.name, "tbl") ? Repaired::Table
                   : IsW(m_tag.name, "pPr") ? Repaired::ParagraphProperties
                                            : Repaired::None;
    const std::size_t lowest = m_open.size() > kLostEndDepth ? m_open.size() - kLostEndDepth : 0;
    if (repaired == Repaired::Paragraph || repaired == Repaired::Table || repaired == Repaired::Run) {
        // A paragraph, table or run begun inside one of its own kind (a
        // paragraph in a paragraph, a run in a run, a table in a paragraph)
        // follows one whose end tag was lost: that one is closed first. Text
        // boxes and cells hold paragraphs of their own, what holds runs runs
        // of its own, and either ends the search.
        const bool run = repaired == Repaired::Run;
        for (std::size_t k = m_open.size(); k > lowest; --k) {
            const std::string_view name = m_open[k - 1].name;
            if (run ? HoldsOwnRuns(name) : HoldsParagraphs(name))
                break;
            if (run ? IsW(name, "r") : IsW(name, "p")) {
                while (m_open.size() >= k)
                    CloseInnermost();
                break;
            }
        }
    } else if (repaired == Repaired::ParagraphProperties) {
        // Paragraph properties after what the paragraph holds begin the next
        // paragraph, whose start tag (and this one's end tag) damage lost.
        // (Looked for through runs and what holds runs only: the old
        // properties inside a tracked change are no such thing.)
        for (std::size_t k = m_open.size(); k > lowest; --k) {
            const OpenElement& open = m_open[k - 1];
            if (IsW(open.name, "p")) {
                if (!open.lastChild.empty() || k != m_open.size())
                    while (m_open.size() >= k)
                        CloseInnermost();
                break;
            }
            if (!IsW(open.name, "r") && !HoldsRuns(open.name))
                break;
        }
    }
    // Paragraph content where paragraphs belong (its paragraph's start tag
    // lost or garbled) gets a paragraph again.
    if ((m_open.empty() || HoldsBlocks(m_open.back().name)) && IsParagraphContent(m_tag.name) &&
        m_open.size() + 2 <= kMaxDepth && Resolve("w")) {
        Emit("<w:p>");
        m_open.push_back(OpenElement{"w:p", m_scoped.size(), {}});
    }
}

StretchCopier::Step StretchCopier::EndTag(std::string_view s, std::size_t i)
{
    if (!xml::ParseTag(s, i, m_tag) || m_tag.kind != xml::Tag::Kind::End)
        return Step::Skip;
    const auto match = std::find_if(m_open.rbegin(), m_open.rend(),
                                    [&](const OpenElement& open) { return open.name == m_tag.name; });
    if (match == m_open.rend()) {
        // An end tag whose prefix damage garbled into two other bytes
        // ("</Ipt>" for "</w:t>") ends the element it names.
        const std::string_view name = m_tag.name;
        if (name.size() > 2 && name.find(':') == std::string_view::npos) {
            const std::string_view local = name.substr(2);
            const auto garbled = std::find_if(m_open.rbegin(), m_open.rend(), [&](const OpenElement& open) {
                return open.name.size() == local.size() + 2 && open.name.starts_with("w:") &&
                       open.name.ends_with(local);
            });
            if (garbled != m_open.rend()) {
                const std::size_t index = static_cast<std::size_t>(m_open.rend() - garbled) - 1;
                while (m_open.size() > index)
                    CloseInnermost();
                return Step::Next;
            }
        }
        return m_open.empty() ? Step::Cut : Step::Skip;
    }
    const std::size_t index = static_cast<std::size_t>(m_open.rend() - match) - 1;
    while (m_open.size() > index + 1)
        CloseInnermost();
    Emit(s.substr(i, m_tag.length));
    Pop();
    return Step::Next;
}

bool StretchCopier::Dangles(std::string_view value) const
{
    if (!m_references)
        return false;
    const std::string id = xml::NormalizedValue(xml::CleanText(value, xml::TextContext::AttributeValue));
    return !id.empty() && !m_references->relationshipIds.contains(id);
}

bool StretchCopier::ResolvesList(std::string_view value, bool qualifiedNames)
{
    const std::string list = xml::NormalizedValue(xml::CleanText(value, xml::TextContext::AttributeValue));
    std::vector<std::string_view> prefixes;
    std::size_t k = 0;
    while (k < list.size()) {
        const std::size_t end = std::min(list.find(' ', k), list.size());
        const std::string_view item = std::string_view(list).substr(k, end - k);
        k = end + 1;
        if (item.empty())
            continue;
        std::string_view prefix = item;
        if (qualifiedNames) {
            // "prefix:name" or "prefix:*"
            const std::string_view local = xml::LocalOf(item);
            prefix = xml::PrefixOf(item);
            if (prefix.empty() || !(local == "*" || xml::IsNCName(local)))
                return false;
        }
        if (!xml::IsNCName(prefix) || prefix == "xmlns")
            return false;
        prefixes.push_back(prefix);
    }
    // Resolved only once the whole list is sound, so that a list left out
    // adds no declarations to the head.
    for (std::string_view prefix : prefixes) {
        if (!Resolve(prefix))
            return false;
    }
    return true;
}

const std::string* StretchCopier::Resolve(std::string_view prefix)
{
    if (prefix == "xml")
        return &kXmlNamespaceName;
    for (auto scoped = m_scoped.rbegin(); scoped != m_scoped.rend(); ++scoped) {
        if (scoped->first == prefix)
            return &scoped->second;
    }
    // The empty prefix stands for the default namespace, which only the
    // stretch itself declares.
    if (prefix.empty())
        return nullptr;
    if (const auto head = m_head.find(prefix); head != m_head.end())
        return &head->second;
    if (const auto added = m_addedUris.find(prefix); added != m_addedUris.end())
        return &added->second;
    if (m_frozen)
        return nullptr;
    std::string uri = m_catalog.Uri(prefix);
    m_added.emplace_back(prefix, uri);
    return &m_addedUris.emplace(std::string(prefix), std::move(uri)).first->second;
}

void StretchCopier::CloseInnermost()
{
    const OpenElement& open = m_open.back();
    if (HoldsBlocks(open.name) && open.lastChild != "w:p" && Resolve("w"))
        Emit("<w:p/>");
    if (m_out) {
        m_scratch = "</";
        m_scratch += open.name;
        m_scratch += '>';
        Emit(m_scratch);
    }
    Pop();
}

void StretchCopier::Pop()
{
    const std::string_view name = m_open.back().name;
    m_scoped.resize(m_open.back().bindingMark);
    m_open.pop_back();
    if (!m_open.empty())
        m_open.back().lastChild = name;
}

void StretchCopier::Emit(std::string_view bytes)
{
    m_brackets = 0;
    if (m_out)
        m_out->Write(bytes);
}

} // namespace docxml
