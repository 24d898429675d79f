// libFuzzer target over the rebuild: any bytes as the damaged
// word/document.xml are scanned, pruned and rebuilt inside a copy of the
// template folder, and the rebuilt document must then be namespace
// well-formed XML to libxml2, without a single error or warning.

#include "FuzzSupport.h"

#include "docxml/DocumentXml.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

const fs::path& WorkFolder()
{
    static const fs::path folder = [] {
        const fs::path work = fuzz_support::MakeWorkFolder("rebuild-fuzz");
        fs::create_directories(work / "damaged" / "word");
        fs::copy(TRELVANE_TEMPLATE_SOURCES, work / "Sample docm", fs::copy_options::recursive);
        return work;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static fuzz_support::RunningApp app;
    const fs::path damaged = WorkFolder() / "damaged";
    const fs::path rebuilt = WorkFolder() / "Sample docm" / "word" / "document.xml";
    std::ofstream(damaged / "word" / "document.xml", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    DocumentXml engine;
    if (engine.Open(damaged / "word" / "document.xml") != 1)
        std::abort();
    engine.ScanMarkers();
    engine.PruneTableMarkers();
    if (engine.WriteRepairedDocument(damaged, WorkFolder() / "Sample docm") != 1)
        std::abort();

    std::ifstream in(rebuilt, std::ios::binary);
    const std::string document((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fuzz_support::g_complaints = 0;
    fuzz_support::CountComplaints();
    xmlDocPtr parsed = xmlReadMemory(document.data(), static_cast<int>(document.size()), "document.xml", nullptr,
                                     XML_PARSE_NONET);
    if (!parsed || fuzz_support::g_complaints != 0) {
        std::fprintf(stderr, "rebuilt:\n%s\n", document.c_str());
        std::abort();
    }
    xmlFreeDoc(parsed);
    return 0;
}
