#pragma once

#include "tests/wizard/support/ScriptedDialogService.h"
#include "wizard/WorkFolder.h"

#include <climits>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace testing_support {

// While it lives, the work folder lies so deep below parent (through TMPDIR)
// that a package folder named after a file with a long name (LongName)
// cannot be made in it: its path would pass the system's limit. The
// template's folder and packages with ordinary names still fit.
class CrampedWorkFolder {
public:
    static constexpr std::size_t kLongNameLength = 200;

    explicit CrampedWorkFolder(const std::filesystem::path& parent) : m_base(DeepFolder(parent).string()) {}

    // A file name of kLongNameLength bytes: stem, padded, then extension.
    static std::string LongName(const std::string& stem, const std::string& extension = ".docm")
    {
        return stem + std::string(kLongNameLength - stem.size() - extension.size(), '_') + extension;
    }

private:
    // The work folder's path ("<TMPDIR>/trelvane-<uid>/sRecDocmTmp/") is
    // made kLongNameLength - 4 bytes shorter than the limit.
    static std::filesystem::path DeepFolder(const std::filesystem::path& parent)
    {
        const std::string below = "/trelvane-" + std::to_string(::geteuid()) + "/" + WorkFolder::kName + "/";
        const std::size_t length = PATH_MAX - (kLongNameLength - 4) - below.size();
        std::filesystem::path folder = parent;
        while (folder.string().size() < length) {
            const std::size_t rest = length - folder.string().size() - 1; // after the "/"
            folder /= std::string(rest > 200 ? 150 : rest, 'd');
        }
        std::filesystem::create_directories(folder);
        return folder;
    }

    ScopedTemporaryBase m_base;
};

} // namespace testing_support
