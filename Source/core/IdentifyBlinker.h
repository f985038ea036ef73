#pragma once

#include "core/PluginProcessor.h"

namespace KAW
{
// Blinks the bound unit's Bypass key so the user can tell which unit this instance drives, then
// gives the key back the Bypass parameter's value. While it runs, the unit's reports of the key
// do not reach the parameter, so the parameter (and every state saved meanwhile) keeps the value
// from before the blink, or the user's own change.
// Message thread only.
class PluginProcessor::IdentifyBlinker : private juce::Timer
{
public:
    explicit IdentifyBlinker (juce::WeakReference<PluginProcessor> owner);
    ~IdentifyBlinker() override;

    bool isRunning() const noexcept { return isTimerRunning(); }

    static constexpr int intervalMs = 300;
    static constexpr int toggleCount = 20;

private:
    void timerCallback() override;

    juce::WeakReference<PluginProcessor> processor;
    bool lit = false;
    int ticksLeft = toggleCount;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IdentifyBlinker)
};
} // namespace KAW
