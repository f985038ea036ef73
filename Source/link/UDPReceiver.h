#pragma once

#include "link/UdpStreamHub.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace KAW
{
// Receives the bound unit's JSON stream through the port hub, keeps only datagrams from the
// unit's address (DEVICE_IP), splits each text into its knob and compressor parts and stores
// them in the state tree; supervises the stream with a heartbeat.
// Threads: construction, destruction, the tree callbacks and every state-tree write on the
// message thread; onDatagram/onTick on the port's worker thread (under the hub's listener lock).
// `addressLock` guards `acceptedSender`, the worker's copy of DEVICE_IP; `reportLock` guards
// the newest unstored report and whether a message to store it is outstanding. Neither lock is
// held while calling the hub.
class UDPReceiver : public juce::ValueTree::Listener,
                    public UdpStreamHub::Listener
{
public:
    explicit UDPReceiver (juce::AudioProcessorValueTreeState& parameterTree);
    ~UDPReceiver() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    void onDatagram (const juce::String& senderIp, const juce::String& text) override;
    void onTick() override;

    // Datagrams accepted from the unit so far (wraps); any thread.
    juce::uint32 datagramsAccepted() const noexcept { return acceptedDatagrams.load(); }

    static constexpr juce::uint32 heartbeatTimeoutMs = 3000;
    static constexpr const char* receivingReason = "Receiving data";
    static constexpr const char* timeoutReason = "Heartbeat timeout";
    static constexpr const char* stoppedReason = "Receiver stopped";

private:
    struct Report
    {
        juce::String knobs, comp, sender;
    };

    void setConnectionStatus (bool isConnected, const juce::String& reason);
    void processIncomingData (const juce::String& text, const juce::String& senderIp);

    void bindValues();
    void updateAcceptedSender();
    bool isFromUnit (const juce::String& senderIp) const;
    void updateSubscription();
    void queueReport (Report report);
    void storePendingReport();
    void publishStatus (bool isConnected, const juce::String& reason);

    juce::AudioProcessorValueTreeState& parameterTree;
    std::shared_ptr<UdpStreamHub> hub;
    int subscribedPort = 0;
    juce::Value deviceIp, devicePort, knobPart, compPart;
    std::atomic<bool> stopping { false };
    std::atomic<bool> connected { false };
    std::atomic<juce::uint32> lastReceiveTime { 0 };
    std::atomic<juce::uint32> acceptedDatagrams { 0 };

    juce::CriticalSection addressLock;
    juce::String acceptedSender;

    juce::CriticalSection reportLock;
    Report pendingReport;
    bool reportPending = false;
    bool storeMessagePosted = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UDPReceiver)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UDPReceiver)
};
} // namespace KAW
