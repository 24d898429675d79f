// libFuzzer target: any bytes at all, as a package for Zip::ExtractAll. The
// call must end normally and write nothing outside its output folder.
//
// The first input byte chooses how the rest is laid out and run: bit 0 puts
// it across the 1 MiB seam (so that the chunk scan sees it), bit 1 clears the
// running flag after (byte >> 2) progress messages. Without bit 1, bit 2
// gives the bytes a central directory whose records name the local headers
// in them, some of them lying (moved offsets, other names, absurd sizes, two
// records for one offset, names outside the folder), and damages the
// signature of every other local header, so that the directory is the only
// witness of those entries.
#include "platform/Application.h"
#include "platform/Messages.h"
#include "zip/LittleEndian.h"
#include "zip/Zip.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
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

std::string Le16(unsigned v)
{
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

std::string Le32(std::uint32_t v)
{
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

unsigned Read16(const std::string& bytes, std::size_t at)
{
    return zip::ReadLe16(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

std::uint32_t Read32(const std::string& bytes, std::size_t at)
{
    return zip::ReadLe32(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
}

std::string WithCentralDirectory(std::string body)
{
    std::string directory;
    unsigned records = 0;
    for (std::size_t at = body.find("PK\x03\x04"); at != std::string::npos && at + 30 <= body.size() && records < 64;
         at = body.find("PK\x03\x04", at + 4)) {
        const unsigned nameLength = std::min<std::size_t>(Read16(body, at + 26), body.size() - at - 30);
        std::string name = body.substr(at + 30, nameLength);
        unsigned method = Read16(body, at + 8);
        std::uint32_t compressed = Read32(body, at + 18);
        std::uint32_t uncompressed = Read32(body, at + 22);
        std::uint32_t offset = static_cast<std::uint32_t>(at);
        const unsigned lie = static_cast<unsigned char>(body[at + 14]) % 10;
        if (lie == 1)
            offset += static_cast<unsigned char>(body[at + 15]);
        else if (lie == 2)
            name = "other/" + name;
        else if (lie == 3)
            compressed = 0xFFFFFF00u;
        else if (lie == 4)
            uncompressed = 0xFFFFFFF0u;
        else if (lie == 5)
            name = "../" + name;
        else if (lie == 6)
            method = 0;
        const unsigned copies = lie == 7 ? 2 : 1; // two records naming one offset
        for (unsigned k = 0; k < copies; ++k, ++records)
            directory += std::string("PK\x01\x02", 4) + Le16(20) + Le16(20) + Le16(0) + Le16(method) + Le32(0) + Le32(1) +
                         Le32(compressed) + Le32(uncompressed) + Le16(static_cast<unsigned>(name.size())) + Le16(0) +
                         Le16(0) + Le16(0) + Le16(0) + Le32(0) + Le32(offset) + name;
        if (records % 2 == 1)
            body[at + 3] = '\x05';
    }
    const std::uint32_t start = static_cast<std::uint32_t>(body.size());
    return body + directory + std::string("PK\x05\x06", 4) + Le16(0) + Le16(0) + Le16(records) + Le16(records) +
           Le32(static_cast<std::uint32_t>(directory.size())) + Le32(start) + Le16(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static RunningApplication app;
    if (size == 0)
        return 0;
    const std::uint8_t mode = data[0];
    std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    if ((mode & 6) == 4)
        body = WithCentralDirectory(std::move(body));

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
