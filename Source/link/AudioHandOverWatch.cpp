#include "link/AudioHandOverWatch.h"

#include <algorithm>

std::shared_ptr<AudioHandOverWatch> AudioHandOverWatch::getShared()
{
    static juce::SpinLock creationLock;
    static std::weak_ptr<AudioHandOverWatch> current;

    const juce::SpinLock::ScopedLockType scope (creationLock);

    if (auto live = current.lock())
        return live;

    std::shared_ptr<AudioHandOverWatch> created (new AudioHandOverWatch());
    current = created;
    return created;
}

AudioHandOverWatch::AudioHandOverWatch()
    : juce::Thread (threadName)
{
    startThread();
}

AudioHandOverWatch::~AudioHandOverWatch()
{
    // A round is a few atomic loads per client: the thread ends promptly, so the wait is unbounded.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void AudioHandOverWatch::add (Client& client)
{
    {
        const std::lock_guard<std::mutex> scope (clientsLock);
        clients.push_back (&client);
    }

    notify();
}

void AudioHandOverWatch::remove (Client& client)
{
    const std::lock_guard<std::mutex> scope (clientsLock);
    clients.erase (std::remove (clients.begin(), clients.end(), &client), clients.end());
}

void AudioHandOverWatch::run()
{
    while (! threadShouldExit())
    {
        const bool anyWatched = lookAtClients();

        if (threadShouldExit())
            break;

        wait (anyWatched ? intervalMs : -1);
    }
}

// Every client is looked at on every round, so that a client whose audio stopped is told.
bool AudioHandOverWatch::lookAtClients()
{
    const std::lock_guard<std::mutex> scope (clientsLock);
    const auto now = juce::Time::getMillisecondCounterHiRes();
    bool anyWatched = false;

    for (auto* client : clients)
        anyWatched = client->lookForHandOver (now) || anyWatched;

    return anyWatched;
}
