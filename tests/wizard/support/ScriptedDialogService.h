#pragma once

#include "platform/ui/DialogService.h"

#include <QString>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class QWidget;

namespace testing_support {

// Answers the message boxes, file dialogs, folder browser and menus of the
// pages from a script and records what they showed. Installed while it lives.
class ScriptedDialogService : public ui::DialogService {
public:
    struct Box {
        ui::Dialog* owner = nullptr;
        std::string text;
        std::string caption;
        unsigned type = 0;
        std::string checkBoxText;
        bool checkedWhenOpened = false;
    };

    ScriptedDialogService();
    ~ScriptedDialogService() override;

    // Answers for the next boxes, in order; when none is queued a box is
    // answered IDOK (IDNO for a question).
    void QueueAnswer(int button, bool tickCheckBox = false);
    // Runs instead of the queued answer while set (the box "is open" meanwhile).
    std::function<int(ui::MessageBoxRequest&)> onMessageBox;

    std::vector<Box> Boxes() const;
    std::vector<std::string> Texts() const;
    void ClearBoxes();

    std::deque<std::vector<std::string>> openFileAnswers; // empty vector: cancelled
    std::vector<ui::FileDialogRequest> fileRequests;
    // Runs instead of the queued file answer while set (the dialog "is open" meanwhile).
    std::function<bool(std::vector<std::string>&)> onOpenFileNames;
    std::deque<std::string> folderAnswers;                // "": cancelled
    std::vector<ui::FolderDialogRequest> folderRequests;
    // Runs instead of the queued folder answer while set (the browser "is open" meanwhile).
    std::function<bool(std::string&)> onBrowseForFolder;
    std::deque<int> menuAnswers;                          // 0: dismissed
    int menusShown = 0;
    std::vector<std::string> opened;                      // OpenWithDesktop
    bool desktopOpens = true;                             // OpenWithDesktop's answer

    int MessageBox(ui::MessageBoxRequest& request) override;
    bool GetOpenFileNames(const ui::FileDialogRequest& request, std::vector<std::string>& files) override;
    bool BrowseForFolder(const ui::FolderDialogRequest& request, std::string& folder) override;
    int TrackPopupMenu(const ui::Menu& popup, ui::Wnd& anchor) override;
    bool OpenWithDesktop(const std::string& pathOrAddress) override;

private:
    mutable std::mutex m_lock;
    std::vector<Box> m_boxes;
    std::deque<std::pair<int, bool>> m_answers;
};

// Types text into widget key by key as a keyboard would, any character
// (QTest's key clicks take ASCII only).
void TypeKeys(QWidget* widget, const QString& text);

// Creates the process's QApplication on first use (tests run offscreen).
void EnsureQApplication();

// Lets the UI thread run its queued calls and events until done() or the
// limit passes; returns done().
bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000);

// Runs the UI thread's events one pass at a time until done() or the limit
// passes; returns done(). A job waits for each call it makes to the UI, so
// every pass moves it by about one call and a test can act between two of them.
bool StepUntil(const std::function<bool()>& done, int limitMs = 60000);

} // namespace testing_support

namespace testing_support {

// Points TMPDIR at folder (and unsets XDG_RUNTIME_DIR) while it lives, so
// that the work folder is made inside a test's own folder.
class ScopedTemporaryBase {
public:
    explicit ScopedTemporaryBase(const std::string& folder);
    ~ScopedTemporaryBase();
    ScopedTemporaryBase(const ScopedTemporaryBase&) = delete;
    ScopedTemporaryBase& operator=(const ScopedTemporaryBase&) = delete;

private:
    bool m_hadTmp = false;
    std::string m_tmp;
    bool m_hadRuntime = false;
    std::string m_runtime;
};

} // namespace testing_support
