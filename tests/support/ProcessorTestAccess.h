/*
 * Lets tests reach PluginProcessor's private members. Each method reads a private field, writes
 * one, or calls a private method directly. Tests can thus drive timer ticks, bypass changes, unit
 * reports, discovery sweeps and reconnect steps on their own thread, without waiting for timers or
 * the network. Accessors that return a reference let a test assign the field itself, for example
 * restoredValuesPending() = true.
 */
#pragma once

#include "core/PluginProcessor.h"

namespace KAW
{
// The tests' view of the processor's private state (declared a friend by the processor).
struct ProcessorTestAccess
{
    explicit ProcessorTestAccess (PluginProcessor& p) : processor (p) {}

    juce::ValueTree state() const { return processor.apvts.state; }
    bool hostBypassed() const { return processor.hostBypassed.load(); }
    bool editorOpened() const { return processor.editorOpened.load(); }
    bool stateSettled() const { return processor.stateSettled; }
    juce::String& restoredSerial() { return processor.restoredSerial; }
    void takeBypassFromAudioThread() { processor.takeBypassFromAudioThread(); }
    void applyBypassChange (bool bypassed) { processor.applyBypassChange (bypassed); }
    // Runs one timer tick on the calling thread right now, whatever the timer's interval, so a
    // test steps the processor's periodic work by hand.
    void timerTick() { processor.timerCallback(); }
    bool timerRunning() const { return processor.isTimerRunning(); }
    bool restoringState() const { return (bool) processor.restoringState; }
    bool restoreWithholdsSends() const { return (bool) processor.restoreWithholdsSends; }

    // Knob road.
    bool dualMono() const { return processor.dualMono.load(); }
    // knob is used unchecked as an index into the per-knob arrays, here and in the other knob
    // accessors. Callers must pass a valid knob number.
    juce::int64 peerEchoDeadline (int knob) const { return processor.peerEchoDeadlines[(size_t) knob].load(); }
    void setPeerEchoDeadline (int knob, juce::int64 time) { processor.peerEchoDeadlines[(size_t) knob] = time; }
    juce::int64 pushTime (int knob) const { return processor.pushTimes[(size_t) knob].load(); }
    void pushAllParametersToDevice() { processor.pushAllParametersToDevice(); }
    void applyPeerKnobChange (const juce::String& ip, int knob, float value) { processor.applyPeerKnobChange (ip, knob, value); }
    bool knobRequestInFlight() const { return processor.knobSender.isRequestInFlight(); }
    int knobRetries (int knob) const { return processor.knobSender.retriesOf (knob); }
    bool knobSenderWatchingAudio() const { return processor.knobSender.isWatchingAudio(); }
    // Idle needs both no request on the wire and no value waiting to be sent; either one alone is
    // not enough.
    bool knobSenderIdle() const { return ! processor.knobSender.isRequestInFlight() && ! processor.knobSender.hasPendingValues(); }
    bool identifyBlinkerExists() const { return processor.identifyBlinker != nullptr; }
    // Asks sentHolds using the current millisecond counter and the processor's datagram count, so
    // the answer holds for this moment. Returns true when heldUntil gives a time for that knob.
    bool sentValueHeld (int knob) const { return processor.sentHolds.heldUntil (knob, juce::Time::getMillisecondCounter(), processor.datagramsFromUnit()).has_value(); }

    // Unit reports.
    bool& restoreHoldActive() { return processor.restoreHoldActive; }
    void setPushTime (int knob, juce::int64 time) { processor.pushTimes[(size_t) knob] = time; }
    bool applyingRemote() const { return processor.applyingRemote; }
    void applyDeviceJson (const juce::String& text, const juce::String& senderIp) { processor.applyDeviceJson (text, senderIp); }
    // Dereferences the processor's receiver pointer, so it is valid only while that receiver
    // exists.
    UDPReceiver& receiver() { return *processor.udpReceiver; }

    // Host state and unit selection.
    bool& restoredValuesPending() { return processor.restoredValuesPending; }
    // restoresInFlight is a count, and any positive value means a restore is in progress.
    bool restoreInFlight() const { return processor.restoresInFlight > 0; }
    // Reads the juce::Value's current var and casts it to bool.
    bool isPluginInit() const { return (bool) processor.pluginInitValue.getValue(); }
    void switchToDevice (const juce::String& ip, const juce::String& serial, int port) { processor.switchToDevice (ip, serial, port); }
    juce::String& offeredSerial() { return processor.offeredSerial; }
    bool& discardDeclined() { return processor.discardDeclined; }
    bool discardQuestionOpen() const { return processor.discardQuestionOpen; }

    // Connection control.
    void setWallClock (std::function<juce::int64()> clock) { processor.wallClock = std::move (clock); }
    // Replaces the adapter list the broadcast side searches, for example with a
    // SubnetAdapterSource so that searches stay on a test subnet.
    void setAdapterSource (std::unique_ptr<Platform::AdapterSource> adapters) { processor.broadcast->setAdapterSource (std::move (adapters)); }
    bool unitBound() const { return processor.unitBound; }
    bool reconnectPending() const { return processor.reconnectPending.load(); }
    bool sweepRunning() const { return processor.sweepRunning.load(); }
    // Runs one discovery sweep now, on the calling thread.
    void runDiscoverySweep() { processor.runDiscoverySweep(); }
    void queuePortQuery (const juce::String& ip) { processor.queuePortQuery (ip); }
    int searchesGivenUp() const { return processor.broadcast->numSearchesGivenUp(); }
    juce::int64 lastSweepTime() const { return processor.lastSweepTime; }
    void setLastSweepTime (juce::int64 time) { processor.lastSweepTime = time; }
    juce::int64 sweepJitter() const { return processor.sweepJitter; }
    juce::String& restoredIp() { return processor.restoredIp; }
    void kickReconnect() { processor.kickReconnect(); }
    void carryOutReconnectChoice (const juce::String& ip, const juce::String& serial, int port, const juce::String& held)
    {
        // Sets reconnectPending to true before the call, so the call always sees a pending
        // reconnect, whatever state the test left.
        processor.reconnectPending = true;
        processor.carryOutReconnectChoice (ip, serial, port, held);
    }

    // Editor tests: the processor stops reacting to state writes, so that a test can set the
    // connection state by hand without the processor undoing it.
    void detachStateListener() { processor.apvts.state.removeListener (&static_cast<juce::ValueTree::Listener&> (processor)); }

    // A plain reference with no ownership, so the processor must outlive this object.
    PluginProcessor& processor;
};
} // namespace KAW
