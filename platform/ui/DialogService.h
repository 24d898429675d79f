#pragma once

#include "platform/ui/Constants.h"

#include <string>
#include <vector>

namespace ui {

class Dialog;
class Menu;
class Wnd;

struct MessageBoxRequest {
    Dialog* owner = nullptr;      // null: a box with no owner window
    std::string text;
    std::string caption;
    unsigned type = MB_OK;        // MB_OK or MB_YESNO, with MB_ICONINFORMATION or MB_ICONQUESTION
    std::string checkBoxText;     // non-empty: the box carries this check box
    bool checked = false;         // in: the box's state when it opens; out: when it closed
};

struct FileDialogRequest {
    Dialog* owner = nullptr;
    bool multiSelect = false;
    bool fileMustExist = false;
    std::string filterDescription; // ".Docm Files (*.docm)"
    std::string filterPattern;     // "*.docm": matched without regard to letter case
    std::string defaultExtension;  // appended to a typed name without one
    std::string initialFileName;
    std::string title;
};

struct FolderDialogRequest {
    Dialog* owner = nullptr;
    std::string title;
    bool newFolderButton = false;
    // Where the dialog opens (bytes; a folder the caller found to exist).
    // Empty: in the folder chosen last.
    std::string initialFolder;
};

// Everything the pages ask the user through the desktop, and the desktop's
// handlers: one place to replace for tests, which answer boxes and dialogs
// from a script and record what was shown. Called on the UI thread.
class DialogService {
public:
    virtual ~DialogService() = default;

    // IDOK, IDYES or IDNO.
    virtual int MessageBox(MessageBoxRequest& request) = 0;
    // True with the chosen full paths; false when cancelled.
    virtual bool GetOpenFileNames(const FileDialogRequest& request, std::vector<std::string>& files) = 0;
    // True with the chosen folder; false when cancelled.
    virtual bool BrowseForFolder(const FolderDialogRequest& request, std::string& folder) = 0;
    // Drops popup down under anchor; the chosen command id, or 0 when dismissed.
    virtual int TrackPopupMenu(const Menu& popup, Wnd& anchor) = 0;
    // Opens a file or an address with the desktop's handler; false when none took it.
    virtual bool OpenWithDesktop(const std::string& pathOrAddress) = 0;

    // The service in use: the installed one, else the desktop's own.
    static DialogService& Current();
    // Installs service (null: back to the desktop's own). The caller keeps ownership.
    static void Install(DialogService* service);
};

// Helpers callable from any thread; they run on the UI thread. A call from an
// abandoned worker returns 0 / false without showing anything.
int MessageBox(MessageBoxRequest& request);
int MessageBox(Dialog* owner, const std::string& text, const std::string& caption, unsigned type);
bool GetOpenFileNames(const FileDialogRequest& request, std::vector<std::string>& files);
bool BrowseForFolder(const FolderDialogRequest& request, std::string& folder);
bool OpenWithDesktop(const std::string& pathOrAddress);

} // namespace ui
