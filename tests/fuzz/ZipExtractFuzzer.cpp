// libFuzzer target: any bytes at all, as a package for Zip::ExtractAll. The
// call must end normally and write nothing outside its output folder.
//
// The first input byte chooses how the rest is laid out and run: bit 0 puts
// it across the 1 MiB seam (so that the chunk scan sees it), bit 1 clears the
// running flag after (byte >> 2) progress messages.
#include "platform/Application.h"
#include "platform/Messages.h"
#include "zip/Zip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

struct RunningApplication : platform::Application {
    RunningApplication() { m_bRunning = 1; }
};

// Counts progress messages and clears the running flag at the chosen one.
struct StoppingWindow : platform::MessageTarget {
    platform::Application* app = nullptr;
    long stopAfter = -1;
    long seen = 0;
    std::uint64_t lastPosition = 0;
    platform::LResult SendMessage(platform::MessageId message, platform::WParam wParam, platform::LParam) override
    {
        if (message == WM_PROGRESS_SETPOS)
            lastPosition = wParam;
        if (++seen == stopAfter)
            app->m_bRunning = 0;
        return 1;
    }
};

const fs::path& Root()
{
    static const fs::path root = [] {
        const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "trelvane-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        return fs::path(pattern);
    }();
    // Registered once root is complete, so that it runs before root is destroyed.
    static const bool cleanup = std::atexit([] {
        std::error_code ec;
        fs::remove_all(Root(), ec);
    }) == 0;
    (void)cleanup;
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static RunningApplication app;
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);

    const fs::path package = Root() / "package.docm";
    const fs::path out = Root() / "out";
    {
        std::ofstream file(package, std::ios::binary | std::ios::trunc);
        if (mode & 1) {
            const std::size_t seam = 1048576;
            file << std::string(seam - std::min(seam, body.size() / 2), '\0');
        }
        file << body;
    }
    std::error_code ec;
    fs::remove_all(out, ec);
    fs::create_directory(out);

    app.m_bRunning = 1;
    StoppingWindow window;
    window.app = &app;
    window.stopAfter = (mode & 2) ? (mode >> 2) : -1;
    Zip zip;
    zip.m_hNotifyWnd = &window;
    if (!zip.ExtractAll(package, out))
        std::abort(); // the package exists and is readable
    if (window.lastPosition != 1000)
        std::abort(); // every call ends with the final position

    for (const auto& entry : fs::directory_iterator(Root())) {
        const std::string name = entry.path().filename().string();
        if (name != "package.docm" && name != "out")
            std::abort(); // written outside the output folder
    }
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_symlink())
            std::abort();
    return 0;
}
