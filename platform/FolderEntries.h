#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <dirent.h>

namespace platform {

// folder and name as one path: name alone for an empty folder (a path
// relative to the current folder), one "/" between them otherwise. Bytes
// in, bytes out: names need not be UTF-8.
inline std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string path(folder);
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    return path;
}

// A folder opened for listing, closed when the handle goes.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

} // namespace platform
