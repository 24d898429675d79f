#pragma once

// What the document engine's fuzz targets share: a live application whose
// running flag is up, a work folder of their own, and libxml2 as the judge of
// the XML they write.

#include "platform/Application.h"

#include <libxml/xmlerror.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzz_support {

class RunningApp : public platform::Application {
public:
    RunningApp() { m_bRunning = 1; }
};

// A fresh folder under the temporary folder, made once per process and
// removed with its content when the process exits normally.
inline std::filesystem::path MakeWorkFolder(const char* prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        std::abort();
    // Kept apart from the caller's copy, which may be destroyed first at exit.
    static std::string* made = nullptr;
    if (!made) {
        made = new std::string(pattern);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*made, ec);
        });
    }
    return std::filesystem::path(pattern);
}

// libxml2's errors and warnings, counted: a fuzz target wants none.
inline int g_complaints = 0;

inline void Complaint(void*, const xmlError* error)
{
    ++g_complaints;
    std::fprintf(stderr, "libxml2: %s", error && error->message ? error->message : "?\n");
}

inline void CountComplaints()
{
    xmlSetStructuredErrorFunc(nullptr, reinterpret_cast<xmlStructuredErrorFunc>(Complaint));
}

} // namespace fuzz_support
