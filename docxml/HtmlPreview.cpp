#include "docxml/DocumentXml.h"

#include "docxml/PageWriter.h"

using docxml::PageWriter;

namespace {

// "NULL" marks a property the run did not have, "###" a paragraph end.
bool HasValue(const std::string& value)
{
    return value != "NULL" && value != "###";
}

} // namespace

void DocumentXml::WriteHtmlPreview(const std::filesystem::path& path)
{
    Progress(WM_PROGRESS_SETRANGE, 0, 100);
    Progress(WM_PROGRESS_SETPOS, 0, 0);
    PageWriter page;
    if (!page.Open(path))
        return;
    page.Write("<Html><body>");
    try {
        const std::size_t n = m_runs.size();
        // A failed write ends the records as a thrown error would; the page is
        // still ended and closed below.
        for (std::size_t i = 0; i < n && Running() && !page.Failed(); ++i) {
            Progress(WM_PROGRESS_SETPOS, static_cast<platform::WParam>(i * 100 / n), 0);
            if (m_runs[i].inTable)
                i = WriteTable(page, i);
            else if (m_runs[i].text != "###")
                WriteBodyRun(page, m_runs[i]);

            // End of the record the step ended on. The last record gets no
            // closing text.
            if (i + 1 >= n)
                continue;
            if (m_runs[i].text == "####" && m_runs[i + 1].text == "####")
                page.Write("<p>&nbsp;</p>");
            else if (m_runs[i].paragraphEnd)
                page.Write("</p>");
        }
    } catch (...) {
        // Whatever went wrong, the page is ended and closed.
    }
    Progress(WM_PROGRESS_SETPOS, 100, 0);
    page.Write("</body> </html>");
    page.Close();
}

// A body run opens a paragraph element of its own; the paragraph's end record
// closes it.
void DocumentXml::WriteBodyRun(PageWriter& page, const RunRecord& run)
{
    page.Write("<p style=");
    page.WriteChar('"');
    if (HasValue(run.font)) {
        page.Write("font-family:");
        page.WriteStyleValue(run.font);
        page.WriteChar(';');
    }
    if (HasValue(run.color)) {
        page.Write("color:");
        page.WriteStyleValue(run.color);
        page.WriteChar(';');
    }
    if (run.size != 9999) {
        page.Write("font-size:");
        page.WriteNumber(run.size);
        page.WriteChar(';');
    }
    if (run.bold) {
        page.Write("font-weight:");
        page.Write("Bold");
        page.WriteChar(';');
    }
    if (run.italic) {
        page.Write("font-style:");
        page.Write("Italic");
        page.WriteChar(';');
    }
    page.WriteChar('"');
    page.WriteChar('>');
    const bool highlighted = HasValue(run.highlight);
    if (highlighted) {
        page.Write("<span style=");
        page.WriteChar('"');
        page.Write("background-color:");
        page.WriteStyleValue(run.highlight);
        page.WriteChar(';');
        page.WriteChar('"');
        page.WriteChar('>');
    }
    if (run.underline)
        page.Write("<u>");
    const bool centred = run.alignment == "center";
    if (centred)
        page.Write("<center>");
    if (run.listParagraph) {
        page.Write("->");
        page.WriteChar('\t');
    }
    page.WriteText(run.text);
    if (centred)
        page.Write("</center>");
    if (run.underline)
        page.Write("</u>");
    if (highlighted)
        page.Write("</span>");
}

// Writes the table that starts at record i: consecutive table records, rows
// by row number, cells by column number. Returns the last record it moved to.
std::size_t DocumentXml::WriteTable(PageWriter& page, std::size_t i)
{
    const std::size_t n = m_runs.size();
    auto continuesWith = [&](std::size_t k) { return k + 1 < n && m_runs[k + 1].inTable; };
    page.Write("<table border=");
    page.Write("1>");
    for (;;) {
        if (!Running())
            break;
        page.Write("<tr>");
        for (;;) {
            if (!Running())
                break;
            page.Write("<td>");
            for (;;) {
                page.Write("<p>");
                page.WriteText(m_runs[i].text);
                page.Write("</p>");
                if (continuesWith(i) && m_runs[i + 1].row == m_runs[i].row && m_runs[i + 1].column == m_runs[i].column)
                    ++i;
                else
                    break;
            }
            page.Write("</td>");
            if (continuesWith(i) && m_runs[i + 1].row == m_runs[i].row)
                ++i;
            else
                break;
        }
        page.Write("</tr>");
        if (continuesWith(i))
            ++i;
        else
            break;
    }
    page.Write("</table>");
    return i;
}
