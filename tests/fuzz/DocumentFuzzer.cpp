// libFuzzer target over the whole preview road: any bytes as
// word/document.xml go through open, marker scan, pruning, run extraction
// (text boxes, nested tables and text in damaged markup included), the page
// and the release. Besides the sanitizers' checks, the page must be
// complete, every '<' in it must open one of the page's own tags (nothing
// from the document becomes markup), and every paragraph, span, underline,
// cell, row and table it opens it closes.

#include "FuzzSupport.h"

#include "docxml/DocumentXml.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

class Discard : public platform::MessageTarget {
public:
    platform::LResult SendMessage(platform::MessageId, platform::WParam, platform::LParam) override { return 0; }
};

const std::filesystem::path& WorkFolder()
{
    static const std::filesystem::path folder = fuzz_support::MakeWorkFolder("docxml-fuzz");
    return folder;
}

bool OnlyOwnTags(std::string_view page)
{
    static constexpr std::string_view own[] = {
        "<Html>", "<head>", "<meta charset=\"utf-8\">", "</head>", "<body>", "</body>", "</html>",
        "<p style=\"", "<p>", "</p>", "<span style=\"", "</span>", "<u>", "</u>", "<center>", "</center>",
        "<table border=1>", "<tr>", "</tr>", "<td>", "</td>", "</table>", "<br>",
    };
    for (std::size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
        bool known = false;
        for (std::string_view tag : own)
            known = known || page.substr(at, tag.size()) == tag;
        if (!known)
            return false;
    }
    return true;
}

std::size_t Count(std::string_view page, std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = page.find(text); at != std::string_view::npos; at = page.find(text, at + 1))
        ++count;
    return count;
}

bool Balanced(std::string_view page)
{
    return Count(page, "<p>") + Count(page, "<p style=") == Count(page, "</p>") &&
           Count(page, "<span ") == Count(page, "</span>") && Count(page, "<u>") == Count(page, "</u>") &&
           Count(page, "<td>") == Count(page, "</td>") && Count(page, "<tr>") == Count(page, "</tr>") &&
           Count(page, "<table ") == Count(page, "</table>");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz_support::RunningApp app;
    const std::filesystem::path document = WorkFolder() / "document.xml";
    const std::filesystem::path pagePath = WorkFolder() / "output.html";
    std::ofstream(document, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    Discard progress;
    DocumentXml engine;
    engine.m_hProgressWnd = &progress;
    if (engine.Open(document) != 1)
        std::abort();
    if (engine.ScanMarkers() == 1) {
        for (std::size_t i = 1; i < engine.m_markers.size(); ++i) {
            if (engine.m_markers[i].offset < engine.m_markers[i - 1].offset)
                std::abort();
        }
        engine.PruneTableMarkers();
        engine.ExtractRuns();
    }
    engine.WriteHtmlPreview(pagePath);
    engine.ReleaseBuffers();
    engine.m_file.Close();

    std::ifstream in(pagePath, std::ios::binary);
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The head declares the page's UTF-8 before anything else.
    const bool complete = page.starts_with(R"(<Html><head><meta charset="utf-8"></head><body>)") &&
                          page.ends_with("</body> </html>");
    if (!complete || !OnlyOwnTags(page) || !Balanced(page))
        std::abort();
    return 0;
}
