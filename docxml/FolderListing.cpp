/*
 * Reads and changes the folders a package is unpacked into using POSIX calls that inspect each
 * entry with lstat or fstatat without following links. A name is split into components first, and
 * the folders on the way are checked, or made, before a file is read, renamed into place or
 * written. ListFolder reads a folder whole into entries before returning, and ListFiles drives it
 * with a stack of relative folder names. Failures come back as false or as a Listing value.
 */
#include "docxml/FolderListing.h"

#include "platform/File.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace docxml {

namespace {

// The components of a relative name; empty when one is empty, "." or "..".
std::vector<std::string_view> Components(std::string_view name)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Looping while start <= size makes a trailing or doubled '/' yield an empty part. For
    // example, "word/document.xml" gives "word" and "document.xml", while "word/" and "" give {}.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return {};
        parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

enum class MissingFolders { Fail, Make };

// Whether root/name's folders are all real folders (no link among them).
// With MissingFolders::Make, the missing ones are made on the way.
bool FoldersOnTheWay(const std::filesystem::path& root, const std::vector<std::string_view>& parts,
                     MissingFolders missing)
{
    std::filesystem::path folder = root;
    // The last component is the entry itself, so only the ones before it are checked as folders.
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
        folder /= parts[k];
        // The result of mkdir is ignored. The KindOf check below decides, so a failed mkdir, or a
        // link found in its place, makes the whole call false.
        if (missing == MissingFolders::Make && KindOf(folder) == EntryKind::Missing)
            ::mkdir(folder.c_str(), 0777);
        if (KindOf(folder) != EntryKind::Folder)
            return false;
    }
    return true;
}

} // namespace

EntryKind KindOf(const std::filesystem::path& path)
{
    struct stat st {};
    // lstat reports a link as itself, so S_ISLNK can match here.
    if (::lstat(path.c_str(), &st) != 0)
        return EntryKind::Missing;
    return S_ISDIR(st.st_mode)   ? EntryKind::Folder
           : S_ISREG(st.st_mode) ? EntryKind::File
           : S_ISLNK(st.st_mode) ? EntryKind::Link
                                 : EntryKind::Other;
}

Listing ListFolder(const std::filesystem::path& path, std::vector<ListedEntry>& entries)
{
    entries.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // ENOENT and ENOTDIR count as Missing, so ZipFolder treats such a folder as nothing to pack.
    // Any other error is a real failure.
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? Listing::Missing : Listing::Failed;
    DIR* dir = ::fdopendir(fd);
    // Once fdopendir succeeds, the DIR owns fd and closedir closes it. Only on failure does fd
    // need closing here.
    if (!dir) {
        ::close(fd);
        return Listing::Failed;
    }
    Listing result = Listing::Listed;
    while (true) {
        // readdir returns null both at the end and on error, so errno is cleared first to tell the
        // two apart.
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
        // Names are resolved against the open folder and not followed. A failed stat marks the
        // listing Failed but still lists the other entries.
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

std::vector<std::string> ListFiles(const std::filesystem::path& root)
{
    std::vector<std::string> files;
    // The empty name stands for root. Popping from the back makes the walk depth first, and a
    // folder that cannot be listed adds nothing.
    std::vector<std::string> folders{""};
    std::vector<ListedEntry> entries;
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        ListFolder(folder.empty() ? root : root / folder, entries);
        for (ListedEntry& entry : entries) {
            std::string name = folder.empty() ? std::move(entry.name) : folder + "/" + entry.name;
            (entry.folder ? folders : files).push_back(std::move(name));
        }
    }
    return files;
}

bool IsRegularFile(const std::filesystem::path& root, std::string_view name)
{
    const std::vector<std::string_view> parts = Components(name);
    // Components rejects "." and "..", so name cannot climb above root.
    if (parts.empty() || !FoldersOnTheWay(root, parts, MissingFolders::Fail))
        return false;
    return KindOf(root / name) == EntryKind::File;
}

bool ReadWholeFile(const std::filesystem::path& path, std::size_t limit, std::string& bytes)
{
    platform::File file;
    if (!file.Open(path, platform::File::modeRead | platform::File::modeNoFollow))
        return false;
    const std::int64_t length = file.GetLength();
    // A negative length means the size could not be read.
    if (length < 0 || static_cast<std::uint64_t>(length) > limit)
        return false;
    bytes.resize(static_cast<std::size_t>(length));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::int64_t n = file.Read(bytes.data() + got, bytes.size() - got);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    // If the file shrank after GetLength, only the bytes actually read are kept.
    bytes.resize(got);
    return true;
}

bool MoveFileInto(const std::filesystem::path& from, const std::filesystem::path& to, std::string_view name)
{
    const std::vector<std::string_view> parts = Components(name);
    if (parts.empty() || !IsRegularFile(from, name) || !FoldersOnTheWay(to, parts, MissingFolders::Make))
        return false;
    const std::filesystem::path destination = to / name;
    // rename would silently replace an existing entry, so anything already at the destination
    // makes the move fail.
    if (KindOf(destination) != EntryKind::Missing)
        return false;
    // Both folders lie in the same work folder, so a rename is the move.
    return std::rename((from / name).c_str(), destination.c_str()) == 0;
}

bool WriteFileInto(const std::filesystem::path& root, std::string_view name, std::string_view bytes)
{
    const std::vector<std::string_view> parts = Components(name);
    if (parts.empty() || !FoldersOnTheWay(root, parts, MissingFolders::Make))
        return false;
    platform::File file;
    if (!file.Open(root / name, platform::File::modeCreate | platform::File::modeReadWrite |
                                    platform::File::modeNoFollow))
        return false;
    return file.Write(bytes.data(), bytes.size());
}

} // namespace docxml
