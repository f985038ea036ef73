#include "core/PluginProcessor.h"

#include <limits>

namespace KAW
{
namespace
{
constexpr int modeKnob = 10;
constexpr const char* modeId = "10";
constexpr int dualMonoKnob = 22;
constexpr float switchOnThreshold = 0.5f;
constexpr juce::int64 peerEchoWindowMs = 50;

// First-channel knob and its second-channel partner, in copy order.
constexpr std::pair<const char*, const char*> dualMonoCopies[] = {
    { "0", "15" }, { "1", "16" }, { "2", "17" }, { "3", "18" }, { "8", "19" }, { "11", "20" }, { "12", "21" },
};

juce::int64 millisecondsNow() noexcept
{
    return static_cast<juce::int64> (juce::Time::getMillisecondCounter());
}

bool isKnobSlot (int knob) noexcept
{
    return knob >= 0 && knob < PluginProcessor::numKnobSlots;
}
} // namespace

// Runs on whichever thread changed the parameter. Off the message thread (host automation, often
// on the audio thread) it touches no ValueTree, takes no lock of ours, allocates nothing and
// posts nothing: DUAL_MONO follows there when the parameter tree writes the value back.
void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    const auto knob = parameterID.getIntValue();
    const bool onMessageThread = isOnMessageThread();
    bool queued = false;
    float unitValue = 0.0f;

    {
        // What this change queues (with a Dual Mono switch, its copies and Mode too) leaves in
        // one request.
        const KnobBatchProcessor::BatchScope together (knobSender);

        if (knob == dualMonoKnob)
        {
            const bool wasOn = dualMono.exchange (newValue >= switchOnThreshold);

            if (onMessageThread)
                knobRoadState.writeDualMono (dualMono);

            // A switch that a unit report or a peer made neither copies nor resends Mode. Those are
            // applied on the message thread; a change on any other thread is the host's own.
            if (! (onMessageThread && applyingRemote))
            {
                // A preset load or state restore gives channel 2 its own values.
                if (! wasOn && dualMono && ! restoringState)
                    copyFirstChannelToSecond();

                sendModeToDevice();
            }
        }

        if (isKnobSlot (knob) && millisecondsNow() < peerEchoDeadlines[(size_t) knob].load())
            return;

        unitValue = toUnitValue (knob, newValue, dualMono);

        // A value that a report put into the parameter is what the unit holds already, and every
        // instance bound to it hears the same reports: sent back, an older report would set the
        // unit back to it.
        if (knobRoadState.isInitialising() || restoreWithholdsSends || (onMessageThread && applyingRemote))
            return;

        queueForUnit (parameterID, knob, unitValue);
        queued = true;
    }

    // Peers hear only what happens on the message thread; automation goes to the unit only.
    if (queued && onMessageThread)
        registry->notifyOthers (this, knobRoadState.deviceIp(), knob, unitValue);
}

// Message thread: our timer, the constructor and the editor's creation say where it is now (a
// host may move JUCE's message thread when it opens or closes the editor).
void PluginProcessor::noteMessageThread() noexcept
{
    messageThreadSeen.store (juce::Thread::getCurrentThreadId());
}

// Any thread, lock-free on every thread but the one last seen as the message thread. Until our
// timer next runs after a move of the message thread, its new thread counts as any other.
bool PluginProcessor::isOnMessageThread() const
{
    return juce::Thread::getCurrentThreadId() == messageThreadSeen.load()
        && juce::MessageManager::existsAndIsCurrentThread();
}

// Any thread. With no unit address nothing is queued: the sender drops what still waits when
// the address goes.
void PluginProcessor::queueForUnit (const juce::String& parameterID, int knob, float unitValue) noexcept
{
    const auto target = knobRoadState.target();

    if (target.isEmpty())
        return;

    holdSentValue (knob, unitValue);
    knobSender.enqueue (parameterID, unitValue, target);
}

void PluginProcessor::copyFirstChannelToSecond()
{
    for (const auto& [from, to] : dualMonoCopies)
    {
        auto* source = apvts.getParameter (from);
        auto* target = apvts.getParameter (to);

        if (source == nullptr || target == nullptr)
            continue;

        const auto value = source->getValue();

        if (! juce::approximatelyEqual (value, target->getValue()))
            target->setValueNotifyingHost (value); // re-enters parameterChanged for the target
    }
}

void PluginProcessor::sendModeToDevice()
{
    auto* mode = apvts.getParameter (modeId);
    auto* value = apvts.getRawParameterValue (modeId);

    if (mode == nullptr || value == nullptr)
        return;

    const auto unitValue = toUnitValue (modeKnob, value->load(), dualMono);

    if (knobRoadState.isInitialising() || restoreWithholdsSends)
        return;

    queueForUnit (mode->paramID, modeKnob, unitValue);
}

void PluginProcessor::pushAllParametersToDevice()
{
    const auto target = knobRoadState.target();

    if (target.isEmpty())
        return;

    const KnobBatchProcessor::BatchScope together (knobSender);

    for (auto* parameter : getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        if (withId == nullptr)
            continue;

        auto* value = apvts.getRawParameterValue (withId->paramID);
        if (value == nullptr)
            continue;

        const auto knob = withId->paramID.getIntValue();
        const auto unitValue = toUnitValue (knob, value->load(), dualMono);
        holdSentValue (knob, unitValue);
        knobSender.enqueue (withId->paramID, unitValue, target);

        if (isKnobSlot (knob))
            pushTimes[(size_t) knob] = millisecondsNow();
    }
}

// Message thread: a peer instance changed a knob of the unit it is bound to.
void PluginProcessor::applyPeerKnobChange (const juce::String& deviceIp, int knob, float value)
{
    if (deviceIp.isEmpty() || deviceIp != knobRoadState.deviceIp())
        return;

    // The change this causes here must not go back to the unit or on to other peers. The window
    // stays shut while the change is applied, however long the listeners take, and then runs
    // for its 50 ms.
    const bool hasSlot = isKnobSlot (knob);
    if (hasSlot)
        peerEchoDeadlines[(size_t) knob] = std::numeric_limits<juce::int64>::max();

    // The peer sent it to the unit we share: our reports of that knob lag the same way.
    holdSentValue (knob, value);
    sentHolds.delivered (knob, value, juce::Time::getMillisecondCounter() + (juce::uint32) sentValueHoldMs, datagramsFromUnit());

    const bool wasApplyingRemote = applyingRemote.exchange (true);
    applyDeviceKnobValue (knob, value);
    applyingRemote = wasApplyingRemote;

    if (hasSlot)
        peerEchoDeadlines[(size_t) knob] = millisecondsNow() + peerEchoWindowMs;
}
} // namespace KAW
