#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{
// A stand-in for a unit's discovery side on a namespace test host: answers every probe datagram
// that reaches its address (and, when it hears broadcasts, its subnet's broadcast address) on
// UDP 4029 with the configured replies, sent from its own address to the prober.
class FakeDiscoveryUnit
{
public:
    struct Options
    {
        std::string ip;
        std::vector<std::string> replies;
        std::string broadcastAddress = "10.77.0.255"; // empty: hears unicast only
        int endlessIntervalMs = 0;                    // >0: after a probe, keeps sending new serials
    };

    explicit FakeDiscoveryUnit (Options options);
    ~FakeDiscoveryUnit();

    int probesReceived() const { return probes.load(); }
    bool isListening() const { return listening; }

    // The unit's form: its serial starts 3 characters after the first colon.
    static std::string reply (const std::string& serial) { return "DROVAN SNR: \"" + serial + "\""; }

private:
    void run();
    void answer (uint32_t prober, uint16_t proberPort);

    Options options;
    std::atomic<int> probes { 0 };
    std::atomic<bool> stop { false };
    bool listening = false;
    int unicastFd = -1;
    int broadcastFd = -1;
    std::thread thread;
};
} // namespace testsupport
