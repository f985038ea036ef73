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

    // A blink still running is replaced; the parameter never took its toggles.
    identifyBlinker = std::make_unique<IdentifyBlinker> (juce::WeakReference<PluginProcessor> (this));
}

bool PluginProcessor::isIdentifyBlinking() const
{
    return identifyBlinker != nullptr && identifyBlinker->isRunning();
}

float PluginProcessor::bypassToRestore() const
{
    if (auto* parameter = apvts.getParameter (bypassKnob))
        return parameter->convertFrom0to1 (parameter->getValue());

    return 0.0f;
}

void PluginProcessor::sendBypassToDevice (float value)
{
    const auto state = apvts.state;
    const auto host = state.getProperty (DEVICE_IP).toString();
    const int port = state.getProperty (HTTP_PORT, defaultHttpPort);
    knobSender.enqueue (bypassKnob, value, host, port);
}

// The last tick: the key gets the parameter's value back, and the unit's toggled reports still
// on their way are held off like those after any send.
void PluginProcessor::endIdentifyBlink()
{
    const auto value = bypassToRestore();

    if (apvts.state.getProperty (DEVICE_IP).toString().isNotEmpty())
        holdSentValue (bypassKnobNumber, value);

    sendBypassToDevice (value);
    scheduleReportReplay();
}

PluginProcessor::IdentifyBlinker::IdentifyBlinker (juce::WeakReference<PluginProcessor> owner)
    : processor (std::move (owner))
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
        stopTimer();
        owner->endIdentifyBlink();
        return;
    }

    lit = ! lit;
    owner->sendBypassToDevice (lit ? 1.0f : 0.0f);
    --ticksLeft;
}
} // namespace KAW
