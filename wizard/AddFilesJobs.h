#pragma once

#include <atomic>
#include <string>
#include <vector>

class CPelmarkAddMultipleFilesDlg;

// The add-multiple-files page's two jobs. Each runs on a worker thread with
// the page as its parameter, asks the user first (a file dialog or a folder
// browser, both modal to the page) and then puts the paths into the page's
// list through the same add step: a path that is already there gets the
// duplicate box (which the user can silence for the rest of the run), a path
// where no regular file is (nothing, a folder, a pipe, a socket, a device)
// gets the invalid-file message, any other becomes the last row. While the paths are added the page's running flag is 1; Stop
// clears it and the job ends at its next new path, or at once while
// searching. Both return 1.
unsigned AddFilesThreadProc(void* pParam);
unsigned SearchFilesThreadProc(void* pParam);

// Adds paths to the page's list, path k of n at progress position k; the
// search job's invalid-file message starts with the path. Stops early when
// the running flag is 0 at a path that is not in the list yet.
void AddFilesToList(CPelmarkAddMultipleFilesDlg* page, const std::vector<std::string>& paths, bool fromSearch);

// Depth first under folder, in the order the file system lists each folder,
// appends to found every file whose name ends in "." and extension in any
// letter case (ASCII), a sub-folder's files at the point where the sub-folder
// is listed. Links to folders are not followed, no folder is entered twice
// (bind mounts), a folder that cannot be read is passed over, and the walk
// ends as soon as running is 0.
void SearchFolderTree(const std::string& folder, const std::string& extension, const std::atomic<int>& running,
                      std::vector<std::string>& found);

// Tests replace how the search opens a folder (permissions do not stop root,
// so a test that needs an unreadable folder makes one here). The opener
// returns a descriptor for reading the folder, or -1 with errno set. Null
// restores the default.
using SearchFolderOpener = int (*)(const char* path, bool followLink);
void SetSearchFolderOpenerForTesting(SearchFolderOpener opener);
