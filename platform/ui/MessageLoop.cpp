/*
 * Tracks the modal QEventLoops running on the UI thread. A quit, posted from any thread onto the
 * UI thread, records its code and exits every tracked loop.
 */
#include "platform/ui/MessageLoop.h"

#include "platform/ui/UiThread.h"

#include <QEventLoop>

#include <algorithm>
#include <atomic>
#include <vector>

namespace ui {

namespace {
std::atomic<bool> g_quitPosted{false};
std::atomic<int> g_quitCode{0};
std::vector<QEventLoop*> g_loops; // UI thread only, innermost last

void ExitAllLoops()
{
    for (QEventLoop* loop : g_loops)
        loop->exit(-1);
}
} // namespace

void MessageLoop::PostQuitMessage(int exitCode)
{
    UiThread::Post([exitCode] {
        g_quitCode = exitCode;
        g_quitPosted = true;
        ExitAllLoops();
    });
}

bool MessageLoop::IsQuitPosted()
{
    // Runs queued UI work first, so a quit that is already posted is seen here.
    if (UiThread::IsUiThread())
        UiThread::RunPending();
    return g_quitPosted;
}

int MessageLoop::QuitCode()
{
    return g_quitCode;
}

bool MessageLoop::RunModal(QEventLoop& loop)
{
    // A quit that arrived before this loop started ends it without running it.
    UiThread::RunPending();
    if (g_quitPosted)
        return false;
    g_loops.push_back(&loop);
    loop.exec();
    g_loops.erase(std::remove(g_loops.begin(), g_loops.end(), &loop), g_loops.end());
    return !g_quitPosted;
}

void MessageLoop::ResetForTesting()
{
    UiThread::RunPending();
    g_quitPosted = false;
    g_quitCode = 0;
}

} // namespace ui
