#pragma once

#include "link/PortTurnQueue.h"

#include <juce_core/juce_core.h>

#include <map>
#include <memory>

namespace KAW
{
// The one place in the process where the units' stream datagrams are received: one socket and
// one thread per local UDP port, shared by every listener subscribed to that port. The hub looks
// at neither sender nor content; each listener filters for itself.
// Threads: getShared, subscribe and unsubscribe from any thread but a port's worker thread (the
// receivers on the message thread, the listening windows of reconnections on pool threads); each
// port's worker thread calls its listeners; turnsAtPort from any thread. `lock` guards
// `workers`; a worker's `listenerLock` guards its listener list and is held during every
// callback. Lock order: `lock` before any `listenerLock`, never the reverse (the worker threads
// never take `lock`). `turnLock` guards `turnQueues` alone and is never held with another lock.
class UdpStreamHub
{
public:
    // Called on the port's worker thread while it holds its listener lock: record and post,
    // never subscribe or unsubscribe from here.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onDatagram (const juce::String& senderIp, const juce::String& text) = 0;
        virtual void onTick() = 0;
    };

    // The live hub, made when none is alive; it lives while anyone holds it.
    static std::shared_ptr<UdpStreamHub> getShared();

    ~UdpStreamHub();

    // Idempotent; the first subscription of a port starts its worker, whose socket is bound
    // when this returns (a failed bind is retried on the worker's thread).
    void subscribe (int port, Listener* listener);

    // Once this returns the listener is never called again (a callback in progress is waited
    // for). The last listener of a port ends its worker and closes its socket.
    void unsubscribe (int port, Listener* listener);

    // Turns at a port that sockets outside the hub bind, shared by the whole process: the
    // discovery probes of every instance take theirs here. The queue lives as long as the hub.
    PortTurnQueue& turnsAtPort (int port);

    static constexpr const char* threadNamePrefix = "UDP Hub :";

private:
    UdpStreamHub() = default;

    class PortWorker;

    juce::CriticalSection lock;
    std::map<int, std::unique_ptr<PortWorker>> workers;
    juce::CriticalSection turnLock;
    std::map<int, std::unique_ptr<PortTurnQueue>> turnQueues;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UdpStreamHub)
};
} // namespace KAW
