#pragma once

#include "platform/DeviceInode.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What makes two paths the same file: the same path once made absolute and
// normal ("/data/./a.docm" is "/data/a.docm"), or the same device and inode
// (a link, a hard link, a bind mount, or a case-insensitive file system
// reached in another letter case). Letter case alone never makes two paths
// one file: "a.docm" and "A.docm" are two files here.
struct FileIdentity {
    std::string path; // as given
    std::string normalPath;
    bool exists = false;  // something is at the path (links followed)
    bool regular = false; // and it is a regular file: no folder, pipe, socket or device
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    static FileIdentity Of(const std::string& path);
};

// The files of a list, row by row, with look-ups by path and by device and
// inode, so that the duplicate test of a path costs the same whatever the
// list's length. Kept beside the list control by the code that changes the
// list; safe to use from a job while the UI thread reads it.
class FileListIndex {
public:
    void Append(FileIdentity file);
    // rows: indexes in ascending order, as they are before the removal.
    void RemoveRows(const std::vector<int>& rows);
    void Clear();
    std::size_t Size() const;

    // True when a row holds the same file. A row matched by device and inode
    // only counts while its own path still leads to that file: an inode freed
    // by a deleted file and given to a new one does not make a duplicate.
    bool Contains(const FileIdentity& file) const;

private:
    void Forget(const FileIdentity& file);

    mutable std::mutex m_lock;
    std::vector<FileIdentity> m_rows;
    std::unordered_multiset<std::string> m_paths;
    // Paths (as given) of the rows that had the id when they were added.
    std::unordered_multimap<platform::DeviceInode, std::string, platform::DeviceInodeHash> m_ids;
};
