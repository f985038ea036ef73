#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "DeviceListEntry.h"
#include "StateMirror.h"
#include "StateWriter.h"
#include "link/UdpStreamHub.h"
#include "platform/AdapterSource.h"
#include "platform/UdpSocket.h"
#include "platform/WorkerPool.h"

#include <atomic>
#include <functional>
#include <memory>

namespace KAW
{
// Finds units on the local IPv4 networks: one probe datagram to the directed broadcast address of
// every adapter address (and to a fixed unicast address when no probe heard anything), recording
// every distinct (address, serial) pair that answers with the unit type name. The units answer
// to port 4028 of the prober, and on Linux only the newest socket bound there gets them, so the
// searches of every instance in the process take turns at that port through the hub; a search
// that waited while another instance's search began takes that search's replies instead of
// probing again.
// Threads: broadcastToAllInterfaces runs on its caller's thread (a pool thread of the processor)
// and blocks it; probes and the search callback run on `pool`'s one thread; the listener, posted
// writes (through `writer`) and the unit-list rebuild run on the message thread. `lock` guards
// foundIps, foundSerials, deviceCount, adoptedIp and soughtSerial; stopRequested and closing are
// atomic; fallbackIp is written once on the message thread before any search. A search holds
// its turn at port 4028 until its last probe job has ended.
class Broadcast : public juce::ValueTree::Listener
{
public:
    Broadcast (const juce::String& deviceName, juce::ValueTree& state, std::unique_ptr<Platform::AdapterSource> adapters = {});
    ~Broadcast() override;

    // One search over every adapter; 1 when at least one probe target existed, -1 when none,
    // and -1 without a trace when it never got its turn at port 4028 (stopped while waiting, or
    // the port stayed busy for maxTurnWaitMs).
    int broadcastToAllInterfaces();

    // Raises stopRequested for good: searches started from now on return at once.
    void shutdown();

    // Searches that gave up waiting for their turn at port 4028 (stopped ones not counted).
    int numSearchesGivenUp() const noexcept { return searchesGivenUp.load(); }

    // Replaces where the probe targets come from (message thread, before searching).
    void setAdapterSource (std::unique_ptr<Platform::AdapterSource> adapters);

    // The serial of the unit the plug-in is looking for, besides SERIAL (any thread): a search
    // that already holds maxUnitsPerSearch units still takes such a unit, in place of another.
    void setSoughtSerial (const juce::String& serial);

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    // Dotted text to a host-order address, each number read like atol and cut to 8 bits.
    static uint32_t addressFromText (const juce::String& text);
    static juce::String textFromAddress (uint32_t address);

    static constexpr const char* discoveryMessage = "Ciao Mac ist hier";
    static constexpr int discoveryMessageLength = 17;
    static constexpr int localPort = 4028;
    static constexpr int unitPort = 4029;
    static constexpr int maxReplyBytes = 511;
    static constexpr int firstReplyTimeoutMs = 1000;
    static constexpr int quietTimeoutMs = 500;
    static constexpr int searchPollMs = 5;

    // About one sweep period: a search that waited longer is stale, and the next sweep comes.
    static constexpr int maxTurnWaitMs = 20000;

    // A probe ends after this long even while replies keep coming, and a search keeps at most
    // this many units (but never drops a sought one): any sender could otherwise hold the search
    // or grow the list forever.
    static constexpr int maxProbeDurationMs = 3000;
    static constexpr int maxUnitsPerSearch = 64;

    // Probe results.
    static constexpr int probeHeardReplies = 1;
    static constexpr int probeReceiveFailed = -5;
    static constexpr int probeNoReply = -6;
    static constexpr int probeSocketFailed = 10;

    const juce::String deviceName;
    juce::String fallbackIp;
    juce::String adoptedIp;
    int deviceCount = 0;
    std::atomic<bool> stopRequested { false };
    juce::StringArray foundIps;
    juce::StringArray foundSerials;
    juce::CriticalSection lock;

private:
    struct Search;
    class BroadcastJob;

    std::vector<uint32_t> probeTargets() const;
    void waitForJobs (Search& search);
    void addJob (uint32_t target, const std::shared_ptr<Search>& search);
    void onProbeResult (Search& search, bool heardReplies);

    void probeAll (PortTurnQueue::Turn turn, const std::vector<uint32_t>& targets, uint32_t fallback);
    bool canTakeOver (const SearchRecord& record, const std::vector<uint32_t>& targets, uint32_t fallback) const;
    void takeOver (const SearchRecord& record, std::size_t numTargets, uint32_t fallback);
    void replayProbe (Search& search, const SearchRecord::Probe& probe);
    uint32_t fallbackTarget() const;

    int probeAddress (uint32_t target, const std::function<bool()>& shouldStop, juce::String& lastSerial,
                      SearchRecord::Probe* heard);
    int listenForReplies (Platform::UdpSocket& socket, const std::function<bool()>& shouldStop, juce::String& lastSerial,
                          SearchRecord::Probe* heard);
    void handleReply (const char* bytes, uint32_t sender, juce::String& lastSerial, SearchRecord::Probe* heard);
    bool recordUnit (const juce::String& address, const juce::String& serial);
    bool isSought (const juce::String& serial) const;
    int slotForSoughtUnit() const;

    void publishListSnapshotAsync();
    void publishPropertyAsync (const juce::Identifier& property, const juce::var& value);
    bool stateIsValid() const;

    static juce::String textFromReply (const char* bytes);
    static juce::String serialFromReply (const juce::String& text);

    juce::ValueTree& state;
    StateMirror mirror;
    StateWriter writer;
    std::unique_ptr<Platform::AdapterSource> adapterSource;
    const std::shared_ptr<UdpStreamHub> hub; // outlives `pool`, whose jobs hold the turn
    juce::String soughtSerial;
    std::atomic<bool> closing { false };
    std::atomic<int> searchesGivenUp { 0 };
    juce::ValueTree deviceList;
    Platform::WorkerPool pool { "Broadcast", 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Broadcast)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Broadcast)
};
} // namespace KAW
