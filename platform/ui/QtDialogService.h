#pragma once

#include "platform/ui/DialogService.h"

namespace ui {

// The desktop's own boxes and dialogs: Qt's message box, file dialog and
// folder browser, a pop-up menu, and the desktop's URL handlers.
class QtDialogService : public DialogService {
public:
    int MessageBox(MessageBoxRequest& request) override;
    bool GetOpenFileNames(const FileDialogRequest& request, std::vector<std::string>& files) override;
    bool BrowseForFolder(const FolderDialogRequest& request, std::string& folder) override;
    int TrackPopupMenu(const Menu& popup, Wnd& anchor) override;
    bool OpenWithDesktop(const std::string& pathOrAddress) override;

    // A pattern such as "*.docm" as a pattern that matches any letter case
    // ("*.[dD][oO][cC][mM]"), since the desktop's file dialog matches exactly.
    static std::string CaseInsensitivePattern(const std::string& pattern);
};

} // namespace ui
