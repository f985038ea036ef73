#include "core/IdentifyBlinker.h"

namespace KAW
{
PluginProcessor::IdentifyBlinker::IdentifyBlinker (juce::WeakReference<PluginProcessor> owner, float bypassToRestore)
    : processor (std::move (owner)), savedBypass (bypassToRestore)
{
    startTimer (intervalMs);
}

PluginProcessor::IdentifyBlinker::~IdentifyBlinker()
{
    stopTimer();
}

void PluginProcessor::IdentifyBlinker::timerCallback()
{
    auto* owner = processor.get();

    if (owner == nullptr || owner->shuttingDown)
    {
        stopTimer();
        return;
    }

    if (ticksLeft <= 0)
    {
        owner->sendBypassToDevice (savedBypass);
        stopTimer();
        return;
    }

    lit = ! lit;
    owner->sendBypassToDevice (lit ? 1.0f : 0.0f);
    --ticksLeft;
}
} // namespace KAW
