#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Small path helpers the jobs of several pages share.
namespace folder_paths {

// folder with a "/" at its end.
inline std::string WithTrailingSlash(std::string folder)
{
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// True when path names a folder (a link to a folder counts).
inline bool IsExistingFolder(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when path names a regular file (not through a link) that holds
// something.
inline bool IsNonEmptyFile(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// The preview page at path was written whole: it ends with its closing
// tag, which a page cut short by a failed write (a full disk) lacks.
inline bool IsCompletePage(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char tail[64];
    std::size_t length = 0;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        off_t start = std::max<off_t>(0, st.st_size - static_cast<off_t>(sizeof tail));
        ssize_t n = ::pread(fd, tail, sizeof tail, start);
        length = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    std::string end(tail, length);
    while (!end.empty() && (end.back() == ' ' || end.back() == '\n' || end.back() == '\r' || end.back() == '\t'))
        end.pop_back();
    constexpr std::string_view kClosingTag = "</html>";
    if (end.size() < kClosingTag.size())
        return false;
    std::string last = end.substr(end.size() - kClosingTag.size());
    for (char& c : last)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return last == kClosingTag;
}

} // namespace folder_paths
