#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace KAW
{
// Calls a function once, after a delay; calling callAfter again moves the call. No ticking in
// between, so an idle plug-in is not woken up.
// Threads: message thread only.
class OneShotTimer : private juce::Timer
{
public:
    explicit OneShotTimer (std::function<void()> callbackToRun) : callback (std::move (callbackToRun)) {}
    ~OneShotTimer() override { stopTimer(); }

    void callAfter (int milliseconds) { startTimer (juce::jmax (1, milliseconds)); }
    void cancel() { stopTimer(); }
    bool isPending() const { return isTimerRunning(); }

private:
    void timerCallback() override
    {
        stopTimer();
        callback();
    }

    std::function<void()> callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OneShotTimer)
};
} // namespace KAW
