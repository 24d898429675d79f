/*
 * Implements the application object: a start-up that refuses a second instance and otherwise runs
 * the main page modally, plus the services that pages and jobs reach through GetApp(). Embedded
 * resources and message pages are written into the folder WorkFolder::Ensure returns. That folder
 * is emptied while sparing preview-pane pages, which KeepPanePage records and ReleasePanePage
 * drops, both under m_workFolderLock. Picture services walk a tree with WalkPictures and either
 * collect the paths in m_arrImageFiles or copy the files flat into m_strImageFolder. The program
 * folder comes from /proc/self/exe unless a test has set one under its own mutex.
 */
#include "wizard/PelmarkToolsRavelinApp.h"

#include "platform/File.h"
#include "platform/Resource.h"
#include "platform/ui/Constants.h"
#include "platform/ui/DialogService.h"
#include "platform/ui/Theme.h"
#include "res/ResourceIds.h"
#include "wizard/PelmarkAboutDlg.h"
#include "wizard/PelmarkToolsRavelinDlg.h"
#include "wizard/WorkFolder.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

// These stay at -1 and 0 when start-up never sets them, and InitInstance then goes on to the main
// page.
int g_hInstanceMutex = -1;
unsigned long g_dwInstanceMutexError = 0;

namespace {

// Copies one regular file; the target is replaced, and neither end is ever
// reached through a link.
bool CopyRegularFile(const std::string& from, const std::string& to)
{
    // The source is opened with modeNoFollow too, so the copy fails and returns false if a link
    // now stands where the picture was listed.
    platform::File source;
    if (!source.Open(from, platform::File::modeRead | platform::File::modeNoFollow))
        return false;
    struct stat st {};
    // An existing target that is not a folder (a file or a link) is unlinked first, so the copy
    // goes into a freshly created file and not through a link or into a file another name shares.
    // A folder at the target is not removed.
    if (::lstat(to.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        ::unlink(to.c_str());
    platform::File target;
    if (!target.Open(to, platform::File::modeWrite | platform::File::modeCreate | platform::File::modeNoFollow))
        return false;
    // The copy runs in 64 KiB chunks. Read returns the number of bytes read, 0 at the end and a
    // negative count on error. A failed Write ends the copy with false.
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        std::int64_t n = source.Read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        if (!target.Write(buffer.data(), static_cast<std::size_t>(n)))
            return false;
    }
}

// Strips every trailing '/' but keeps a lone root: "/a//" becomes "/a", "/" stays "/" and "" stays
// empty.
std::string WithoutTrailingSlash(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Walks folder depth first in the order the file system lists it and calls
// onPicture(full path, name) for every picture file. Links are neither
// followed nor reported.
template <class OnPicture>
bool WalkPictures(const std::string& folder, OnPicture&& onPicture)
{
    try {
        std::string base = WithoutTrailingSlash(folder);
        std::error_code ec;
        // With an error_code, listing errors do not throw; an unreadable folder or a failed step
        // just ends this level's loop. The catch below turns anything that is thrown, including
        // from the callback, into false.
        for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code status;
            // symlink_status describes the entry itself, so a link to a folder is not descended
            // into and a link to a picture is not reported. An entry whose status cannot be read
            // is skipped.
            fs::file_status kind = it->symlink_status(status);
            if (status)
                continue;
            std::string name = it->path().filename().string();
            // The path is rebuilt from base and the bare name, so "pics/" and "pics" both yield
            // "pics/a.jpg".
            std::string path = base + "/" + name;
            if (fs::is_directory(kind))
                WalkPictures(path, onPicture);
            else if (fs::is_regular_file(kind) && WorkFolder::IsPictureName(name))
                onPicture(path, name);
        }
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

// No recovery job runs until a page sets the flag to 1.
CPelmarkToolsRavelinApp::CPelmarkToolsRavelinApp()
{
    m_bRunning = 0;
}

CPelmarkToolsRavelinApp::~CPelmarkToolsRavelinApp() = default;

CPelmarkToolsRavelinApp& GetApp()
{
    // The cast checks that the current platform application is this class. When it is not, one
    // object made on first use is returned for the rest of the run.
    if (auto* app = dynamic_cast<CPelmarkToolsRavelinApp*>(&platform::Application::Current()))
        return *app;
    // Code that runs without the program's object (a tool or a test) still
    // gets a working one.
    static CPelmarkToolsRavelinApp* standIn = new CPelmarkToolsRavelinApp;
    return *standIn;
}

// Returns false on every path. The interface lives inside the main page's DoModal, and this call
// returns only when that modal loop ends.
bool CPelmarkToolsRavelinApp::InitInstance()
{
    ui::WinApp::InitInstance();
    ui::Theme::Apply();
    SetRegistryKey(kRegistryKey);
    // A second instance shows only the message and never builds the main page.
    if (g_dwInstanceMutexError == ERROR_ALREADY_EXISTS) {
        ui::MessageBox(nullptr, "Another instance of application is already running", kCaption,
                       ui::MB_OK | ui::MB_ICONINFORMATION);
        return false;
    }
    CPelmarkToolsRavelinDlg dlg(nullptr);
    // m_pMainWnd points at the stack dialog only while DoModal runs and is cleared before the
    // dialog goes out of scope.
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    return false;
}

int CPelmarkToolsRavelinApp::ExitInstance()
{
    return ui::WinApp::ExitInstance();
}

namespace {

std::mutex g_programFolderLock;
std::string g_programFolderForTesting;

} // namespace

// Adds a trailing '/' when it is missing, so "/tmp/t" is stored as "/tmp/t/". "" is stored as is
// and turns the override off.
void CPelmarkToolsRavelinApp::SetProgramFolderForTesting(const std::string& folder)
{
    std::lock_guard lock(g_programFolderLock);
    g_programFolderForTesting = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

std::string CPelmarkToolsRavelinApp::GetProgramFolder()
{
    {
        // Only the override is read under the lock; the lock is released before the file system is
        // queried.
        std::lock_guard lock(g_programFolderLock);
        if (!g_programFolderForTesting.empty())
            return g_programFolderForTesting;
    }
    std::error_code ec;
    // On Linux, /proc/self/exe links to the running program. If it cannot be read, "./" makes the
    // help file be looked for in the current folder.
    fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return "./";
    std::string folder = program.parent_path().string();
    // "/opt/app/prog" gives the parent "/opt/app" and then "/opt/app/". "/prog" gives "/", which
    // already ends in '/' and is returned unchanged.
    return folder.empty() || folder.back() != '/' ? folder + "/" : folder;
}

void CPelmarkToolsRavelinApp::ShowHelpFile()
{
    std::string helpPath = GetProgramFolder() + kHelpFileName;
    struct stat st {};
    // stat follows links, so a help file reached through a link counts. Anything that is not a
    // regular file is treated as missing.
    if (::stat(helpPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        ui::MessageBox(nullptr, "Pelmark Trelvane help file not found, please re-install the software.", kCaption,
                       ui::MB_OK | ui::MB_ICONINFORMATION);
        return;
    }
    // A desktop without a viewer for the page (no launcher at all, as on a
    // bare window manager) would otherwise leave Help doing nothing visible.
    if (!ui::OpenWithDesktop(helpPath))
        ui::MessageBox(nullptr, HelpNotOpenedText(helpPath), kCaption, ui::MB_OK | ui::MB_ICONINFORMATION);
}

std::string CPelmarkToolsRavelinApp::HelpNotOpenedText(const std::string& helpPath)
{
    return "Pelmark Trelvane help file could not be opened, no program to show it was found. "
           "Please open it in a web browser:\n" +
           helpPath;
}

void CPelmarkToolsRavelinApp::ShowAboutBox()
{
    CPelmarkAboutDlg dlg;
    dlg.DoModal();
}

std::string CPelmarkToolsRavelinApp::GetTempWorkFolder()
{
    return WorkFolder::Ensure();
}

void CPelmarkToolsRavelinApp::DeleteFolderTree(const std::string& folder)
{
    // Holding the lock keeps KeepPanePage and ReleasePanePage from changing the list while the
    // folder is emptied. Kept pages are passed by device and inode, not by path.
    std::lock_guard lock(m_workFolderLock);
    std::vector<platform::DeviceInode> kept;
    for (const PanePage& page : m_panePages)
        kept.push_back(page.file);
    WorkFolder::DeleteContent(folder, kept);
}

void CPelmarkToolsRavelinApp::CleanTempWorkFolder()
{
    // The trailing '/' is removed so lstat and rmdir name the folder itself.
    std::string folder = WithoutTrailingSlash(GetTempWorkFolder());
    struct stat st {};
    // lstat leaves a link standing in for the folder neither emptied nor removed. rmdir only
    // removes an empty folder, so a folder still holding a kept page stays.
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        DeleteFolderTree(folder);
        ::rmdir(folder.c_str());
    }
}

void CPelmarkToolsRavelinApp::KeepPanePage(const std::string& path)
{
    std::lock_guard lock(m_workFolderLock);
    // A path whose file cannot be identified is not recorded. Each call adds an entry, even for a
    // path already kept.
    if (std::optional<platform::DeviceInode> file = platform::DeviceInode::OfEntry(path))
        m_panePages.push_back({path, *file});
}

void CPelmarkToolsRavelinApp::ReleasePanePage(const std::string& path)
{
    std::lock_guard lock(m_workFolderLock);
    auto kept = std::find_if(m_panePages.begin(), m_panePages.end(),
                             [&](const PanePage& page) { return page.path == path; });
    // Only the first entry with this path is released. An unknown path is ignored.
    if (kept == m_panePages.end())
        return;
    // The file is unlinked only while the recorded device and inode are still at the path, so a
    // file that has since taken the path survives.
    if (platform::DeviceInode::OfEntry(path) == kept->file)
        ::unlink(path.c_str());
    m_panePages.erase(kept);
}

bool CPelmarkToolsRavelinApp::ExtractWaitPage(std::string& path)
{
    return ExtractResource(IDR_WAIT_PAGE, WorkFolder::kWaitPage, path);
}

bool CPelmarkToolsRavelinApp::ExtractTemplatePackage(std::string& path)
{
    return ExtractResource(IDR_TEMPLATE_PACKAGE, WorkFolder::kTemplatePackage, path);
}

// On every failure the path is cleared and false returned, so an empty path always goes with
// false.
bool CPelmarkToolsRavelinApp::ExtractResource(int resourceId, const char* fileName, std::string& path)
{
    try {
        std::span<const std::byte> bytes = platform::FindResource(resourceId);
        if (bytes.empty()) {
            path.clear();
            return false;
        }
        std::string folder = GetTempWorkFolder();
        if (folder.empty() || folder.back() != '/')
            folder += '/';
        // Any old file or link at the target is unlinked before the create-and-no-follow open, so
        // the bytes land in a new file.
        std::string target = folder + fileName;
        ::unlink(target.c_str());
        platform::File file;
        if (!file.Open(target, platform::File::modeWrite | platform::File::modeCreate | platform::File::modeNoFollow)) {
            path.clear();
            return false;
        }
        // A short write (a full disk) is a failure: a truncated package
        // would otherwise pass for the template.
        if (!file.Write(bytes.data(), bytes.size())) {
            // The file is closed before it is unlinked and the path cleared.
            file.Close();
            ::unlink(target.c_str());
            path.clear();
            return false;
        }
        file.Close();
        path = target;
        return true;
    } catch (...) {
        path.clear();
        return false;
    }
}

// Returns the text after the last '/': "/a/b.docm" gives "b.docm" and "dir/" gives "". A path with
// no '/' at all, such as "b.docm", gives "".
std::string CPelmarkToolsRavelinApp::GetFileNameFromPath(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(slash + 1);
}

std::string CPelmarkToolsRavelinApp::WriteMessagePage(const std::string& text)
{
    // Replaces any earlier message page. An empty result means the page could not be written.
    std::string target = GetTempWorkFolder() + WorkFolder::kMessagePage;
    ::unlink(target.c_str());
    platform::File file;
    if (!file.Open(target, platform::File::modeReadWrite | platform::File::modeCreate | platform::File::modeNoFollow))
        return {};
    // The text's UTF-16LE code units, two bytes each, no terminating zero;
    // the page carries no markup of its own. The byte-order mark in front is
    // what makes the preview pane read them as UTF-16: without it the pane
    // takes the bytes for a one-byte character set and drops the zeros, which
    // only happens to look right for Latin-1 text.
    QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // For "é" (UTF-8 C3 A9) the code unit is U+00E9, written low byte first as E9 00, so the file
    // holds FF FE E9 00. A character outside the Basic Multilingual Plane comes as two surrogate
    // units, four bytes.
    std::string bytes = "\xFF\xFE";
    bytes.reserve(2 + static_cast<std::size_t>(wide.size()) * 2);
    for (QChar unit : wide) {
        char16_t code = unit.unicode();
        bytes += static_cast<char>(code & 0xFF);
        bytes += static_cast<char>(code >> 8);
    }
    bool written = file.Write(bytes.data(), bytes.size());
    file.Close();
    if (!written) {
        ::unlink(target.c_str());
        return {};
    }
    return target;
}

bool CPelmarkToolsRavelinApp::CollectImageFiles(const std::string& folder)
{
    // Appends without clearing, so a second call adds to the paths already collected.
    return WalkPictures(folder, [this](const std::string& path, const std::string&) { m_arrImageFiles.push_back(path); });
}

bool CPelmarkToolsRavelinApp::CopyImageFiles(const std::string& folder)
{
    // Pictures are copied flat under their bare names, so same-named pictures from different
    // subfolders overwrite each other and the last one walked wins.
    std::string destination = WithoutTrailingSlash(m_strImageFolder);
    return WalkPictures(folder, [&](const std::string& path, const std::string& name) {
        CopyRegularFile(path, destination + "/" + name);
    });
}
