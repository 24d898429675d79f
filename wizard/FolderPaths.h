#pragma once

#include <string>

#include <sys/stat.h>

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

} // namespace folder_paths
