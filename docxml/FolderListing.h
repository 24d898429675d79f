#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// File-system access for the folders a package is unpacked into and rebuilt
// in. Names inside a package come from the damaged file, so nothing here
// follows a symbolic link: a link is neither listed, read, nor passed
// through, so no name can reach outside the folder it is looked up in.
namespace docxml {

struct ListedEntry {
    std::string name;
    bool folder = false;
};

enum class Listing { Listed, Missing, Failed };

// What is at a path itself: a link is reported as one, never followed.
enum class EntryKind { Missing, Folder, File, Link, Other };
EntryKind KindOf(const std::filesystem::path& path);

// The folder's files and subfolders, in the order the file system lists them
// (readdir order, which is neither sorted nor stable across file systems).
// Symbolic links and special files are left out: a link could lead outside
// the folder or round in a loop, a pipe could block a reader forever. The
// listing is read whole and the folder closed before the caller goes on, so
// a deep walk holds one folder open at a time.
Listing ListFolder(const std::filesystem::path& path, std::vector<ListedEntry>& entries);

// Every regular file below root, as its path relative to root with '/'
// between the components, depth first.
std::vector<std::string> ListFiles(const std::filesystem::path& root);

// Whether root/name is a regular file reached through folders only: no
// component is a link, none is missing.
bool IsRegularFile(const std::filesystem::path& root, std::string_view name);

// The file's bytes, at most limit of them; false when it cannot be read or
// is longer than limit. Never through a link.
bool ReadWholeFile(const std::filesystem::path& path, std::size_t limit, std::string& bytes);

// Moves the regular file from/name to to/name, making the folders on the way
// below to. Fails, moving nothing, when a component on either side is a link
// or not a folder, or when something is already at to/name.
bool MoveFileInto(const std::filesystem::path& from, const std::filesystem::path& to, std::string_view name);

// Writes bytes as root/name (made or replaced), making the folders on the
// way below root. Fails when a component is a link or not a folder.
bool WriteFileInto(const std::filesystem::path& root, std::string_view name, std::string_view bytes);

} // namespace docxml
