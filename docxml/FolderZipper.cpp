#include "docxml/DocumentXml.h"

#include "zip/ZipArchive.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct ListedEntry {
    std::string name;
    bool folder = false;
};

enum class Listing { Listed, Missing, Failed };

// The folder's files and subfolders, in the order the file system lists them
// (readdir order, which is neither sorted nor stable across file systems).
// Symbolic links and special files are left out: a link could lead the
// archive outside the folder or round in a loop, a pipe could block the
// writer forever. The listing is read whole and the folder closed before the
// caller goes on, so a deep walk holds one folder open at a time.
Listing ListFolder(const std::filesystem::path& path, std::vector<ListedEntry>& entries)
{
    entries.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? Listing::Missing : Listing::Failed;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return Listing::Failed;
    }
    Listing result = Listing::Listed;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0)
                result = Listing::Failed;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            result = Listing::Failed;
            continue;
        }
        if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode))
            entries.push_back(ListedEntry{std::string(name), S_ISDIR(st.st_mode)});
    }
    ::closedir(dir);
    return result;
}

} // namespace

int DocumentXml::ZipFolder(std::filesystem::path archivePath, std::filesystem::path folder)
{
    std::vector<ListedEntry> entries;
    const Listing listing = ListFolder(folder, entries);
    // Nothing to zip: no archive either.
    if (listing == Listing::Missing)
        return 1;

    ZipArchiveHandle* handle = ZipArchiveCreate(archivePath);
    if (!handle)
        return 0;
    // Every file must reach the archive, or the package is not a repair.
    bool complete = listing == Listing::Listed;
    for (const ListedEntry& entry : entries) {
        const std::filesystem::path path = folder / entry.name;
        if (entry.folder)
            complete = ZipSubfolder(handle, entry.name, path) == 1 && complete;
        else
            complete = ZipArchiveAddFile(handle, entry.name, path) == ZIPWRITE_OK && complete;
    }
    complete = ZipArchiveClose(handle) == ZIPWRITE_OK && complete;
    return complete ? 1 : 0;
}

int DocumentXml::ZipSubfolder(ZipArchiveHandle* handle, std::string prefix, std::filesystem::path path)
{
    std::vector<ListedEntry> entries;
    bool complete = ListFolder(path, entries) == Listing::Listed;
    for (const ListedEntry& entry : entries) {
        const std::string name = prefix + "/" + entry.name;
        if (entry.folder)
            complete = ZipSubfolder(handle, name, path / entry.name) == 1 && complete;
        else
            complete = ZipArchiveAddFile(handle, name, path / entry.name) == ZIPWRITE_OK && complete;
    }
    return complete ? 1 : 0;
}
