#include "platform/WorkerPool.h"

#include <pthread.h>

namespace KAW::Platform
{
namespace
{
// Linux keeps at most 15 characters of a thread's name.
constexpr int maxThreadNameLength = 15;
} // namespace

WorkerPool::WorkerPool (const juce::String& threadName, int maxThreadsToUse)
    : name (threadName.substring (0, maxThreadNameLength)), maxThreads (juce::jmax (1, maxThreadsToUse))
{
}

WorkerPool::~WorkerPool()
{
    stop();
}

bool WorkerPool::add (Job job)
{
    {
        std::lock_guard<std::mutex> guard (lock);

        if (stopping)
            return false;

        jobs.push_back (std::move (job));

        if (idleThreads < (int) jobs.size() && (int) threads.size() < maxThreads)
        {
            ++idleThreads; // counted idle until it takes a job, so a second add starts no twin
            threads.emplace_back ([this]
                                  { run(); });
        }
    }

    wake.notify_one();
    return true;
}

void WorkerPool::stop()
{
    jassert (! isPoolThread()); // a job cannot wait for itself

    std::deque<Job> dropped;
    std::vector<std::thread> toJoin;

    {
        std::lock_guard<std::mutex> guard (lock);
        stopping = true;
        stopRequested = true;
        dropped.swap (jobs);
        toJoin.swap (threads);
    }

    wake.notify_all();
    dropped.clear(); // their captures go here, outside the lock

    for (auto& thread : toJoin)
        thread.join();
}

int WorkerPool::numJobs() const
{
    std::lock_guard<std::mutex> guard (lock);
    return (int) jobs.size() + runningJobs;
}

bool WorkerPool::isPoolThread() const
{
    std::lock_guard<std::mutex> guard (lock);
    const auto self = std::this_thread::get_id();

    for (const auto& thread : threads)
        if (thread.get_id() == self)
            return true;

    return false;
}

void WorkerPool::run()
{
    pthread_setname_np (pthread_self(), name.toRawUTF8());
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        wake.wait (guard, [this]
                   { return stopping || ! jobs.empty(); });

        if (stopping)
            return;

        auto job = std::move (jobs.front());
        jobs.pop_front();
        --idleThreads;
        ++runningJobs;
        guard.unlock();

        job();
        job = nullptr; // its captures go before the pool counts it done

        guard.lock();
        --runningJobs;
        ++idleThreads;
    }
}
} // namespace KAW::Platform
