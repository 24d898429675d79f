#include "platform/ui/WorkerThread.h"

#include "platform/ui/UiThread.h"

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ui {

namespace {

struct Job {
    std::thread thread;
    std::thread::id id;
    const void* owner = nullptr;
    bool done = false;
};

struct Jobs {
    std::mutex lock;
    std::condition_variable ended;
    std::list<std::shared_ptr<Job>> list;
};

Jobs& TheJobs()
{
    static Jobs* jobs = new Jobs; // never destroyed: a detached job may still report at exit
    return *jobs;
}

// Joins finished jobs; called with the lock held (their threads have returned
// from the job, so the joins are immediate).
void ReapLocked(Jobs& jobs)
{
    for (auto it = jobs.list.begin(); it != jobs.list.end();) {
        if ((*it)->done) {
            if ((*it)->thread.joinable())
                (*it)->thread.join();
            it = jobs.list.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace

bool WorkerThread::Start(Proc proc, void* param, const void* owner)
{
    return Start([proc, param]() { return proc(param); }, owner);
}

bool WorkerThread::Start(std::function<unsigned()> job, const void* owner)
{
    Jobs& jobs = TheJobs();
    auto record = std::make_shared<Job>();
    record->owner = owner;
    std::lock_guard guard(jobs.lock);
    ReapLocked(jobs);
    try {
        record->thread = std::thread([record, job = std::move(job)]() {
            job();
            // Ended and forgotten in one step under the jobs' lock, which is
            // held while jobs are abandoned: an abandonment never lands on
            // an id the system may already give to another thread.
            Jobs& all = TheJobs();
            std::lock_guard done(all.lock);
            record->done = true;
            UiThread::Forget(std::this_thread::get_id());
            all.ended.notify_all();
        });
    } catch (...) {
        return false; // no thread could be made
    }
    record->id = record->thread.get_id();
    jobs.list.push_back(record);
    return true;
}

bool WorkerThread::HasJobs(const void* owner)
{
    Jobs& jobs = TheJobs();
    std::lock_guard guard(jobs.lock);
    for (auto& job : jobs.list)
        if (job->owner == owner && !job->done)
            return true;
    return false;
}

int WorkerThread::RunningCount()
{
    Jobs& jobs = TheJobs();
    std::lock_guard guard(jobs.lock);
    int count = 0;
    for (auto& job : jobs.list)
        count += job->done ? 0 : 1;
    return count;
}

void WorkerThread::AbandonAndWait(const void* owner)
{
    Jobs& jobs = TheJobs();
    std::unique_lock guard(jobs.lock);
    for (auto& job : jobs.list)
        if (job->owner == owner && !job->done)
            UiThread::Abandon(job->id);
    jobs.ended.wait(guard, [&] {
        for (auto& job : jobs.list)
            if (job->owner == owner && !job->done)
                return false;
        return true;
    });
    ReapLocked(jobs);
}

bool WorkerThread::AbandonAllAndWait(std::chrono::milliseconds limit)
{
    UiThread::AbandonAll();
    Jobs& jobs = TheJobs();
    std::unique_lock guard(jobs.lock);
    bool allEnded = jobs.ended.wait_for(guard, limit, [&] {
        for (auto& job : jobs.list)
            if (!job->done)
                return false;
        return true;
    });
    ReapLocked(jobs);
    if (!allEnded) {
        for (auto& job : jobs.list)
            if (job->thread.joinable())
                job->thread.detach();
    }
    return allEnded;
}

} // namespace ui
