#pragma once

#include <chrono>
#include <functional>

namespace ui {

// Worker threads that run a page's jobs. Each job is started with the page it
// works on as its owner, so the layer can tell whether a page still has a job
// alive and, when the page or the application goes away, release the job from
// every call it is waiting on and wait for it to end.
class WorkerThread {
public:
    using Proc = unsigned (*)(void* param);

    // Starts proc(param) at once on a new thread (normal priority, default
    // stack). owner is the page the job belongs to (may be null).
    static bool Start(Proc proc, void* param, const void* owner);
    static bool Start(std::function<unsigned()> job, const void* owner);

    // True while a job of owner has not returned.
    static bool HasJobs(const void* owner);
    static int RunningCount();

    // Called on the UI thread: the owner's jobs get no more UI calls (waiting
    // ones return at once) and this returns when they have ended.
    static void AbandonAndWait(const void* owner);

    // Called on the UI thread at exit: every job is abandoned; waits up to
    // limit for them to end. False when some job was still running, which
    // is then left detached.
    static bool AbandonAllAndWait(std::chrono::milliseconds limit);
};

} // namespace ui
