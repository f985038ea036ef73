#pragma once

#include "core/PluginProcessor.h"

namespace KAW
{
// Blinks the bound unit's Bypass key so the user can tell which unit this instance drives.
// Message thread only.
class PluginProcessor::IdentifyBlinker : private juce::Timer
{
public:
    IdentifyBlinker (juce::WeakReference<PluginProcessor> owner, float bypassToRestore);
    ~IdentifyBlinker() override;

    float getSavedBypass() const noexcept { return savedBypass; }
    bool isRunning() const noexcept { return isTimerRunning(); }

    static constexpr int intervalMs = 300;
    static constexpr int toggleCount = 20;

private:
    void timerCallback() override;

    juce::WeakReference<PluginProcessor> processor;
    float savedBypass;
    bool lit = false;
    int ticksLeft = toggleCount;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IdentifyBlinker)
};
} // namespace KAW
