#include "docxml/TreeRemoval.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace docxml {

namespace {

// One folder on the way down from the top.
struct Level {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;                    // its name in its parent; empty at the top
    std::vector<std::string> subfolders; // still to remove
};

int OpenFolderAt(int at, const char* name)
{
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes every entry of the folder open at fd that is not a folder (files,
// links, anything else) and lists its subfolders. False when the folder
// could not be listed or an entry not removed.
bool RemoveEntries(int fd, std::vector<std::string>& subfolders)
{
    const int listing = ::dup(fd);
    if (listing < 0)
        return false;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return false;
    }
    bool ok = true;
    std::vector<std::string> names;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    // Removed after the listing: removing while reading may skip entries.
    for (std::string& name : names) {
        if (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT)
            continue;
        if (errno == EISDIR || errno == EPERM)
            subfolders.push_back(std::move(name));
        else
            ok = false;
    }
    return ok;
}

} // namespace

bool RemoveTree(const std::filesystem::path& target)
{
    std::string path = target.string();
    // A trailing slash would make the tests below follow a link.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (path.empty() || path == "/")
        return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str()) == 0;

    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    std::vector<Level> levels;
    levels.push_back(Level{st.st_dev, st.st_ino, {}, {}});
    bool ok = RemoveEntries(fd, levels.back().subfolders);
    while (true) {
        if (!levels.back().subfolders.empty()) {
            std::string name = std::move(levels.back().subfolders.back());
            levels.back().subfolders.pop_back();
            const int child = OpenFolderAt(fd, name.c_str());
            if (child < 0) {
                // Replaced by a file or a link since the listing: removing it is enough.
                const bool replaced = errno == ENOTDIR || errno == ELOOP;
                if (!(replaced && ::unlinkat(fd, name.c_str(), 0) == 0) && errno != ENOENT)
                    ok = false;
                continue;
            }
            if (::fstat(child, &st) != 0) {
                ::close(child);
                ok = false;
                continue;
            }
            ::close(fd);
            fd = child;
            levels.push_back(Level{st.st_dev, st.st_ino, std::move(name), {}});
            ok = RemoveEntries(fd, levels.back().subfolders) && ok;
            continue;
        }
        if (levels.size() == 1)
            break;
        // Back up through "..", which is never a link, and make sure it leads
        // to the folder we came down from.
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const std::string name = std::move(levels.back().name);
        levels.pop_back();
        if (parent < 0 || ::fstat(parent, &st) != 0 || st.st_dev != levels.back().device ||
            st.st_ino != levels.back().inode) {
            if (parent >= 0)
                ::close(parent);
            ::close(fd);
            return false;
        }
        ::close(fd);
        fd = parent;
        if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            ok = false;
    }
    ::close(fd);
    // rmdir never follows a link in the last component.
    if (::rmdir(path.c_str()) != 0)
        ok = false;
    return ok;
}

} // namespace docxml
