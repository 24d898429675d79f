/*
 * Pulls text out of a stretch of damaged body without trusting its markup. GarbledPrefixes
 * records, for each two-byte prefix, which tag kinds were seen with it. TextElementContent finds
 * the character data of one text element. WriteLooseText scans the stretch with kRunRules and
 * rebuilds paragraphs and runs around every text it finds; garbled run and text tags count there
 * only for prefixes the record already holds as consistent.
 */
#include "docxml/TextElements.h"

#include "docxml/KeyValue.h"
#include "docxml/PageWriter.h"
#include "docxml/XmlSyntax.h"

#include <algorithm>
#include <string>

namespace docxml {

void GarbledPrefixes::Note(char first, char second, Tag tag)
{
    // The table is allocated on first use, one byte for each of the 2^16 pairs of prefix bytes, so
    // a document with no garbled tags costs nothing.
    if (m_tags.empty())
        m_tags.resize(std::size_t{1} << 16);
    // Kinds accumulate by OR, and Consistent needs all three bits.
    m_tags[Key(first, second)] |= tag;
}

bool TextElementContent(std::string_view bytes, std::size_t at, std::size_t& from, std::size_t& to)
{
    // The start tag: "<w:t", then attributes whose values may hold '>' or
    // '/' inside their quotes, then '>'. A '<' before it means the tag is
    // broken: its text, if any, is not known to be text.
    char quote = 0;
    // Skips the four bytes of "<w:t" or its garbled form. Example: for <w:t
    // xml:space="preserve">Hi</w:t> at 0, the loop stops at the '>' at 25, which gives from 26 and
    // to 28.
    std::size_t i = at + 4;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // This is tested before the quote state, so a '<' even inside a quoted value breaks the
        // tag.
        if (c == '<')
            return false;
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            break;
        }
    }
    // A '/' right before the '>' marks a self-closing "<w:t/>", which has no text.
    if (i >= bytes.size() || bytes[i - 1] == '/')
        return false;
    const std::size_t end = bytes.find('<', i + 1);
    if (end == std::string_view::npos)
        return false;
    from = i + 1;
    to = end;
    return true;
}

void WriteLooseText(std::string_view bytes, std::size_t limit, const GarbledPrefixes& garbled, PageWriter& out)
{
    limit = std::min(limit, bytes.size());
    if (limit == 0)
        return;
    bool paragraphOpen = false;
    bool runOpen = false;
    // Tabs and breaks met before any text of their paragraph: written before
    // the text that follows them, dropped when none does.
    std::string pending;
    std::string scratch;
    const auto writeBreak = [&](char c) { out.Write(c == kRunTab ? "<w:tab/>" : "<w:br/>"); };
    const auto closeRun = [&] {
        if (runOpen)
            out.Write("</w:r>");
        runOpen = false;
    };
    const auto closeParagraph = [&] {
        closeRun();
        if (paragraphOpen)
            out.Write("</w:p>");
        paragraphOpen = false;
        pending.clear();
    };
    TagScanner::ForEach(
        bytes, 0, 0, static_cast<std::int64_t>(limit) - 1, kRunRules, [&](std::int64_t offset, unsigned mask) {
            mask = ConsistentRunRules(mask, bytes, static_cast<std::size_t>(offset), garbled);
            // A run start closes the open run, so the next text is written in a new run.
            if (mask & kRunStartMask)
                closeRun();
            if (mask & kParagraphSplitMask)
                closeParagraph();
            // Breaks met inside an open run are written at once. Otherwise they wait in pending
            // for the paragraph's next text, and closeParagraph discards them.
            for (const auto& [rule, c] : kRunBreakRules) {
                if (!(mask & (1u << rule)))
                    continue;
                if (runOpen)
                    writeBreak(c);
                else
                    pending += c;
            }
            std::size_t from = 0;
            std::size_t to = 0;
            if (!(mask & kTextStartMask) ||
                !TextElementContent(bytes, static_cast<std::size_t>(offset), from, to))
                return true;
            const std::string_view text = UpToFirstNul(bytes.substr(from, to - from));
            if (text.empty())
                return true;
            // Paragraph and run are opened only when text arrives, so a stretch without text
            // writes nothing.
            if (!paragraphOpen)
                out.Write("<w:p>");
            if (!runOpen)
                out.Write("<w:r>");
            paragraphOpen = runOpen = true;
            for (const char c : pending)
                writeBreak(c);
            pending.clear();
            scratch = "<w:t xml:space=\"preserve\">";
            int brackets = 0;
            xml::AppendClean(scratch, text, xml::TextContext::CharacterData, brackets);
            scratch += "</w:t>";
            out.Write(scratch);
            return true;
        });
    // Closes whatever the last text left open.
    closeParagraph();
}

} // namespace docxml
