#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <kaw_broadcast/kaw_broadcast.h>
#include <kaw_tcp_ip/kaw_tcp_ip.h>

#include <atomic>
#include <optional>

namespace KAW
{
// Identifies a unit over HTTP: its serial from "/dinfo", its stream port from "/info", whether
// the stored unit still answers and is the right one, and which of the units a broadcast found
// to take. Owns no thread: every call blocks its caller.
// Threads: any operation on the processor's pool threads or the message thread; state reads
// off the message thread go through `mirror`; state writes go through `writer` and land on the
// message thread (posted when made elsewhere; no tree handle is made off it). `lock` keeps each
// HTTP request and its reply together, since the client keeps one last reply for all callers.
class DeviceFinder : public juce::ValueTree::Listener
{
public:
    DeviceFinder (TcpIp* tcpIp, Broadcast* broadcast, juce::ValueTree& state);
    ~DeviceFinder() override;

    // Whether what is found binds the plug-in at once (DEVICE_IP, SERIAL, DEVICE_PORT and
    // CONNECTION published), or is only proposed: a reconnection hands its choice to the
    // processor, which binds the unit when it adopts the choice, possibly after asking the user.
    enum class Binding { publish, withhold };

    // What "/info" says of a unit's stream port: readDevicePort's result, and the value it
    // writes to DEVICE_PORT (none for a page that names no port).
    struct PortReading
    {
        int result = -1;
        std::optional<int> portToPublish;
    };

    juce::String GetSerialFromDevice (juce::String ip);
    int readDevicePort (juce::String ip, Binding binding = Binding::publish);
    PortReading queryDevicePort (juce::String ip);
    int CheckRightDevice();
    int checkStoredIp();
    int isDeviceReachable();
    // Up to three probes of this address; an empty address is not reached. A raised giveUp flag
    // (the answer is no longer wanted) ends the probes at once, as not reached.
    int isDeviceReachable (const juce::String& ip, const std::atomic<bool>* giveUp = nullptr);
    int searchByBroadcast();
    int findDevice (Binding binding = Binding::publish);

    // The serial between `SNR: "` and the next double quote, or "Error" (also for one longer
    // than maxSerialLength: a page is outside text and the serial reaches windows and state).
    static juce::String serialFromPage (const juce::String& page);

    // Message thread: records a unit that answered with another serial than the stored one as a
    // SERIAL_ARRAY child of the state, once per serial; beyond maxOtherSerials the oldest goes.
    static void noteOtherSerial (juce::ValueTree& root, const juce::String& serial);
    // The status code of the reply's status line, or 0 when it has none.
    static int statusCodeOf (const juce::String& reply);

    static constexpr const char* errorText = "Error";
    static constexpr int shortestGoodPage = 200;
    static constexpr int reachabilityAttempts = 3;
    static constexpr int portOffsetFromWord = 7;
    static constexpr int portWindowLength = 5;
    static constexpr int lowestPort = 1;
    static constexpr int highestPort = 65535;
    static constexpr int maxSerialLength = 64;
    static constexpr int maxOtherSerials = 64;

    // Results of searchByBroadcast.
    static constexpr int searchTookUnit = 1;
    static constexpr int searchNoInterface = -1;
    static constexpr int searchUnitSilent = -2;
    static constexpr int searchNoUnit = -10;
    static constexpr int searchNoneTakenNoSerial = 10;
    static constexpr int searchNoneTakenSerialHeld = 12;

private:
    int checkStoredIp (juce::String& ip, Binding binding);
    int searchByBroadcast (juce::String& takenIp, Binding binding);
    int takeSingleUnit (const juce::String& ip, Binding binding);
    bool probeUpTo3Times (const juce::String& ip, const std::atomic<bool>* giveUp = nullptr);
    juce::String fetch (const juce::String& path, const juce::String& ip, bool& ok);
    void publishFound (const juce::String& ip, Binding binding);
    void publishBinding (Binding binding, const juce::Identifier& property, const juce::var& value) const;
    void log (int code, const juce::String& message, int line) const;

    void publishProperty (const juce::Identifier& property, const juce::var& value) const;
    void recordOtherSerial (const juce::String& serial) const;

    TcpIp* tcpIp;
    Broadcast* broadcast;
    juce::ValueTree& state;
    juce::ValueTree dnameArray;
    juce::CriticalSection lock;
    StateMirror mirror;
    StateWriter writer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceFinder)
};
} // namespace KAW
