#pragma once

#include "RebuildTesting.h"

#include "platform/Resource.h"
#include "res/ResourceIds.h"
#include "zip/Zip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace docxml_testing {

struct CommandResult {
    int exitCode = -1;
    std::string output; // standard output and error together
};

inline CommandResult RunCommand(const std::string& command)
{
    CommandResult result;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    const int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

inline std::string Quoted(const std::filesystem::path& path)
{
    std::string quoted = "'";
    for (char c : path.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

inline std::string PackageTool()
{
    return "python3 " + Quoted(std::filesystem::path(DOCXML_TEST_DATA).parent_path() / "package_tool.py");
}

// A package around document.xml, damaged as a crash while saving leaves it:
// the central directory missing and the last part cut off.
inline void MakeDamagedPackage(const std::filesystem::path& package, const std::filesystem::path& document)
{
    const CommandResult made =
        RunCommand(PackageTool() + " make " + Quoted(package) + " " + Quoted(document) + " " + Quoted(TemplateSources()));
    ASSERT_EQ(made.exitCode, 0) << made.output;
}

// Entry names in central-directory order; the entries are extracted below out.
inline std::vector<std::string> ReadArchive(const std::filesystem::path& archive, const std::filesystem::path& out)
{
    const CommandResult read = RunCommand(PackageTool() + " read " + Quoted(archive) + " " + Quoted(out));
    EXPECT_EQ(read.exitCode, 0) << read.output;
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < read.output.size()) {
        const std::size_t end = read.output.find('\n', start);
        names.push_back(read.output.substr(start, end - start));
        start = end == std::string::npos ? read.output.size() : end + 1;
    }
    return names;
}

// The Advanced road for one damaged package, as the preview job walks it in
// its work folder: the embedded template written out and unpacked, the
// damaged package unpacked, the document rebuilt inside the template and the
// template zipped into Rec_Docm/RepFile.docm. Returns ZipFolder's result.
inline int RepairPackage(const std::filesystem::path& damaged, const std::filesystem::path& work)
{
    const auto templatePackage = platform::FindResource(IDR_TEMPLATE_PACKAGE);
    EXPECT_FALSE(templatePackage.empty());
    std::filesystem::create_directories(work);
    testing_support::WriteFileBytes(work / "Sample.Docm",
                                    std::string_view(reinterpret_cast<const char*>(templatePackage.data()),
                                                     templatePackage.size()));
    const std::filesystem::path unpacked = work / damaged.filename();
    const std::filesystem::path templateFolder = work / "Sample docm";
    std::filesystem::create_directories(unpacked);
    std::filesystem::create_directories(templateFolder);
    std::filesystem::create_directories(work / "Rec_Docm");
    {
        Zip zip;
        EXPECT_TRUE(zip.ExtractAll(damaged, unpacked));
        EXPECT_TRUE(zip.ExtractAll(work / "Sample.Docm", templateFolder));
    }
    DocumentXml engine;
    EXPECT_EQ(engine.Open(unpacked / "word" / "document.xml"), 1);
    engine.ScanMarkers();
    engine.PruneTableMarkers();
    EXPECT_EQ(engine.WriteRepairedDocument(unpacked, templateFolder), 1);
    engine.m_file.Close();
    return DocumentXml::ZipFolder(work / "Rec_Docm" / "RepFile.docm", templateFolder);
}

// The Standard road for one damaged package: unpacked into work, its main
// document scanned and extracted, the page written as work/output.html.
// Returns the page.
inline std::string PreviewPackage(const std::filesystem::path& damaged, const std::filesystem::path& work)
{
    const std::filesystem::path unpacked = work / damaged.filename();
    std::filesystem::create_directories(unpacked);
    {
        Zip zip;
        EXPECT_TRUE(zip.ExtractAll(damaged, unpacked));
    }
    DocumentXml engine;
    EXPECT_EQ(engine.Open(unpacked / "word" / "document.xml"), 1);
    if (engine.ScanMarkers() == 1) {
        engine.PruneTableMarkers();
        engine.ExtractRuns();
    }
    engine.WriteHtmlPreview(work / "output.html");
    engine.ReleaseBuffers();
    return testing_support::ReadFileBytes(work / "output.html");
}

// The producer styles of the engine's fixtures.
inline const char* const kProducerFixtures[] = {"producer_rsid.xml", "producer_paraid.xml", "producer_bare.xml"};

inline std::filesystem::path Fixture(const char* name)
{
    return std::filesystem::path(DOCXML_TEST_DATA) / name;
}

} // namespace docxml_testing
