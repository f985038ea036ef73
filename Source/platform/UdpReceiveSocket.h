#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace KAW
{
// An IPv4 UDP socket that binds to a port on all local addresses and receives datagrams
// (POSIX sockets).
// Threads: one owning thread sets it up, waits and reads; shutdown() may come from any other
// thread to wake a pending wait. The descriptor stays open until the object is deleted, so a
// concurrent shutdown never leaves the owner with a closed or reused descriptor.
class UdpReceiveSocket
{
public:
    UdpReceiveSocket();
    ~UdpReceiveSocket();

    bool isValid() const noexcept { return handle >= 0; }
    int getHandle() const noexcept { return handle; }
    bool isBound() const noexcept { return bound.load(); }

    bool setReuseAddress (bool enabled);

    // Binds to the port on all local interfaces; false for a port outside 0..65535.
    bool bindToPort (int port);

    // 1 = a datagram (or end of data) can be read, 0 = timed out, -1 = error or shut down.
    int waitUntilReadable (int timeoutMs);

    // Reads one datagram without blocking: the number of bytes read, 0 when there was nothing,
    // -1 on error. The sender's address is written as dotted decimal text.
    int read (char* buffer, int maxBytes, juce::String& senderAddress);

    // Any thread: ends pending and future waits.
    void shutdown();

private:
    const int handle;
    std::atomic<bool> bound { false };
    std::atomic<bool> shutDown { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UdpReceiveSocket)
};
} // namespace KAW
