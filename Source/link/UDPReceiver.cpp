/*
 * Datagrams arrive on the hub's worker thread, pass the sender filter and are split into a knob
 * and a compressor report; only the newest report is kept and handed to the message thread, which
 * writes it into the state tree if DEVICE_IP still names its sender. Connection changes go the
 * same way: the worker flips `connected` and posts, and the message thread sets UDP_CONNECTED and
 * its reason. Weak references let posted messages outlive the receiver harmlessly.
 */
#include "link/UDPReceiver.h"

#include "link/StateIdentifiers.h"

using namespace StateIdentifiers;

namespace KAW
{
namespace
{
// The unit's text holds "knobs" first, then this separator, one droppable character and "comp".
constexpr const char* partSeparator = "]],";
// With the separator at index 10, the knob part is text[0, 12) plus "}", and the comp part is "{"
// plus text from index 14 on.
constexpr int knobPartEnd = 2;   // keep the "]]"
constexpr int compPartStart = 4; // skip "]]," and the character after it
} // namespace

UDPReceiver::UDPReceiver (juce::AudioProcessorValueTreeState& tree)
    : parameterTree (tree), hub (UdpStreamHub::getShared())
{
    // Make the weak-reference anchor here, so the worker thread only ever copies it.
    juce::WeakReference<UDPReceiver> anchor (this);

    // Values must be bound before updateAcceptedSender reads deviceIp. No subscription is made
    // here; the first follows a change of DEVICE_IP or DEVICE_PORT.
    bindValues();
    updateAcceptedSender();
    parameterTree.state.setProperty (MANUAL_OVERRIDE, false, nullptr);
    parameterTree.state.addListener (this);
}

UDPReceiver::~UDPReceiver()
{
    // Set first so that a callback already running on the worker returns early instead of posting.
    stopping = true;

    // unsubscribe waits for a callback in progress, so after it no worker call can reach this
    // object.
    if (subscribedPort != 0)
        hub->unsubscribe (subscribedPort, this);

    parameterTree.state.removeListener (this);
    // Messages still queued by callAsync then find a null weak reference and do nothing.
    masterReference.clear();
    hub.reset();
}

void UDPReceiver::bindValues()
{
    auto root = parameterTree.state;
    deviceIp.referTo (root.getPropertyAsValue (DEVICE_IP, nullptr));
    devicePort.referTo (root.getPropertyAsValue (DEVICE_PORT, nullptr));
    knobPart.referTo (root.getPropertyAsValue (UDP_JSON_DATA_KNOBS, nullptr));
    compPart.referTo (root.getPropertyAsValue (UDP_JSON_DATA_COMP, nullptr));
}

//==============================================================================
void UDPReceiver::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    // The name alone decides: a unit-list child's DEVICE_IP triggers this too, and the root's
    // values are what count.
    if (property == DEVICE_IP)
        updateAcceptedSender();

    if (property == DEVICE_IP || property == DEVICE_PORT)
        updateSubscription();
}

void UDPReceiver::valueTreeRedirected (juce::ValueTree&)
{
    bindValues();
    updateAcceptedSender();
}

void UDPReceiver::updateAcceptedSender()
{
    const auto address = deviceIp.toString();
    const juce::ScopedLock sl (addressLock);
    acceptedSender = address;
}

bool UDPReceiver::isFromUnit (const juce::String& senderIp) const
{
    const juce::ScopedLock sl (addressLock);
    return senderIp == acceptedSender;
}

void UDPReceiver::updateSubscription()
{
    const auto address = deviceIp.toString();
    const auto port = static_cast<int> (devicePort.getValue());

    if (address.isNotEmpty() && port > 0)
    {
        // Only the port decides here; an address change on the same port needs no new
        // subscription, because updateAcceptedSender has already moved the filter.
        if (port == subscribedPort)
            return;

        if (subscribedPort != 0)
        {
            hub->unsubscribe (subscribedPort, this);
            subscribedPort = 0;
        }

        // Reset before subscribing so the heartbeat counts silence from now, not from an old
        // stream, and onTick does not time out at once.
        lastReceiveTime = juce::Time::getMillisecondCounter();
        hub->subscribe (port, this);
        subscribedPort = port;
        return;
    }

    // An empty address or a port of zero or less ends any subscription and reports the stop.
    if (subscribedPort != 0)
    {
        hub->unsubscribe (subscribedPort, this);
        subscribedPort = 0;
        setConnectionStatus (false, stoppedReason);
    }
}

//==============================================================================
void UDPReceiver::onDatagram (const juce::String& senderIp, const juce::String& text)
{
    if (stopping || ! isFromUnit (senderIp))
        return;

    lastReceiveTime = juce::Time::getMillisecondCounter();
    ++acceptedDatagrams;
    processIncomingData (text, senderIp);
    setConnectionStatus (true, receivingReason);
}

void UDPReceiver::onTick()
{
    if (stopping)
        return;

    // Unsigned subtraction stays correct when the millisecond counter wraps.
    const auto silence = juce::Time::getMillisecondCounter() - lastReceiveTime.load();

    if (connected && silence > heartbeatTimeoutMs)
        setConnectionStatus (false, timeoutReason);
}

void UDPReceiver::processIncomingData (const juce::String& text, const juce::String& senderIp)
{
    const auto separator = text.indexOf (partSeparator);

    // Text without the separator is dropped, though it still counts as accepted and keeps the
    // connection alive.
    if (separator < 0)
        return;

    queueReport ({ text.substring (0, separator + knobPartEnd) + "}",
                   "{" + text.substring (separator + compPartStart),
                   senderIp });
}

// Only the newest report waits for the message thread, and at most one message is queued for
// it: a fast stream cannot grow the message queue, and the last report always lands.
void UDPReceiver::queueReport (Report report)
{
    bool mustPost = false;

    {
        const juce::ScopedLock sl (reportLock);
        pendingReport = std::move (report);
        reportPending = true;
        mustPost = ! storeMessagePosted;
        storeMessagePosted = true;
    }

    if (! mustPost)
        return;

    const auto posted = juce::MessageManager::callAsync ([weak = juce::WeakReference<UDPReceiver> (this)]
                                                         {
                                                             if (auto* receiver = weak.get())
                                                                 receiver->storePendingReport();
                                                         });

    // Without this reset no later report would ever post again.
    if (! posted)
    {
        const juce::ScopedLock sl (reportLock);
        storeMessagePosted = false;
    }
}

void UDPReceiver::storePendingReport()
{
    Report report;

    {
        const juce::ScopedLock sl (reportLock);
        // Cleared before taking the report, so a report queued after this lock is released posts a
        // new message.
        storeMessagePosted = false;

        if (! reportPending)
            return;

        report = std::move (pendingReport);
        pendingReport = {};
        reportPending = false;
    }

    // A report from the previous unit, received before DEVICE_IP changed, is discarded.
    if (deviceIp.toString() != report.sender)
        return;

    knobPart = report.knobs;
    compPart = report.comp;
}

//==============================================================================
void UDPReceiver::setConnectionStatus (bool isConnected, const juce::String& reason)
{
    // exchange makes only real transitions post, so a steady stream posts one status, not one per
    // datagram.
    if (stopping || connected.exchange (isConnected) == isConnected)
        return;

    juce::MessageManager::callAsync ([weak = juce::WeakReference<UDPReceiver> (this), isConnected, reason]
                                     {
                                         if (auto* receiver = weak.get())
                                             receiver->publishStatus (isConnected, reason);
                                     });
}

void UDPReceiver::publishStatus (bool isConnected, const juce::String& reason)
{
    auto root = parameterTree.state;
    root.setProperty (UDP_CONNECTED, isConnected, nullptr);
    root.setProperty (UDP_CONNECTION_REASON, reason, nullptr);
}
} // namespace KAW
