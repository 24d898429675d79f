#include "wizard/WorkFolder.h"

#include "wizard/NameLimit.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Where a work folder is reported when no private place exists: nothing can
// be created below /proc, not even by the superuser.
constexpr const char* kUnavailable = "/proc/trelvane-work-folder-unavailable/";

bool IsPrivateFolder(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool MakePrivateFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    return IsPrivateFolder(path);
}

// The folder a variable names, with every link on its way resolved now: a
// link that another user owns could be turned elsewhere between two uses.
std::string Resolved(const char* path)
{
    if (!path || path[0] != '/')
        return {};
    char* real = ::realpath(path, nullptr);
    if (!real)
        return {};
    std::string result = real;
    std::free(real);
    return result;
}

// Nobody else can rename or replace what we make in path: it and every folder
// above it belong to us or to root, and each one that others may write is
// sticky (only an entry's owner may then rename or remove it).
bool NobodyElseCanReplaceEntriesOf(std::string path)
{
    for (;;) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        if (st.st_uid != ::geteuid() && st.st_uid != 0)
            return false;
        if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (st.st_mode & S_ISVTX) == 0)
            return false;
        if (path == "/")
            return true;
        std::size_t slash = path.rfind('/');
        path = slash == 0 ? std::string("/") : path.substr(0, slash);
    }
}

std::string TemporaryBase()
{
    std::string runtime = Resolved(std::getenv("XDG_RUNTIME_DIR"));
    if (!runtime.empty() && IsPrivateFolder(runtime) && NobodyElseCanReplaceEntriesOf(runtime))
        return runtime;
    std::string tmp = Resolved(std::getenv("TMPDIR"));
    if (!tmp.empty() && NobodyElseCanReplaceEntriesOf(tmp))
        return tmp;
    return "/tmp";
}

std::string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string WorkFolder::PrivateRoot()
{
    static std::mutex lock;
    static std::string fallback;
    std::lock_guard guard(lock);
    std::string base = StripTrailingSlashes(TemporaryBase());
    std::string uid = std::to_string(::geteuid());
    std::string root = base + "/trelvane-" + uid;
    if (MakePrivateFolder(root))
        return root;
    // The usual name is taken by something that is not ours alone.
    if (!fallback.empty() && IsPrivateFolder(fallback))
        return fallback;
    std::string pattern = base + "/trelvane-" + uid + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr)
        return {};
    fallback = buffer.data();
    return IsPrivateFolder(fallback) ? fallback : std::string();
}

std::string WorkFolder::Ensure()
{
    std::string root = PrivateRoot();
    if (root.empty())
        return kUnavailable;
    std::string folder = root + "/" + kName;
    if (::mkdir(folder.c_str(), 0700) != 0 && errno == EEXIST) {
        struct stat st {};
        // Nobody else can write here; a link in its place is not ours to follow.
        if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            ::unlink(folder.c_str());
            ::mkdir(folder.c_str(), 0700);
        }
    }
    return folder + "/";
}

void WorkFolder::DeleteContent(const std::string& folder, const std::vector<platform::DeviceInode>& keep)
{
    std::string path = StripTrailingSlashes(folder);
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(path, ec)))
        return;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    for (const fs::directory_entry& entry : entries) {
        std::error_code status;
        fs::file_status kind = entry.symlink_status(status);
        if (status)
            continue;
        if (fs::is_directory(kind)) {
            DeleteContent(entry.path().string(), keep);
            ::rmdir(entry.path().c_str());
        } else if (keep.empty() || std::find(keep.begin(), keep.end(), platform::DeviceInode::OfEntry(entry.path().string())) == keep.end()) {
            ::unlink(entry.path().c_str());
        }
    }
}

std::string WorkFolder::PackageFolderName(const std::string& fileName, std::size_t nameLimit)
{
    static constexpr std::string_view kTaken[] = {kWaitPage,         kTemplatePackage, kPreviewTemplateFolder,
                                                  kSaveTemplateFolder, kMessagePage,     kRebuildFolder,
                                                  "",                 ".",              ".."};
    const bool taken = std::any_of(std::begin(kTaken), std::end(kTaken), [&](std::string_view name) {
        return name.size() == fileName.size() && ::strncasecmp(name.data(), fileName.data(), name.size()) == 0;
    });
    if (!taken)
        return name_limit::ShortenName(fileName, nameLimit);
    const std::string suffix = kPackageSuffix;
    return name_limit::ShortenName(fileName, nameLimit > suffix.size() ? nameLimit - suffix.size() : 0) + suffix;
}

bool WorkFolder::IsPictureName(const std::string& name)
{
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    static constexpr std::string_view kPictures[] = {"jpg", "bmp", "png", "gif", "emf", "jpeg", "wmf"};
    for (std::string_view picture : kPictures)
        if (extension == picture)
            return true;
    return false;
}
