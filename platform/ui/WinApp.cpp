/*
 * Run reuses a QApplication that already exists, creating and owning one only otherwise, and
 * returns ExitInstance's code whichever way the jobs end.
 */
#include "platform/ui/WinApp.h"

#include "platform/ui/Dialog.h"
#include "platform/ui/WorkerThread.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace ui {

WinApp::WinApp() = default;
WinApp::~WinApp() = default;

WinApp* WinApp::Current()
{
    return dynamic_cast<WinApp*>(&platform::Application::Current());
}

bool WinApp::InitInstance()
{
    return false;
}

int WinApp::ExitInstance()
{
    return 0;
}

void WinApp::SetRegistryKey(const std::string& key)
{
    m_registryKey = key;
    QCoreApplication::setOrganizationName(QString::fromStdString(key));
}

bool WinApp::EndJobs(std::chrono::milliseconds limit)
{
    m_bRunning = 0;
    Dialog::AbandonAllJobs();
    return WorkerThread::AbandonAllAndWait(limit);
}

int WinApp::Run(int argc, char** argv)
{
    std::unique_ptr<QApplication> qt;
    if (!QCoreApplication::instance())
        qt = std::make_unique<QApplication>(argc, argv);
    InitInstance();
    int exitCode = ExitInstance();
    if (!EndJobs(std::chrono::seconds(30))) {
        std::fflush(nullptr);
        // _Exit skips the static destructors and atexit handlers a still-running job could race;
        // the flush keeps buffered output from being lost.
        std::_Exit(exitCode);
    }
    // Deletes objects queued with deleteLater before the QApplication made here is destroyed on
    // return.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return exitCode;
}

} // namespace ui
