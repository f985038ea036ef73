#include "ClapMessageThread.h"

namespace juce
{
// JUCE's Linux message loop step (juce_linux_Messaging.cpp); JUCE's own plug-in wrappers call it
// the same way.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr int startDeadlineMs = 10000;
} // namespace

ClapMessageThread::ClapMessageThread()
    : juce::Thread ("Drovamatv2 message thread")
{
    startThread (juce::Thread::Priority::high);
    started.wait (startDeadlineMs);
}

ClapMessageThread::~ClapMessageThread()
{
    signalThreadShouldExit();
    juce::MessageManager::callAsync ([] {}); // wakes the loop, which sleeps until a message comes
    stopThread (-1);                         // the loop ends on the message above, however late it runs

    // The host's main thread tears JUCE down after us (windows, singletons).
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

void ClapMessageThread::run()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    started.signal();

    // Blocks until a message (or an event of a window) arrives: an idle plug-in wakes nothing.
    while (! threadShouldExit())
        juce::dispatchNextMessageOnSystemQueue (false);
}
