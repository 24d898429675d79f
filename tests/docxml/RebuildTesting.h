#pragma once

#include "DocxmlTesting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace docxml_testing {

// The template package's sources, as the job finds them once unpacked.
inline std::filesystem::path TemplateSources()
{
    return std::filesystem::path(TRELVANE_TEMPLATE_SOURCES);
}

// The head of the template's main document: everything before "<w:body>".
inline std::string TemplateHead()
{
    const std::string document = testing_support::ReadFileBytes(TemplateSources() / "word" / "document.xml");
    return document.substr(0, document.find("<w:body>"));
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    testing_support::WriteFileBytes(path, bytes);
}

// A work folder as the Advanced road leaves it before the rebuild: the damaged
// package unpacked into damaged/, the template into "Sample docm/".
struct RebuildFolders {
    RebuildFolders()
    {
        std::filesystem::copy(TemplateSources(), templateFolder, std::filesystem::copy_options::recursive);
    }

    void WriteDamagedDocument(std::string_view bytes) { WriteFile(damaged / "word" / "document.xml", bytes); }

    // Opens the damaged document and scans and prunes its markers, as the
    // Advanced jobs do before the rebuild. The engine stays open.
    void ScanDamaged()
    {
        engine.m_hProgressWnd = &progress;
        ASSERT_EQ(engine.Open(damaged / "word" / "document.xml"), 1);
        engine.ScanMarkers();
        engine.PruneTableMarkers();
    }

    int Rebuild() { return engine.WriteRepairedDocument(damaged, templateFolder); }

    std::string Rebuilt() const { return testing_support::ReadFileBytes(templateFolder / "word" / "document.xml"); }

    testing_support::TempDir dir;
    std::filesystem::path damaged = dir / "damaged";
    std::filesystem::path templateFolder = dir / "Sample docm";
    testing_support::ProgressRecorder progress;
    DocumentXml engine;
};

// The body content of a rebuilt document whose head is the template's own:
// what lies between "<w:body>" and the closing "</w:body></w:document>".
inline std::string RebuiltBody(const std::string& document)
{
    const std::string start = TemplateHead() + "<w:body>";
    const std::string end = "</w:body></w:document>";
    if (document.rfind(start, 0) != 0 || !document.ends_with(end))
        return "<not a rebuilt document: " + document + ">";
    return document.substr(start.size(), document.size() - start.size() - end.size());
}

} // namespace docxml_testing
