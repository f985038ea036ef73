/*
 * Drives the JUCE message loop on the calling thread, one queued message at a time, until a
 * condition holds, for a fixed time, or until the queue is empty.
 */
#include "support/MessageLoop.h"

namespace juce
{
// JUCE's Linux event loop step (also used by JUCE's own plug-in message thread).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace testsupport
{
namespace
{
constexpr int idleSleepMs = 1;

bool dispatchOne()
{
    return juce::dispatchNextMessageOnSystemQueue (true);
}
} // namespace

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    jassert (juce::MessageManager::getInstance()->isThisTheMessageThread());
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        // Past the deadline, the result is the condition's value at that moment rather than plain
        // false.
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return condition();

        // With nothing queued, it sleeps 1 ms instead of spinning.
        if (! dispatchOne())
            juce::Thread::sleep (idleSleepMs);
    }

    return true;
}

void pumpFor (int milliseconds)
{
    pumpUntil ([] { return false; }, milliseconds);
}

void pumpPending()
{
    while (dispatchOne())
    {
    }
}
} // namespace testsupport
