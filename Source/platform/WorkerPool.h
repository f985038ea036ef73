#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace KAW::Platform
{
// A few worker threads for blocking jobs, started as jobs need them. Stopping drops the jobs not
// yet started, raises the stop flag that running jobs watch (their blocking calls end on it or on
// their owner's own stop request), and then waits for them for as long as they take: no thread
// is ever killed, so a slow machine makes a stop slower, never a crash.
// Threads: add, stop and the destructor on any thread but the pool's own; the jobs on the pool's
// threads. `lock` guards jobs, threads, idleThreads and stopping.
class WorkerPool
{
public:
    using Job = std::function<void()>;

    WorkerPool (const juce::String& threadName, int maxThreads);
    ~WorkerPool();

    // False (and the job dropped) once the pool is stopping.
    bool add (Job job);

    // Drops queued jobs, signals and waits for the running ones without limit; later adds fail.
    void stop();

    // Raised by stop(): running jobs end their waits when they see it.
    bool isStopping() const noexcept { return stopRequested.load(); }
    const std::atomic<bool>& stopFlag() const noexcept { return stopRequested; }

    // Jobs queued or running (any thread; for tests and owners that wait for quiet).
    int numJobs() const;

private:
    void run();
    bool isPoolThread() const;

    const juce::String name;
    const int maxThreads;

    mutable std::mutex lock;
    std::condition_variable wake;
    std::deque<Job> jobs;
    std::vector<std::thread> threads;
    int idleThreads = 0;
    int runningJobs = 0;
    bool stopping = false;
    std::atomic<bool> stopRequested { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WorkerPool)
};
} // namespace KAW::Platform
