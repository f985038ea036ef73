/*
 * Listens to the hub's port from construction to destruction. Each distinct sender address is
 * recorded under `lock`, and getSenders takes the same lock to return a copy.
 */
#include "link/DatagramSenderCollector.h"

namespace KAW
{
DatagramSenderCollector::DatagramSenderCollector (std::shared_ptr<UdpStreamHub> hubToUse, int portToUse)
    : hub (std::move (hubToUse)), port (portToUse)
{
    hub->subscribe (port, this);
}

DatagramSenderCollector::~DatagramSenderCollector()
{
    hub->unsubscribe (port, this);
}

juce::StringArray DatagramSenderCollector::getSenders() const
{
    const juce::ScopedLock sl (lock);
    return senders;
}

void DatagramSenderCollector::onDatagram (const juce::String& senderIp, const juce::String&)
{
    const juce::ScopedLock sl (lock);
    senders.addIfNotAlreadyThere (senderIp);
}
} // namespace KAW
