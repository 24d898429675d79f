/*
 * Carries calls from other threads to the UI thread through one process-wide queue. Enqueue
 * appends a call under the lock and posts a wake to the application, whose event loop runs
 * RunPending. RunPending takes calls one at a time, runs each outside the lock, then marks it Done
 * and wakes every waiter. Invoke blocks on the condition variable until its call is Done or
 * Dropped. Abandon and AbandonAll drop queued calls and refuse new ones from the threads they
 * name.
 */
#include "platform/ui/UiThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <set>

namespace ui {

namespace {

// RunPending moves a call from Queued through Running to Done; only a Queued call can become
// Dropped, so a worker abandoned while its call runs still waits for it to finish.
enum class CallState { Queued, Running, Done, Dropped };

struct Call {
    std::function<void()> fn;
    std::thread::id caller;
    CallState state = CallState::Queued;
};

struct Queue {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Call>> calls;
    std::set<std::thread::id> abandoned;
    bool abandonAll = false;
    std::function<void()> observer; // UI thread only
};

Queue& TheQueue()
{
    static Queue* queue = new Queue; // outlives every static that may still post at exit
    return *queue;
}

bool AbandonedLocked(Queue& q, std::thread::id id)
{
    // The UI thread is exempt from abandonAll, so its own Post calls are still accepted after
    // AbandonAll.
    return (q.abandonAll && !UiThread::IsUiThread()) || q.abandoned.count(id) != 0;
}

// Asks the UI thread to serve the queue. A queued functor call on the
// application object is delivered by every event loop of that thread.
void Wake()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { UiThread::RunPending(); }, Qt::QueuedConnection);
}

bool Enqueue(const std::shared_ptr<Call>& call)
{
    Queue& q = TheQueue();
    {
        std::lock_guard guard(q.lock);
        // The check and the push share Abandon's lock, so no call of a thread can be queued after
        // Abandon has cleared that thread's calls.
        if (AbandonedLocked(q, call->caller))
            return false;
        q.calls.push_back(call);
    }
    Wake();
    return true;
}

} // namespace

bool UiThread::IsUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

bool UiThread::Invoke(std::function<void()> fn)
{
    if (IsUiThread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    call->caller = std::this_thread::get_id();
    if (!Enqueue(call))
        return false;
    Queue& q = TheQueue();
    std::unique_lock guard(q.lock);
    // The lock is the one RunPending and Abandon notify under; the predicate also covers spurious
    // wake-ups and notifications meant for other calls.
    q.changed.wait(guard, [&] { return call->state == CallState::Done || call->state == CallState::Dropped; });
    return call->state == CallState::Done;
}

void UiThread::Post(std::function<void()> fn)
{
    auto call = std::make_shared<Call>();
    call->fn = std::move(fn);
    call->caller = std::this_thread::get_id();
    Enqueue(call);
}

void UiThread::Abandon(std::thread::id id)
{
    Queue& q = TheQueue();
    std::lock_guard guard(q.lock);
    q.abandoned.insert(id);
    for (auto it = q.calls.begin(); it != q.calls.end();) {
        if ((*it)->caller == id) {
            (*it)->state = CallState::Dropped;
            it = q.calls.erase(it);
        } else {
            ++it;
        }
    }
    q.changed.notify_all();
}

void UiThread::AbandonAll()
{
    Queue& q = TheQueue();
    std::lock_guard guard(q.lock);
    q.abandonAll = true;
    // Drops every queued call, including ones the UI thread posted itself.
    for (auto& call : q.calls)
        call->state = CallState::Dropped;
    q.calls.clear();
    q.changed.notify_all();
}

bool UiThread::IsAbandoned(std::thread::id id)
{
    Queue& q = TheQueue();
    std::lock_guard guard(q.lock);
    return AbandonedLocked(q, id);
}

void UiThread::Forget(std::thread::id id)
{
    Queue& q = TheQueue();
    std::lock_guard guard(q.lock);
    q.abandoned.erase(id);
}

int UiThread::RunPending()
{
    Queue& q = TheQueue();
    int ran = 0;
    // The lock is taken anew for each call, so calls queued while one runs are served in the same
    // pass, and a pass that finds the queue already drained by an earlier wake returns 0.
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard guard(q.lock);
            if (q.calls.empty())
                break;
            call = q.calls.front();
            q.calls.pop_front();
            call->state = CallState::Running;
        }
        // Runs outside the lock: a call may open a message box whose nested
        // loop serves the calls queued behind it.
        call->fn();
        ++ran;
        if (q.observer) {
            auto observer = q.observer; // it may remove itself
            observer();
        }
        {
            std::lock_guard guard(q.lock);
            call->state = CallState::Done;
            // Clearing fn here destroys the call's captures on the UI thread before its waiter can
            // return.
            call->fn = nullptr;
        }
        q.changed.notify_all();
    }
    return ran;
}

void UiThread::SetCallObserverForTesting(std::function<void()> observer)
{
    TheQueue().observer = std::move(observer);
}

void UiThread::ResetForTesting()
{
    Queue& q = TheQueue();
    std::lock_guard guard(q.lock);
    // Queued calls and the observer are left as they are.
    q.abandoned.clear();
    q.abandonAll = false;
}

} // namespace ui
