#pragma once

#include "link/UdpStreamHub.h"

#include <memory>

namespace KAW
{
// Notes who sends datagrams to a UDP port, in order of first arrival, while it lives. It listens
// through the port hub, so it shares the hub's one socket for the port with every receiver bound
// there: a socket of its own would take unicast datagrams away from them (Linux hands a unicast
// datagram to the newest of the sockets bound to a port).
// Threads: made, read and destroyed on one thread (a pool job); onDatagram on the port's worker
// thread. `lock` guards `senders`.
class DatagramSenderCollector : private UdpStreamHub::Listener
{
public:
    DatagramSenderCollector (std::shared_ptr<UdpStreamHub> hub, int port);
    ~DatagramSenderCollector() override;

    juce::StringArray getSenders() const;

private:
    void onDatagram (const juce::String& senderIp, const juce::String& text) override;
    void onTick() override {}

    const std::shared_ptr<UdpStreamHub> hub;
    const int port;
    juce::CriticalSection lock;
    juce::StringArray senders;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DatagramSenderCollector)
};
} // namespace KAW
