#pragma once

#include "platform/DeviceInode.h"
#include "platform/ui/WinApp.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace ui {
class ListCtrl;
}

// Selection and recovery modes; 0 means not chosen yet.
constexpr int SELECTION_SINGLE = 1;
constexpr int SELECTION_MULTIPLE = 2;
constexpr int RECOVERY_STANDARD = 1;
constexpr int RECOVERY_ADVANCED = 2;

// The single-instance name, its handle and the error its creation reported,
// set by the program's static start-up (TheApp.cpp) before the application
// object is built. -1 and 0 when the program made no such attempt.
extern int g_hInstanceMutex;
extern unsigned long g_dwInstanceMutexError;
constexpr const char* kInstanceMutexName = "Global\\{PELMARKTOOLSTRELVANEV2.0_EXE_RUNNING}";
constexpr unsigned long ERROR_ALREADY_EXISTS = 183;

// The application object: the state the pages and the recovery jobs share,
// the start-up that runs the main page, and the services every page and job
// uses (work folder, embedded files, picture files, help and About).
//
// m_bRunning (from platform::Application) is 1 while a recovery job runs.
// The other members are written on the UI thread before a job starts (the
// thread start orders those writes before the job's reads) or by the job alone.
class CPelmarkToolsRavelinApp : public ui::WinApp {
public:
    static constexpr const char* kCaption = "Pelmark Trelvane(Full) v2.0";
    static constexpr const char* kRegistryKey = "PelmarkToolsTrelvaneFullv2.0";
    // An HTML page, opened with the desktop's viewer; the build puts it
    // beside the program.
    static constexpr const char* kHelpFileName = "PelmarkTools Trelvane.html";

    CPelmarkToolsRavelinApp();
    ~CPelmarkToolsRavelinApp() override;

    bool InitInstance() override;
    int ExitInstance() override;

    ui::ListCtrl* m_pFileList = nullptr;
    std::atomic<int> m_nSelectionMode{0};
    std::atomic<int> m_nRecoveryMode{0};
    std::string m_strSelectedFile;
    std::vector<std::string> m_arrImageFiles;
    std::string m_strImageFolder;

    // Services.
    //
    // Opens the help page with the desktop's viewer; says so when the page is
    // missing, or when the desktop has no viewer for it (HelpNotOpenedText).
    void ShowHelpFile();
    static std::string HelpNotOpenedText(const std::string& helpPath);
    void ShowAboutBox();
    std::string GetTempWorkFolder();
    // Empties folder, all but the pages a preview pane still loads
    // (KeepPanePage), which stay with the folders holding them. Any thread.
    void DeleteFolderTree(const std::string& folder);
    // Empties the work folder so, and removes it when nothing stayed.
    void CleanTempWorkFolder();
    // The file at path, in the work folder, is a page a preview pane is
    // loading: emptying the work folder leaves it until ReleasePanePage,
    // which deletes it (unless another file has taken its path). Any thread.
    void KeepPanePage(const std::string& path);
    void ReleasePanePage(const std::string& path);
    bool ExtractWaitPage(std::string& path);
    bool ExtractTemplatePackage(std::string& path);
    std::string GetFileNameFromPath(const std::string& path);
    std::string WriteMessagePage(const std::string& text);
    bool CollectImageFiles(const std::string& folder);
    bool CopyImageFiles(const std::string& folder);

    // The folder the program was started from, with a trailing "/": where
    // the help file is looked for.
    static std::string GetProgramFolder();
    // Tests make the program's folder one of their own, so that a help file
    // beside the test program plays no part ("" restores the real one).
    static void SetProgramFolderForTesting(const std::string& folder);

private:
    bool ExtractResource(int resourceId, const char* fileName, std::string& path);

    struct PanePage {
        std::string path;
        platform::DeviceInode file;
    };
    // Guards the pane pages and every emptying of a folder.
    std::mutex m_workFolderLock;
    std::vector<PanePage> m_panePages;
};

// The live application object, as every page and job reaches it.
CPelmarkToolsRavelinApp& GetApp();
