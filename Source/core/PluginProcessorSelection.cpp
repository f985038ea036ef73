#include "core/PluginProcessor.h"

#include "link/StateIdentifiers.h"

#include <utility>

using namespace StateIdentifiers;

namespace KAW
{
namespace
{
constexpr const char* discardQuestionTitle = "Discard current settings?";
constexpr const char* connectAnywayText = "Connect anyway";
constexpr const char* cancelText = "Cancel";
constexpr int probeAnswered = 1;

juce::String discardQuestionMessage (const juce::String& heldSerial, const juce::String& offeredSerial, const juce::String& offeredIp)
{
    return "This plugin still holds the settings of device " + heldSerial
           + ", which isn't on the network right now. Connecting to another device (" + offeredSerial + " at "
           + offeredIp + ") will replace them with that device's current settings." + "\n\n"
           + "Save a preset first if you want to keep them.";
}
} // namespace

// Message thread: the editor's selections. The probe runs on the selection lane; its answer is
// applied here unless a newer selection or a rescan came in between.
void PluginProcessor::selectDevice (const juce::String& ip, SelectionCallback onDone)
{
    if (ip.isNotEmpty())
        tcpIp->setIp (ip);

    currentDeviceIp = ip;

    if (ip.isEmpty())
    {
        if (onDone != nullptr)
            onDone (SelectionOutcome::notAnswered);
        return;
    }

    const auto epoch = ++selectionEpoch;
    bindingMayChange();

    probeThen (ip, [this, ip, epoch, onDone = std::move (onDone)] (bool answered)
               {
                   if (epoch != selectionEpoch)
                   {
                       if (onDone != nullptr)
                           onDone (SelectionOutcome::superseded);
                       return;
                   }

                   applySelection (ip, answered);

                   if (onDone != nullptr)
                       onDone (answered ? SelectionOutcome::answered : SelectionOutcome::notAnswered);
               });
}

// Message thread: runs one probe of the unit on the selection lane, then `then` with its answer
// here, in the order the probes were asked for; nothing once the processor shuts down.
void PluginProcessor::probeThen (const juce::String& ip, std::function<void (bool)> then)
{
    ++selectionsInFlight;
    const auto epoch = selectionEpoch.load();

    selectionProbes->queue ([this, ip, epoch, then = std::move (then)]() -> NetworkLane::FollowUp
                            {
                                // Superseded while queued: not worth a probe.
                                const bool answered = epoch == selectionEpoch
                                                      && tcpIp->probeConnection (ip) >= probeAnswered;

                                return [weak = selfReference, answered, then]
                                {
                                    auto* processor = weak.get();

                                    if (processor == nullptr)
                                        return;

                                    --processor->selectionsInFlight;

                                    if (! processor->shuttingDown)
                                        then (answered);
                                };
                            });
}

// Message thread: what a selection does once the unit's probe has answered (or not).
void PluginProcessor::applySelection (const juce::String& ip, bool answered)
{
    bindingMayChange();
    auto state = apvts.state;

    if (! answered)
    {
        state.setProperty (DEVICE_IP, juce::String(), nullptr);
        currentDeviceIp = {};
        pluginInitValue = true;
        return;
    }

    // The user's own choice takes the unit's settings: nothing is held for another unit any
    // more. The hold ends here too, not only when the address changes, so that choosing again
    // the unit already selected lets its reports in.
    const bool chosenByUser = ! suppressDeviceIpHandling;

    if (chosenByUser)
    {
        restoredValuesPending = false;
        restoreHoldActive = false;
    }

    const auto listed = state.getChildWithName (DEVICE_IP_LIST).getChildWithProperty (DEVICE_IP, ip);
    const auto listedSerial = listed[SERIAL].toString();

    if (listedSerial.isNotEmpty())
    {
        state.setProperty (SERIAL, listedSerial, nullptr);
        restoredSerial = listedSerial;

        if (offeredSerial == listedSerial)
        {
            discardDeclined = false;
            offeredSerial = {};
        }
    }

    currentDeviceIp = ip;
    restoredIp = ip;
    state.setProperty (UDP_JSON_DATA_KNOBS, juce::String(), nullptr);
    state.setProperty (UDP_JSON_DATA_COMP, juce::String(), nullptr);
    pluginInitValue = true;

    if (chosenByUser)
        reconnectPending = false;

    presetManager->announceUnit ({ ip, listedSerial });
    state.setProperty (DEVICE_IP, ip, nullptr);
}

// Message thread: the adopted choice of a reconnection, or the user's consent to the question.
// This is what binds the plug-in to a unit, once the unit has answered its probe; a selection
// or rescan made meanwhile drops it, as does a host bypass.
void PluginProcessor::switchToDevice (const juce::String& ip, const juce::String& serial, int port)
{
    const auto epoch = selectionEpoch.load();
    const auto kicks = reconnectKicks;
    bindingMayChange();

    probeThen (ip, [this, ip, serial, port, epoch, kicks] (bool answered)
               {
                   if (epoch == selectionEpoch && ! hostBypassed)
                   {
                       completeSwitch (ip, serial, port, answered);
                       return;
                   }

                   // The choice is abandoned; its reconnection is over unless a newer one began.
                   if (kicks == reconnectKicks)
                       reconnectPending = false;
               });
}

void PluginProcessor::completeSwitch (const juce::String& ip, const juce::String& serial, int port, bool answered)
{
    suppressDeviceIpHandling.exchange (true);
    auto state = apvts.state;

    presetManager->announceUnit ({ ip, serial });
    state.setProperty (DEVICE_IP, ip, nullptr);

    // The finder only proposed the unit, so the failed port query (-1) is recorded here.
    if (port != 0)
        state.setProperty (DEVICE_PORT, port, nullptr);

    state.setProperty (SERIAL, serial, nullptr);
    state.setProperty (CONNECTION, port > 0, nullptr);
    state.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);

    const auto held = restoredSerial;
    tcpIp->setIp (ip);
    currentDeviceIp = ip;
    applySelection (ip, answered);

    if (held.isNotEmpty() && held != serial)
        restoredSerial = held;

    // A unit that did not answer, or whose stream port is unknown, is not bound: it is not
    // connected, the values stay pending, and the timer tries again.
    unitBound = port > 0 && currentDeviceIp == ip;

    if (! unitBound)
        state.setProperty (CONNECTION, false, nullptr);
    else if (restoredValuesPending && serial == restoredSerial)
    {
        pushAllParametersToDevice();
        restoredValuesPending = false;
    }

    suppressDeviceIpHandling.exchange (false);
    reconnectPending.exchange (false);
}

// Message thread: the editor's "Rescan Devices".
void PluginProcessor::rescanDevices()
{
    auto state = apvts.state;
    const auto serial = state.getProperty (SERIAL).toString();

    // The parameters are that unit's settings, unless restored values still wait for their own
    // unit: SERIAL may name a unit that was never bound (a discovery reply fills it in).
    const bool valuesWaitForTheirUnit = restoredValuesPending && restoredSerial.isNotEmpty();

    if (serial.isNotEmpty() && ! valuesWaitForTheirUnit)
        restoredSerial = serial;

    restoreHoldActive = false;
    lastReconnectTime = 0;

    // Selections and switches still waiting for their probe are given up.
    ++selectionEpoch;
    bindingMayChange();

    state.setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
    state.setProperty (DEVICE_IP, juce::String(), nullptr);
    state.setProperty (DEVICE_PORT, 0, nullptr);
    state.setProperty (CONNECTION, false, nullptr);

    reconnectPending.exchange (false);
    kickReconnect();
}

// Message thread: a reconnection chose another unit than the one whose settings are held.
void PluginProcessor::askToDiscardSettings (const juce::String& ip, const juce::String& serial, int port)
{
    apvts.state.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);

    const bool alreadyDeclined = serial == offeredSerial && discardDeclined;

    if (alreadyDeclined || getActiveEditor() == nullptr || discardQuestionOpen)
    {
        reconnectPending = false;
        return;
    }

    discardQuestionOpen = true;
    offeredSerial = serial;
    reconnectPending = false;

    // The window deletes itself once answered or closed; its answer does nothing once this
    // processor has gone, or once the bound unit or the held settings changed since it was asked.
    const DiscardQuestion asked { ip, serial, port, bindingEpoch, restoredSerial };
    discardQuestion.hold (new InfoWindow (discardQuestionTitle, discardQuestionMessage (restoredSerial, serial, ip),
                                          connectAnywayText, cancelText,
                                          [weak = selfReference, asked] (bool connectAnyway)
                                          {
                                              if (auto* processor = weak.get())
                                                  processor->answerDiscardQuestion (connectAnyway, asked);
                                          }));
}

// Message thread: whatever may bind another unit (or none) makes an open question stale; it
// closes unanswered, and a reconnection that still finds the offered unit asks again.
void PluginProcessor::bindingMayChange()
{
    ++bindingEpoch;
    withdrawDiscardQuestion();
}

void PluginProcessor::withdrawDiscardQuestion()
{
    if (! std::exchange (discardQuestionOpen, false))
        return;

    discardQuestion.dismiss();
}

// Message thread, once per question.
void PluginProcessor::answerDiscardQuestion (bool connectAnyway, const DiscardQuestion& asked)
{
    const bool stillOpen = std::exchange (discardQuestionOpen, false);

    if (! stillOpen || asked.bindingEpoch != bindingEpoch || asked.heldSerial != restoredSerial)
        return;

    if (! connectAnyway)
    {
        discardDeclined = true;
        return;
    }

    discardDeclined = false;
    restoredSerial = asked.serial;
    restoreHoldActive = false;
    restoredValuesPending = false;

    // While the host bypasses, the unit is left alone; the reconnection after the bypass looks
    // for the unit just accepted.
    if (shuttingDown || hostBypassed)
        return;

    switchToDevice (asked.ip, asked.serial, asked.port);
}
} // namespace KAW
