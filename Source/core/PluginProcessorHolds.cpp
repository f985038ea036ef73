#include "core/PluginProcessor.h"

#include "link/StateIdentifiers.h"

using namespace StateIdentifiers;

namespace KAW
{
namespace
{
juce::uint32 now() noexcept
{
    return juce::Time::getMillisecondCounter();
}

juce::uint32 later (juce::uint32 a, juce::uint32 b) noexcept
{
    return (std::int32_t) (a - b) > 0 ? a : b;
}
} // namespace

juce::uint32 PluginProcessor::datagramsFromUnit() const noexcept
{
    return udpReceiver != nullptr ? udpReceiver->datagramsAccepted() : 0;
}

// Any thread, the audio thread included.
void PluginProcessor::holdSentValue (int knob, float unitValue) noexcept
{
    sentHolds.hold (knob, unitValue, now() + (juce::uint32) unconfirmedHoldMs);
}

// The knob sender's thread: the holds follow each value's way to the unit.
void PluginProcessor::knobSending (int knob, float value, juce::uint32 settledBy)
{
    sentHolds.extend (knob, value, settledBy + (juce::uint32) sentValueHoldMs);
}

// The last report is looked at again at once, as it may already carry the value (it arrived
// before the unit's reply was read), and once more when the hold ends, if the unit never
// confirmed the value.
void PluginProcessor::knobDelivered (int knob, float value)
{
    sentHolds.delivered (knob, value, now() + (juce::uint32) sentValueHoldMs, datagramsFromUnit());
    whenHoldsChanged (knob, true);
}

void PluginProcessor::knobAbandoned (int knob, float value)
{
    // The unit keeps its own value: the parameter follows it again from its last report.
    sentHolds.release (knob, value);
    whenHoldsChanged (knob, false);
}

void PluginProcessor::whenHoldsChanged (int knob, bool lookAtReportNow)
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
    {
        juce::MessageManager::callAsync ([weak = selfReference, knob, lookAtReportNow]
                                         {
                                             if (auto* processor = weak.get())
                                                 if (! processor->shuttingDown)
                                                     processor->whenHoldsChanged (knob, lookAtReportNow);
                                         });
        return;
    }

    if (knob >= 0 && knob < numKnobSlots)
        replayWhenHoldEnds[(size_t) knob] = true;

    // Coalesced: a burst of deliveries makes one replay.
    if (lookAtReportNow)
        reportReplay.callAfter (0);
    else
        scheduleReportReplay();
}

// Message thread: the replay runs once the earliest hold over a passed-over report ends.
void PluginProcessor::scheduleReportReplay()
{
    const auto time = now();
    std::optional<juce::uint32> soonest;

    for (int knob = 0; knob < numKnobSlots; ++knob)
    {
        if (! replayWhenHoldEnds[(size_t) knob])
            continue;

        // The blink's end starts a hold of its own and schedules again.
        if (knob == bypassKnobNumber && isIdentifyBlinking())
            continue;

        auto freeAt = sentHolds.heldUntil (knob, time, datagramsFromUnit()).value_or (time);

        if (restoreHoldActive)
        {
            const auto pushed = pushTimes[(size_t) knob].load();

            // Held until the restore hold is lifted: that lifting brings a fresh report.
            if (pushed == 0)
                continue;

            freeAt = later (freeAt, (juce::uint32) (pushed + restoreHoldMs));
        }

        soonest = soonest.has_value() ? std::min (*soonest, freeAt, [] (auto a, auto b) { return (std::int32_t) (a - b) < 0; }) : freeAt;
    }

    if (! soonest.has_value())
    {
        reportReplay.cancel();
        return;
    }

    reportReplay.callAfter ((int) (std::int32_t) (*soonest - time));
}

void PluginProcessor::forgetSentValues()
{
    for (int knob = 0; knob < numKnobSlots; ++knob)
        sentHolds.end (knob);

    replayWhenHoldEnds.fill (false);
    reportReplay.cancel();
}

void PluginProcessor::replayLastKnobReport()
{
    if (shuttingDown)
        return;

    replayWhenHoldEnds.fill (false);

    const auto state = apvts.state;
    applyDeviceJson (state.getProperty (UDP_JSON_DATA_KNOBS).toString(), state.getProperty (DEVICE_IP).toString());
    scheduleReportReplay();
}
} // namespace KAW
