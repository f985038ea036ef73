#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace KAW::Platform
{
// A plain IPv4 UDP socket for discovery and announcement listening. Addresses and ports are in
// host byte order. Waits use poll in short slices so that a stop request ends them promptly.
// Not shared between threads: one owner thread uses it from creation to destruction.
class UdpSocket
{
public:
    UdpSocket();
    ~UdpSocket();

    bool isOpen() const noexcept { return handle >= 0; }

    // Linux takes these options as int; a one-byte value is rejected.
    bool setBroadcast (bool enabled);
    bool setReuseAddress (bool enabled);

    bool bindTo (uint16_t port, uint32_t localAddress = 0);
    bool sendTo (uint32_t address, uint16_t port, const void* data, std::size_t size);

    enum class WaitResult
    {
        ready,
        timedOut,
        stopped,
        failed
    };

    // Waits until a datagram can be read, the time is up, or shouldStop() returns true.
    WaitResult waitUntilReadable (int timeoutMs, const std::function<bool()>& shouldStop);

    struct Received
    {
        int size = -1;          // the datagram's full length; -1 when the read failed
        bool truncated = false; // longer than the buffer (Linux cuts it silently otherwise)
        uint32_t sender = 0;
        uint16_t senderPort = 0;
    };

    // Reads one datagram into the buffer without blocking.
    Received receive (void* buffer, std::size_t capacity);

    static constexpr int stopCheckIntervalMs = 5;

private:
    int handle = -1;

    UdpSocket (const UdpSocket&) = delete;
    UdpSocket& operator= (const UdpSocket&) = delete;
};
} // namespace KAW::Platform
