#pragma once

#include "platform/ui/DialogService.h"

namespace ui {

// The desktop's own boxes and dialogs: Qt's message box, Qt's file dialog
// for files and folders (the desktop's native one where it has one), a
// pop-up menu, and the desktop's URL handlers.
class QtDialogService : public DialogService {
public:
    int MessageBox(MessageBoxRequest& request) override;
    bool GetOpenFileNames(const FileDialogRequest& request, std::vector<std::string>& files) override;
    bool BrowseForFolder(const FolderDialogRequest& request, std::string& folder) override;
    int TrackPopupMenu(const Menu& popup, Wnd& anchor) override;
    bool OpenWithDesktop(const std::string& pathOrAddress) override;
};

} // namespace ui
