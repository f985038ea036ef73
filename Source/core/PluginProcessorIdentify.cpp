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

namespace KAW
{
namespace
{
constexpr const char* bypassId = "14";
} // namespace

void PluginProcessor::startIdentify()
{
    if (shuttingDown || knobRoadState.deviceIp().isEmpty())
        return;

    auto* bypass = apvts.getRawParameterValue (bypassId);
    const auto savedBypass = bypass != nullptr ? bypass->load() : 0.0f;

    // Replacing a running blinker stops it.
    identifyBlinker = std::make_unique<IdentifyBlinker> (juce::WeakReference<PluginProcessor> (this), savedBypass);
}

// Straight to the unit: no PLUGIN_INIT gate, no echo window, no peers, no parameter change.
void PluginProcessor::sendBypassToDevice (float value)
{
    knobSender.enqueue (bypassId, value, knobRoadState.deviceIp(), knobRoadState.httpPort());
}
} // namespace KAW
