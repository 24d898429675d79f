#include "docxml/DocumentXml.h"

#include "docxml/PageWriter.h"
#include "docxml/TextElements.h"

using docxml::PageWriter;

namespace {

// A property the records carry but that says nothing a browser can draw: not
// found in the run's properties ("NULL", or "Default" for a font), never read
// (empty: before any property block), a paragraph end's "###", or a value that
// means "none" ("auto" colour, "none" highlight). Such a property gets no
// declaration, so the browser draws the text as the page's default.
bool Known(const std::string& value, std::string_view unset = {})
{
    return !value.empty() && value != "NULL" && value != "###" && value != unset;
}

// Sizes come from a run's own properties; 0 is unknown (the styles decide),
// 9999 a paragraph end.
bool KnownSize(int size)
{
    return size > 0 && size != 9999;
}

// Records of one cell of a table at level: its own (same row and column at
// that level) and those of the tables nested in it (deeper).
bool InCell(const RunView& first, const RunView& record, int level)
{
    return record.inTable > level ||
           (record.inTable == level && record.row == first.row && record.column == first.column);
}

} // namespace

void DocumentXml::WriteHtmlPreview(const std::filesystem::path& path)
{
    Progress(WM_PROGRESS_SETRANGE, 0, 100);
    Progress(WM_PROGRESS_SETPOS, 0, 0);
    PageWriter page;
    if (!page.Open(path))
        return;
    // The page holds the document's text as UTF-8; a browser opening the saved
    // page guesses another encoding unless the first bytes say so.
    page.Write(docxml::kPreviewPageStart);
    try {
        const std::size_t n = m_runs.size();
        // A failed write ends the records as a thrown error would; the page is
        // still ended and closed below.
        std::size_t i = 0;
        while (i < n && Running() && !page.Failed()) {
            if (m_runs[i].inTable) {
                Progress(WM_PROGRESS_SETPOS, static_cast<platform::WParam>(i * 100 / n), 0);
                i = WriteTable(page, i, 1);
                // A stop ends the page after the table.
                if (!Running())
                    break;
            } else {
                i = WriteParagraph(page, i, 0);
            }
        }
    } catch (...) {
        // Whatever went wrong, the page is ended and closed.
    }
    Progress(WM_PROGRESS_SETPOS, 100, 0);
    page.Write("</body> </html>");
    page.Close();
}

// One paragraph: the records from i up to its end record, in one paragraph
// element whose style carries the centring, each run inline with a style of
// its own. A body paragraph (level 0) also ends where a table begins, a
// cell's (level: of its table) where its cell ends or a table nested in it
// begins. Returns the record after the paragraph.
std::size_t DocumentXml::WriteParagraph(PageWriter& page, std::size_t i, int level)
{
    const std::size_t n = m_runs.size();
    const RunView first = m_runs[i];
    const bool inCell = level > 0;
    const bool hasRuns = !first.paragraphEnd;
    const std::string_view start =
        hasRuns && first.props.alignment == "center" ? R"(<p style="text-align:center;">)" : "<p>";
    page.Write(start);
    if (hasRuns && first.props.listParagraph) {
        page.Write("->");
        page.WriteChar('\t');
    }
    std::size_t k = i;
    for (; k < n; ++k) {
        const RunView run = m_runs[k];
        if (run.inTable != level || (inCell && (run.row != first.row || run.column != first.column)))
            break;
        if (!inCell) {
            // A stop ends the page after this paragraph.
            if (k != i && !Running()) {
                k = n;
                break;
            }
            Progress(WM_PROGRESS_SETPOS, static_cast<platform::WParam>(k * 100 / n), 0);
        }
        if (run.paragraphEnd) {
            ++k;
            break;
        }
        if (run.text != "###")
            WriteRun(page, run);
        // Two runs of four number signs in a row keep an empty line between them.
        if (run.text == "####" && k + 1 < n && m_runs[k + 1].text == "####") {
            page.Write("</p><p>&nbsp;</p>");
            page.Write(start);
        }
    }
    page.Write("</p>");
    return k;
}

// A run inside its paragraph: a span with a declaration for each property
// the run is known to have, or the bare text when it has none.
void DocumentXml::WriteRun(PageWriter& page, const RunView& run)
{
    const RunProps& props = run.props;
    bool styled = false;
    const auto declare = [&](std::string_view property) {
        if (!styled) {
            page.Write("<span style=");
            page.WriteChar('"');
            styled = true;
        }
        page.Write(property);
    };
    if (Known(props.font, "Default")) {
        declare("font-family:");
        page.WriteStyleValue(props.font);
        page.WriteChar(';');
    }
    if (Known(props.color, "auto")) {
        declare("color:");
        page.WriteStyleValue(props.color);
        page.WriteChar(';');
    }
    if (KnownSize(props.size)) {
        // The size is in points; a number without a unit would be read as
        // pixels, drawing the run a quarter smaller than the document has it.
        declare("font-size:");
        page.WriteNumber(props.size);
        page.Write("pt;");
    }
    if (props.bold) {
        declare("font-weight:");
        page.Write("Bold");
        page.WriteChar(';');
    }
    if (props.italic) {
        declare("font-style:");
        page.Write("Italic");
        page.WriteChar(';');
    }
    if (Known(props.highlight, "none")) {
        declare("background-color:");
        page.WriteStyleValue(props.highlight);
        page.WriteChar(';');
    }
    if (styled) {
        page.WriteChar('"');
        page.WriteChar('>');
    }
    if (props.underline)
        page.Write("<u>");
    // A run's line breaks (see kRunBreak) are drawn as such; its tabs stay
    // white space between its words.
    std::string_view text = run.text;
    for (std::size_t at = text.find(docxml::kRunBreak); at != std::string_view::npos;
         at = text.find(docxml::kRunBreak)) {
        page.WriteText(text.substr(0, at));
        page.Write("<br>");
        text.remove_prefix(at + 1);
    }
    page.WriteText(text);
    if (props.underline)
        page.Write("</u>");
    if (styled)
        page.Write("</span>");
}

// Writes the table of level that starts at record i: consecutive records
// at that level or deeper, rows by row number, cells by column number, the
// paragraphs of a cell as body paragraphs are written and the tables nested
// in a cell inside it. Returns the record after the table.
std::size_t DocumentXml::WriteTable(PageWriter& page, std::size_t i, int level)
{
    const std::size_t n = m_runs.size();
    page.Write("<table border=");
    page.Write("1>");
    while (i < n && m_runs[i].inTable >= level && Running()) {
        page.Write("<tr>");
        const int row = m_runs[i].row;
        while (i < n && m_runs[i].inTable >= level && (m_runs[i].inTable > level || m_runs[i].row == row) &&
               Running()) {
            page.Write("<td>");
            const std::size_t cell = i;
            do {
                i = m_runs[i].inTable > level ? WriteTable(page, i, level + 1) : WriteParagraph(page, i, level);
            } while (i < n && InCell(m_runs[cell], m_runs[i], level) && Running());
            page.Write("</td>");
            // A cell that began with a nested table has no row of its own:
            // the next record at this level begins the next cell.
            if (m_runs[cell].inTable > level && i < n && m_runs[i].inTable == level && m_runs[i].row != row)
                break;
        }
        page.Write("</tr>");
    }
    page.Write("</table>");
    return i;
}
