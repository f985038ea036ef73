#include "core/IdentifyBlinker.h"

#include "link/StateIdentifiers.h"

using namespace StateIdentifiers;

namespace KAW
{
namespace
{
constexpr const char* bypassKnob = "14";
constexpr int defaultHttpPort = 80;
} // namespace

void PluginProcessor::startIdentify()
{
    if (shuttingDown || apvts.state.getProperty (DEVICE_IP).toString().isEmpty())
        return;

    // A restart keeps the value saved by the blink still running: the parameter may already
    // follow the unit's toggled Bypass key.
    float bypass = 0.0f;
    if (identifyBlinker != nullptr && identifyBlinker->isRunning())
        bypass = identifyBlinker->getSavedBypass();
    else if (auto* parameter = apvts.getParameter (bypassKnob))
        bypass = parameter->convertFrom0to1 (parameter->getValue());

    identifyBlinker = std::make_unique<IdentifyBlinker> (juce::WeakReference<PluginProcessor> (this), bypass);
}

void PluginProcessor::sendBypassToDevice (float value)
{
    const auto state = apvts.state;
    const auto host = state.getProperty (DEVICE_IP).toString();
    const int port = state.getProperty (HTTP_PORT, defaultHttpPort);
    knobSender.enqueue (bypassKnob, value, host, port);
}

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
