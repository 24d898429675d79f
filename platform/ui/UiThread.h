#pragma once

#include <functional>
#include <thread>

namespace ui {

// Carries calls from worker threads to the user-interface thread, in the order
// they were made. A worker that calls Invoke waits until the UI thread has run
// the call, as a synchronous window message does; the UI thread serves the
// queue from every event loop it runs, nested ones (message boxes, modal
// dialogs) included, so a worker is never blocked by a box that is open.
//
// The UI thread itself never waits for a worker except after abandoning that
// worker (page destroyed, application shutting down): an abandoned thread's
// queued and later calls return at once without running, so no wait can close
// a cycle.
class UiThread {
public:
    // True on the thread that owns the QCoreApplication, and on any thread
    // while no QCoreApplication exists (engine code and tests without Qt).
    static bool IsUiThread();

    // Runs fn on the UI thread and returns once it has run: true. Returns false
    // without running fn when the calling thread has been abandoned (or is
    // abandoned while it waits).
    static bool Invoke(std::function<void()> fn);

    // Queues fn for the UI thread after every call queued before it, without
    // waiting. Calls of an abandoned thread are dropped.
    static void Post(std::function<void()> fn);

    // From now on, calls made by thread id are dropped; its waiting call is
    // released with false.
    static void Abandon(std::thread::id id);
    // Every thread other than the UI thread is abandoned (application exit).
    static void AbandonAll();
    static bool IsAbandoned(std::thread::id id);
    // The thread id has ended: the system may give its id to a later thread,
    // which must not inherit the abandonment.
    static void Forget(std::thread::id id);

    // Runs the queued calls now (UI thread only); returns how many ran.
    static int RunPending();

    // Forgets abandoned threads (a test that starts a fresh application).
    static void ResetForTesting();
    // Runs observer on the UI thread after every queued call, while the
    // worker that made it still waits: a test sees a page's controls change
    // call by call. Null removes it. UI thread only.
    static void SetCallObserverForTesting(std::function<void()> observer);
};

// Runs f on the UI thread (at once when already there) and returns its
// result; the value-initialised result when the call was dropped.
template <class F>
auto OnUiThread(F&& f) -> decltype(f())
{
    using R = decltype(f());
    if (UiThread::IsUiThread())
        return f();
    if constexpr (std::is_void_v<R>) {
        UiThread::Invoke(std::forward<F>(f));
    } else {
        R result{};
        UiThread::Invoke([&] { result = f(); });
        return result;
    }
}

} // namespace ui
