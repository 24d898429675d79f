#pragma once

#include "docxml/DocumentXml.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/TempDir.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace docxml_testing {

// How every preview page opens: its head declares the UTF-8 the page holds.
inline const std::string kPageStart = R"(<Html><head><meta charset="utf-8"></head><body>)";

using MarkerList = std::vector<std::pair<std::string, int>>;

inline MarkerList MarkersOf(const DocumentXml& engine)
{
    MarkerList list;
    for (const Marker& marker : engine.m_markers)
        list.emplace_back(MarkerNameText(marker.name), marker.offset);
    return list;
}

// The marker of that name ("ParaStart", "ParaEnd", "TableStart" or "TableEnd").
inline Marker MarkerNamed(std::string_view name, int offset)
{
    for (MarkerName known : {MarkerName::ParaStart, MarkerName::ParaEnd, MarkerName::TableStart, MarkerName::TableEnd}) {
        if (MarkerNameText(known) == name)
            return Marker{known, offset};
    }
    return Marker{MarkerName::None, offset};
}

// The body of a document.xml around the given body content.
inline std::string Document(std::string_view body)
{
    return std::string(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                       "\r\n"
                       R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)") +
           std::string(body) + "</w:body></w:document>";
}

// One engine over a document written into a fresh folder, with a progress
// recorder as its window. The running flag is the caller's (declare a
// testing_support::RunningApplication first).
struct EngineOnFile {
    explicit EngineOnFile(std::string_view bytes)
    {
        testing_support::WriteFileBytes(DocumentPath(), bytes);
        engine.m_hProgressWnd = &progress;
        opened = engine.Open(DocumentPath());
    }

    std::filesystem::path DocumentPath() const { return dir / "document.xml"; }
    std::filesystem::path PagePath() const { return dir / "output.html"; }

    // The steps of the Standard road up to the run records.
    void Extract()
    {
        engine.ScanMarkers();
        engine.PruneTableMarkers();
        engine.ExtractRuns();
    }

    // The whole Standard road; returns the page.
    std::string Page()
    {
        Extract();
        engine.WriteHtmlPreview(PagePath());
        engine.ReleaseBuffers();
        return testing_support::ReadFileBytes(PagePath());
    }

    testing_support::TempDir dir;
    testing_support::ProgressRecorder progress;
    DocumentXml engine;
    int opened = 0;
};

// The texts of the text runs (no end records), in order.
inline std::vector<std::string> RunTexts(const RunList& runs)
{
    std::vector<std::string> texts;
    for (const RunView run : runs) {
        if (!run.paragraphEnd)
            texts.emplace_back(run.text);
    }
    return texts;
}

} // namespace docxml_testing
