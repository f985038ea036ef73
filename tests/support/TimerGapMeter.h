#pragma once

#include <juce_events/juce_events.h>

#include <algorithm>

namespace testsupport
{
// A 10 ms timer on the message thread that records the longest time between two of its calls:
// how long the message thread stopped serving while something ran. Message thread only.
class TimerGapMeter : private juce::Timer
{
public:
    TimerGapMeter() { restart(); }
    ~TimerGapMeter() override { stopTimer(); }

    // Forgets the gaps so far.
    void restart()
    {
        last = juce::Time::getMillisecondCounterHiRes();
        longest = 0.0;
        startTimer (intervalMs);
    }

    // Includes the time since the last call, so that a stall still running counts.
    double longestGapMs() const { return std::max (longest, juce::Time::getMillisecondCounterHiRes() - last); }

    static constexpr int intervalMs = 10;

private:
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        longest = std::max (longest, now - last);
        last = now;
    }

    double last = 0.0;
    double longest = 0.0;
};
} // namespace testsupport
