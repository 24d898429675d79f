// The program's static objects, built in this order before main runs: the
// single-instance name (with the error its creation reported) and then the
// application object. They are destroyed in reverse order at exit.
#include "platform/ui/InstanceLock.h"
#include "wizard/PelmarkToolsRavelinApp.h"

namespace {

struct InstanceMutex {
    InstanceMutex() { g_hInstanceMutex = ui::InstanceLock::Create(kInstanceMutexName, g_dwInstanceMutexError); }
    ~InstanceMutex()
    {
        if (g_hInstanceMutex >= 0) {
            ui::InstanceLock::Close(g_hInstanceMutex);
            g_hInstanceMutex = -1;
        }
    }
};

InstanceMutex g_instanceMutex;

} // namespace

CPelmarkToolsRavelinApp theApp;
