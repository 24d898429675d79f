#pragma once

#include "platform/Application.h"

#include <chrono>
#include <string>

namespace ui {

class Dialog;

// The desktop application object. Run creates the Qt application, calls
// InitInstance (which runs the main page modally) and ExitInstance, then
// ends every job still running before the windows go: the running flag
// falls to 0, each page with a job is told to stop it, the jobs are released
// from any UI call they wait on, and the process waits for them (bounded; a
// job that still runs after that leaves the process without its static
// clean-up rather than racing it).
class WinApp : public platform::Application {
public:
    WinApp();
    ~WinApp() override;

    virtual bool InitInstance();
    virtual int ExitInstance();
    int Run(int argc, char** argv);

    // The settings name of the application; nothing is stored under it.
    void SetRegistryKey(const std::string& key);
    const std::string& GetRegistryKey() const { return m_registryKey; }

    // The live application object (null when the current one is not a WinApp).
    static WinApp* Current();

    // What Run does after ExitInstance; true when every job ended in time.
    bool EndJobs(std::chrono::milliseconds limit);

    Dialog* m_pMainWnd = nullptr;

private:
    std::string m_registryKey;
};

} // namespace ui
