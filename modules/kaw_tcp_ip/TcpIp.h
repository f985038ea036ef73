#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <string>

namespace KAW
{
// The plug-in's plain HTTP/1.1 client towards the unit, and its reachability probe. Every call
// opens and closes its own connection and blocks its caller, within a deadline.
// Threads: httpGet, httpGetStatus, probeConnection, lastReply and requestStop on any thread;
// construction, destruction, the tree listener and every state-tree write on the message thread
// (setIp posts itself there). `snapshotLock` guards the copies of DEVICE_IP and DEVICE_NAME that
// calls on other threads read; `replyLock` guards the last reply.
class TcpIp : private juce::ValueTree::Listener
{
public:
    TcpIp (const juce::String& unitTypeName, juce::ValueTree& state);
    ~TcpIp() override;

    // The whole reply text, or "Error".
    juce::String httpGet (juce::String path, juce::String& address);

    // 1 (reply in lastReply), -3 (no path or no address), -6 (no connection), -7 (not sent).
    int httpGetStatus (juce::String path, juce::String& address);

    // The text of the last successful exchange, on any thread.
    juce::String lastReply() const;

    // 1: something accepts TCP connections on the HTTP port; 0: refused, silent or not an
    // address; -1: no socket. An empty address means the current DEVICE_IP. A raised giveUp flag
    // ends the probe at once, as not reached.
    int probeConnection (juce::String address, const std::atomic<bool>* giveUp = nullptr);

    // Mirrors the bound unit's address into SLAVE_CONNECTED_IP.
    void setIp (juce::String address);

    // Ends calls in progress promptly and fails later ones; raised by the owner when it shuts
    // down, before it waits for the threads that may be inside a call.
    void requestStop() noexcept { stopRequested = true; }
    bool isStopRequested() const noexcept { return stopRequested.load(); }

    int getHttpPort() const noexcept { return httpPort; }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    // The request form shared with the knob sender.
    static std::string requestText (const juce::String& path, const juce::String& address);

    static constexpr int defaultHttpPort = 80;
    static constexpr int connectTimeoutMs = 2000;
    static constexpr int readIdleTimeoutMs = 2000;
    static constexpr int exchangeDeadlineMs = 5000;
    static constexpr int probeTimeoutMs = 5000;
    static constexpr int readChunkBytes = 4096;
    static constexpr int firstBlockBytes = 256;
    static constexpr int replyCapBytes = 64 * 1024;
    static constexpr const char* errorText = "Error";

    // Result codes of httpGetStatus and probeConnection.
    static constexpr int resultOk = 1;
    static constexpr int resultNoRequest = -3;
    static constexpr int resultNoConnection = -6;
    static constexpr int resultNotSent = -7;
    static constexpr int probeNotReached = 0;
    static constexpr int probeNoSocket = -1;

private:
    enum class Outcome { completed, noConnection, notSent };

    Outcome exchange (const juce::String& path, const juce::String& address, juce::String& reply);
    void logMissingPath (int line);
    void refreshSnapshots();
    juce::String currentDeviceIp() const;

    juce::ValueTree& state;
    juce::Value deviceIp;
    int httpPort = defaultHttpPort;
    std::atomic<bool> stopRequested { false };

    mutable juce::SpinLock snapshotLock;
    juce::String deviceIpSnapshot;
    juce::String deviceNameSnapshot;

    mutable juce::SpinLock replyLock;
    juce::String lastReplyText;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TcpIp)

    // Made once on the message thread; copies of it are safe to take on any thread.
    juce::WeakReference<TcpIp> self;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TcpIp)
};
} // namespace KAW
