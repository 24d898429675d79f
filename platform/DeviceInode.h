#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <sys/stat.h>

namespace platform {

// A file or folder by its device and inode: one file whatever path reaches
// it, for sets of them.
struct DeviceInode {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const DeviceInode&) const = default;

    // The entry at path itself (a link is not followed); none when there is
    // no such entry.
    static std::optional<DeviceInode> OfEntry(const std::string& path)
    {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            return std::nullopt;
        return DeviceInode{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    }
};

struct DeviceInodeHash {
    std::size_t operator()(const DeviceInode& id) const noexcept
    {
        return std::hash<std::uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

} // namespace platform
