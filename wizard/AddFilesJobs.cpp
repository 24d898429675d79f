#include "wizard/AddFilesJobs.h"

#include "platform/FolderEntries.h"
#include "platform/ui/DialogService.h"
#include "wizard/PelmarkAddMultipleFilesDlg.h"
#include "wizard/FileListIndex.h"
#include "wizard/FolderPaths.h"
#include "wizard/PelmarkToolsRavelinApp.h"

#include <chrono>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kInvalidFile = "Selected Docm file is not valid.";
constexpr const char* kAlreadyInList = "already exist in the list.";
constexpr const char* kDoNotShowAgain = "Do not show again";
constexpr const char* kExtension = "Docm";

// ---------------------------------------------------------------------------
// The page's state while a job runs, and after.

// The file dialog or folder browser was confirmed: the page shows the job.
void ShowJobStarted(CPelmarkAddMultipleFilesDlg* page, bool search)
{
    page->m_bRunning = 1;
    ui::OnUiThread([&] {
        page->m_btnStop.ShowWindow(ui::SW_SHOW);
        page->m_btnNext.ShowWindow(ui::SW_HIDE);
        page->m_staticStatus.ShowWindow(ui::SW_SHOW);
        page->m_staticCurrentFile.ShowWindow(ui::SW_SHOW);
        page->m_staticFileCountLabel.ShowWindow(ui::SW_HIDE);
        page->m_staticFileCount.ShowWindow(ui::SW_HIDE);
        page->m_progress.ShowWindow(ui::SW_SHOW);
        if (search)
            page->m_progress.SetPos(0);
    });
}

void ShowJobEnded(CPelmarkAddMultipleFilesDlg* page)
{
    page->m_bRunning = 0;
    ui::OnUiThread([&] {
        page->m_progress.ShowWindow(ui::SW_HIDE);
        page->m_btnStop.ShowWindow(ui::SW_HIDE);
        page->m_btnNext.ShowWindow(ui::SW_SHOW);
        page->m_staticStatus.ShowWindow(ui::SW_HIDE);
        page->m_staticCurrentFile.ShowWindow(ui::SW_HIDE);
    });
    page->ShowFileCountAfterJob();
}

// ---------------------------------------------------------------------------
// The add step.

// The files a run has taken into the list whose rows are not shown yet. They
// are shown together a few times a second, before any box (so the list
// behind it is up to date) and at the end of the run: the list grows as the
// user watches without costing the UI thread a round trip and a relayout of
// the whole list per file.
class NewRows {
public:
    explicit NewRows(CPelmarkAddMultipleFilesDlg* page) : m_page(page), m_lastShown(Clock::now()) {}
    ~NewRows() { Show(); }

    void Take(FileIdentity file, int position)
    {
        m_paths.push_back(file.path);
        m_position = position;
        m_page->TakeFile(std::move(file));
        if (Clock::now() - m_lastShown >= kInterval)
            Show();
    }

    void Show()
    {
        m_page->AppendRows(m_paths, m_position);
        m_paths.clear();
        m_lastShown = Clock::now();
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{40};

    CPelmarkAddMultipleFilesDlg* m_page;
    std::vector<std::string> m_paths;
    int m_position = 0;
    Clock::time_point m_lastShown;
};

// Returns false when the run is to end (Stop was answered Yes).
bool AddOneFile(CPelmarkAddMultipleFilesDlg* page, NewRows& newRows, const std::string& path, int position,
                bool fromSearch, bool& duplicatesSilenced)
{
    FileIdentity file = FileIdentity::Of(path);
    if (!page->IsNotInList(file)) {
        if (!duplicatesSilenced) {
            newRows.Show();
            ui::MessageBoxRequest box;
            box.owner = nullptr;
            box.text = path + kAlreadyInList;
            box.caption = CPelmarkToolsRavelinApp::kCaption;
            box.type = ui::MB_OK | ui::MB_ICONINFORMATION;
            box.checkBoxText = kDoNotShowAgain;
            box.checked = false;
            if (ui::MessageBox(box) == ui::IDOK && box.checked)
                duplicatesSilenced = true;
        }
        return true;
    }
    if (page->m_bRunning == 0)
        return false;
    // Only a regular file is taken: a folder, a named pipe, a socket or a
    // device named like a document is reported as a missing file is.
    if (!file.regular) {
        newRows.Show();
        page->ShowInformation(fromSearch ? path + kInvalidFile : std::string(kInvalidFile));
        return true;
    }
    newRows.Take(std::move(file), position);
    return true;
}

// ---------------------------------------------------------------------------
// The folder search.

int OpenFolderForReading(const char* path, bool followLink)
{
    return ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
}

std::atomic<SearchFolderOpener> g_openFolder{nullptr};

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A name without a "." has no extension and never matches.
bool HasExtension(const char* name, std::string_view extension)
{
    const char* dot = std::strrchr(name, '.');
    return dot && EqualsIgnoringAsciiCase(dot + 1, extension);
}

class FolderWalk {
public:
    FolderWalk(std::string_view extension, const std::atomic<int>& running, std::vector<std::string>& found)
        : m_extension(extension), m_running(running), m_found(found)
    {
    }

    // followLink: folder itself may be a link (the folder the user chose);
    // below it, links are never followed.
    void Walk(const std::string& folder, bool followLink)
    {
        try {
            std::vector<Entry> entries;
            if (!ReadFolder(folder, followLink, entries))
                return;
            for (const Entry& entry : entries) {
                if (!Running())
                    return;
                std::string path = platform::JoinPath(folder, entry.name);
                if (entry.isFolder)
                    Walk(path, false);
                else
                    m_found.push_back(std::move(path));
            }
        } catch (...) {
            // Out of memory and the like ends this folder's walk; what was
            // found so far stays.
        }
    }

private:
    struct Entry {
        std::string name;
        bool isFolder;
    };

    bool Running() const { return m_running.load(std::memory_order_relaxed) != 0; }

    // The folder's sub-folders and matching files, in the order listed; the
    // folder is closed again before any of them is entered, so that the
    // walk's depth costs no open descriptors. False when the folder cannot
    // be read or was entered before.
    bool ReadFolder(const std::string& folder, bool followLink, std::vector<Entry>& entries)
    {
        SearchFolderOpener open = g_openFolder.load();
        int fd = (open ? open : OpenFolderForReading)(folder.c_str(), followLink);
        if (fd < 0)
            return false;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || !m_visited.insert(platform::DeviceInode{st.st_dev, st.st_ino}).second) {
            ::close(fd);
            return false;
        }
        platform::DirHandle dir(::fdopendir(fd));
        if (!dir) {
            ::close(fd);
            return false;
        }
        while (Running()) {
            const dirent* entry = ::readdir(dir.get());
            if (!entry)
                break;
            const char* name = entry->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat what {};
                if (::fstatat(fd, name, &what, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(what.st_mode) ? DT_DIR : S_ISLNK(what.st_mode) ? DT_LNK : DT_REG;
            }
            if (type == DT_DIR) {
                entries.push_back({name, true});
            } else if (HasExtension(name, m_extension)) {
                // A link to a folder is neither entered nor a file.
                struct stat target {};
                if (type == DT_LNK && ::fstatat(fd, name, &target, 0) == 0 && S_ISDIR(target.st_mode))
                    continue;
                entries.push_back({name, false});
            }
        }
        return true;
    }

    std::string_view m_extension;
    const std::atomic<int>& m_running;
    std::vector<std::string>& m_found;
    std::unordered_set<platform::DeviceInode, platform::DeviceInodeHash> m_visited;
};

std::string Trimmed(const std::string& text)
{
    const char* space = " \t\r\n\v\f";
    std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos)
        return {};
    std::size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

} // namespace

void SetSearchFolderOpenerForTesting(SearchFolderOpener opener)
{
    g_openFolder.store(opener);
}

void SearchFolderTree(const std::string& folder, const std::string& extension, const std::atomic<int>& running,
                      std::vector<std::string>& found)
{
    FolderWalk walk(extension, running, found);
    walk.Walk(folder, true);
}

void CPelmarkAddMultipleFilesDlg::SearchFolder(const std::string& folder, const std::string& extension)
{
    SearchFolderTree(folder, extension, m_bRunning, m_arrFoundFiles);
}

void AddFilesToList(CPelmarkAddMultipleFilesDlg* page, const std::vector<std::string>& paths, bool fromSearch)
{
    bool duplicatesSilenced = false; // for this run only
    NewRows newRows(page);
    int position = 0;
    for (const std::string& path : paths)
        if (!AddOneFile(page, newRows, path, ++position, fromSearch, duplicatesSilenced))
            break;
}

unsigned AddFilesThreadProc(void* pParam)
{
    auto* page = static_cast<CPelmarkAddMultipleFilesDlg*>(pParam);
    ui::FileDialogRequest request;
    request.owner = page; // modal to the page: no second job while it is open
    request.multiSelect = true;
    request.filterDescription = "Docm File(s) (*.Docm)";
    request.filterPattern = "*.Docm";
    request.defaultExtension = kExtension;
    std::vector<std::string> selection;
    if (ui::GetOpenFileNames(request, selection)) {
        ShowJobStarted(page, false);
        const int count = static_cast<int>(selection.size());
        page->m_progress.SetRange32(0, count);
        page->m_progress.SetPos(0);
        AddFilesToList(page, selection, false);
        page->m_progress.SetPos(count);
    }
    ShowJobEnded(page);
    return 1;
}

unsigned SearchFilesThreadProc(void* pParam)
{
    auto* page = static_cast<CPelmarkAddMultipleFilesDlg*>(pParam);
    ui::FolderDialogRequest request;
    request.owner = page;
    request.title = "Select folder to search file(s)";
    std::string chosen;
    if (!ui::BrowseForFolder(request, chosen))
        return 1;
    // A typed name may carry white space at its ends; a folder whose own name
    // does is taken as it is.
    std::string folder = folder_paths::IsExistingFolder(chosen) ? chosen : Trimmed(chosen);
    if (!folder_paths::IsExistingFolder(folder))
        return 1;

    ShowJobStarted(page, true);
    page->m_arrFoundFiles.clear();
    page->SearchFolder(folder, kExtension);
    const int count = static_cast<int>(page->m_arrFoundFiles.size());
    page->m_progress.SetRange32(0, count);
    AddFilesToList(page, page->m_arrFoundFiles, true);
    page->m_progress.SetPos(count);
    ShowJobEnded(page);
    return 1;
}
