#include "zip/EntryPath.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace zip {

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// A leading separator or a drive ("C:") anchors a name outside any folder.
bool IsAbsoluteName(std::string_view name)
{
    if (IsSeparator(name.front()))
        return true;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    return name.size() >= 2 && name[1] == ':' &&
           ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'));
}

// Packages written on one system may use either separator.
std::vector<std::string> SplitComponents(std::string_view name)
{
    std::vector<std::string> components;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || IsSeparator(name[i])) {
            if (i > start)
                components.emplace_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    return components;
}

bool IsSymbolicLink(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Refuses a path whose folders below base pass through a link; the file
// itself is opened without following one.
bool FoldersAreReal(const std::string& base, std::string_view relative)
{
    std::string current = base;
    std::size_t start = 0;
    for (std::size_t i = 0; i < relative.size(); ++i) {
        if (relative[i] != '/')
            continue;
        if (i > start) {
            current.append(relative.substr(start, i - start));
            if (IsSymbolicLink(current))
                return false;
            current.push_back('/');
        }
        start = i + 1;
    }
    return true;
}

} // namespace

std::string MakeEntryOutputPath(std::string_view storedName, const std::string& base,
                                std::vector<std::string>& parts)
{
    // The name ends at its first zero byte.
    const std::string_view name = storedName.substr(0, storedName.find('\0'));
    parts.clear();
    if (name.empty() || IsAbsoluteName(name))
        return {};
    std::vector<std::string> components = SplitComponents(name);
    if (std::find(components.begin(), components.end(), "..") != components.end())
        return {};

    std::string folder = base;
    std::string fileName;
    const std::size_t lastSlash = name.rfind('/');
    if (lastSlash != std::string_view::npos && lastSlash > 0) {
        parts = std::move(components);
        // Every component but the last is a folder; failures (one that exists
        // already among them) are ignored and show up when the file is created.
        for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
            folder += parts[k];
            ::mkdir(folder.c_str(), 0777);
            if (IsSymbolicLink(folder))
                return {};
            folder += '/';
        }
        fileName = name.substr(lastSlash + 1);
    } else {
        fileName = name;
    }
    // A backslash after the last '/' still separates folders, which are not
    // created for it: the file lands there only when they exist already.
    std::replace(fileName.begin(), fileName.end(), '\\', '/');

    std::string path = folder + fileName;
    if (!FoldersAreReal(base, std::string_view(path).substr(base.size())))
        return {};
    return path;
}

} // namespace zip
