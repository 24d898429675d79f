/*
 * Computes what makes a path one file and keeps a list's rows in step with two look-ups, one by
 * normal path and one by device and inode. Append adds to all three under the lock. RemoveRows
 * compacts the rows and has Forget drop exactly one look-up entry per removed row. Clear empties
 * all three. Contains checks the path look-up first, then re-reads each stored path that shares
 * the id.
 */
#include "wizard/FileListIndex.h"

#include <filesystem>

#include <sys/stat.h>

namespace fs = std::filesystem;

FileIdentity FileIdentity::Of(const std::string& path)
{
    FileIdentity file;
    file.path = path;
    // An empty path keeps an empty normalPath and exists false, so Contains can never match it.
    if (path.empty())
        return file;
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    // Where the absolute path cannot be had, the path as given is normalised instead, so
    // "a/../b.docm" becomes "b.docm".
    file.normalPath = (error ? fs::path(path) : absolute).lexically_normal().string();
    struct stat st {};
    // stat follows links, so a link gets its target's device and inode. When stat fails, exists
    // and regular stay false.
    if (::stat(path.c_str(), &st) == 0) {
        file.exists = true;
        file.regular = S_ISREG(st.st_mode);
        file.device = static_cast<std::uint64_t>(st.st_dev);
        file.inode = static_cast<std::uint64_t>(st.st_ino);
    }
    return file;
}

void FileListIndex::Append(FileIdentity file)
{
    std::lock_guard guard(m_lock);
    m_paths.insert(file.normalPath);
    // A path with nothing at it gets a path entry but no id entry.
    if (file.exists)
        m_ids.emplace(platform::DeviceInode{file.device, file.inode}, file.path);
    m_rows.push_back(std::move(file));
}

void FileListIndex::Forget(const FileIdentity& file)
{
    // Erasing through the iterator removes one copy only, so a second row with the same path keeps
    // its entry.
    if (auto it = m_paths.find(file.normalPath); it != m_paths.end())
        m_paths.erase(it);
    if (!file.exists)
        return;
    auto [first, last] = m_ids.equal_range(platform::DeviceInode{file.device, file.inode});
    for (auto it = first; it != last; ++it) {
        // The path must match as well, so when two rows share an id only this row's entry goes.
        if (it->second == file.path) {
            m_ids.erase(it);
            return;
        }
    }
}

void FileListIndex::RemoveRows(const std::vector<int>& rows)
{
    std::lock_guard guard(m_lock);
    std::size_t kept = 0;
    std::size_t next = 0; // next entry of rows to remove
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        // With rows {1, 3} over five rows, row 0 stays, 1 is forgotten, 2 moves to slot 1, 3 is
        // forgotten, and 4 moves to slot 2. A repeated index is skipped here.
        while (next < rows.size() && rows[next] >= 0 && static_cast<std::size_t>(rows[next]) < row)
            ++next;
        if (next < rows.size() && rows[next] >= 0 && static_cast<std::size_t>(rows[next]) == row) {
            // Forget takes no lock of its own and relies on the guard above.
            Forget(m_rows[row]);
            continue;
        }
        if (kept != row)
            m_rows[kept] = std::move(m_rows[row]);
        ++kept;
    }
    // This drops the moved-from tail, so in the example the size goes from 5 to 3.
    m_rows.resize(kept);
}

void FileListIndex::Clear()
{
    std::lock_guard guard(m_lock);
    m_rows.clear();
    m_paths.clear();
    m_ids.clear();
}

std::size_t FileListIndex::Size() const
{
    std::lock_guard guard(m_lock);
    return m_rows.size();
}

bool FileListIndex::Contains(const FileIdentity& file) const
{
    std::lock_guard guard(m_lock);
    if (!file.normalPath.empty() && m_paths.count(file.normalPath) != 0)
        return true;
    if (!file.exists)
        return false;
    auto [first, last] = m_ids.equal_range(platform::DeviceInode{file.device, file.inode});
    for (auto it = first; it != last; ++it) {
        // A stored path counts only while it still leads to the same device and inode.
        struct stat st {};
        if (::stat(it->second.c_str(), &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == file.device
            && static_cast<std::uint64_t>(st.st_ino) == file.inode)
            return true;
    }
    return false;
}
