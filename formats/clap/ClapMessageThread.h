#pragma once

#include <juce_events/juce_events.h>

// JUCE's message loop on a thread of our own, for hosts that give us no timer to pump it from
// their main thread. Shared by all instances (juce::SharedResourcePointer).
// Threads: made and destroyed on the host's main thread; run() is the message thread meanwhile.
class ClapMessageThread : private juce::Thread
{
public:
    ClapMessageThread();
    ~ClapMessageThread() override;

private:
    void run() override;

    juce::WaitableEvent started;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapMessageThread)
};
