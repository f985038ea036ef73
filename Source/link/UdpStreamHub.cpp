#include "link/UdpStreamHub.h"

#include "platform/UdpReceiveSocket.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace KAW
{
namespace
{
constexpr int receiveBufferSize = 65536;
constexpr int maxDatagramSize = receiveBufferSize - 1; // room for the terminating zero
constexpr int readyWaitMs = 100;
constexpr int bindRetryMs = 500;
constexpr int recoveryPauseMs = 200;

// One character per byte: 128..255 become U+0080..U+00FF, nothing is decoded as UTF-8.
juce::String latin1ToString (const char* bytes, size_t length)
{
    const auto* first = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = first + length;
    const auto* firstHigh = std::find_if (first, end, [] (unsigned char c) { return c >= 0x80; });

    if (firstHigh == end)
        return juce::String::fromUTF8 (bytes, static_cast<int> (length));

    std::string utf8;
    utf8.reserve (length * 2);

    for (auto* c = first; c != end; ++c)
    {
        if (*c < 0x80)
        {
            utf8.push_back (static_cast<char> (*c));
        }
        else
        {
            utf8.push_back (static_cast<char> (0xc0 | (*c >> 6)));
            utf8.push_back (static_cast<char> (0x80 | (*c & 0x3f)));
        }
    }

    return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
}
} // namespace

//==============================================================================
// The receiving thread of one port.
// Threads: constructed and destroyed by the hub under its `lock`; run() on its own thread.
// `listenerLock` guards `listeners` and is held during callbacks; `socketLock` guards the
// `socket` pointer between the thread's replacements and the destructor's shutdown.
class UdpStreamHub::PortWorker : public juce::Thread
{
public:
    // The port is open when this returns (unless its bind failed, which the thread retries):
    // a unit that is asked for its stream port right after a subscription finds it open, and
    // its first datagrams are not refused.
    explicit PortWorker (int portToUse)
        : juce::Thread (threadNamePrefix + juce::String (portToUse)), port (portToUse)
    {
        openSocket();
        startThread (juce::Thread::Priority::normal);
    }

    ~PortWorker() override
    {
        signalThreadShouldExit();

        {
            const juce::ScopedLock sl (socketLock);
            if (socket != nullptr)
                socket->shutdown();
        }

        // The loop sees the flag within one ready wait; a loaded machine only makes that slower.
        stopThread (-1);

        {
            const juce::ScopedLock sl (listenerLock);
            listeners.clear();
        }

        socket.reset();
    }

    void add (UdpStreamHub::Listener* listener)
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.addIfNotAlreadyThere (listener);
    }

    void remove (UdpStreamHub::Listener* listener)
    {
        const juce::ScopedLock sl (listenerLock);
        listeners.removeFirstMatchingValue (listener);
    }

    int numListeners()
    {
        const juce::ScopedLock sl (listenerLock);
        return listeners.size();
    }

    void run() override
    {
        std::vector<char> buffer (receiveBufferSize, 0);

        while (! threadShouldExit() && ! isOpen())
        {
            wait (bindRetryMs);

            if (! threadShouldExit())
                openSocket();
        }

        while (! threadShouldExit())
            if (! receiveOnce (buffer))
                recover();

        const juce::ScopedLock sl (socketLock);
        if (socket != nullptr)
            socket->shutdown();
    }

    bool openSocket()
    {
        auto fresh = std::make_unique<UdpReceiveSocket>();

        if (fresh->isValid())
            fresh->setReuseAddress (true);

        {
            // The old socket closes here, before the new one binds: on Linux a unicast datagram
            // would otherwise reach only the newest of two sockets bound to the port.
            const juce::ScopedLock sl (socketLock);
            socket = std::move (fresh);
        }

        return socket->bindToPort (port);
    }

    const int port;

private:
    bool isOpen()
    {
        const juce::ScopedLock sl (socketLock);
        return socket != nullptr && socket->isValid() && socket->isBound();
    }

    // One wait and, when ready, one datagram; false when the socket needs recovery.
    bool receiveOnce (std::vector<char>& buffer)
    {
        if (! socket->isValid())
            return false;

        const auto ready = socket->waitUntilReadable (readyWaitMs);

        if (ready < 0)
            return false;

        if (ready > 0 && socket->isValid() && socket->isBound())
        {
            juce::String sender;
            const auto received = socket->read (buffer.data(), maxDatagramSize, sender);

            if (received > 0 && ! threadShouldExit())
            {
                buffer[static_cast<size_t> (received)] = 0;
                const auto length = std::strlen (buffer.data());
                deliverDatagram (sender, latin1ToString (buffer.data(), length));
            }
        }

        deliverTick();
        return true;
    }

    void recover()
    {
        if (threadShouldExit())
            return;

        socket->shutdown();
        wait (recoveryPauseMs);

        if (threadShouldExit())
            return;

        if (! openSocket())
            wait (bindRetryMs);
    }

    void deliverDatagram (const juce::String& sender, const juce::String& text)
    {
        const juce::ScopedLock sl (listenerLock);
        for (auto* listener : listeners)
            listener->onDatagram (sender, text);
    }

    void deliverTick()
    {
        const juce::ScopedLock sl (listenerLock);
        for (auto* listener : listeners)
            listener->onTick();
    }

    juce::CriticalSection listenerLock;
    juce::Array<UdpStreamHub::Listener*> listeners;
    juce::CriticalSection socketLock;
    std::unique_ptr<UdpReceiveSocket> socket;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PortWorker)
};

//==============================================================================
std::shared_ptr<UdpStreamHub> UdpStreamHub::getShared()
{
    static juce::SpinLock singletonLock;
    static std::weak_ptr<UdpStreamHub> current;

    const juce::SpinLock::ScopedLockType sl (singletonLock);

    if (auto hub = current.lock())
        return hub;

    std::shared_ptr<UdpStreamHub> hub (new UdpStreamHub());
    current = hub;
    return hub;
}

UdpStreamHub::~UdpStreamHub()
{
    const juce::ScopedLock sl (lock);
    workers.clear();
}

void UdpStreamHub::subscribe (int port, Listener* listener)
{
    const juce::ScopedLock sl (lock);
    auto& worker = workers[port];

    if (worker == nullptr)
        worker = std::make_unique<PortWorker> (port);

    worker->add (listener);
}

void UdpStreamHub::unsubscribe (int port, Listener* listener)
{
    const juce::ScopedLock sl (lock);
    const auto entry = workers.find (port);

    if (entry == workers.end())
        return;

    entry->second->remove (listener);

    if (entry->second->numListeners() == 0)
        workers.erase (entry); // joins the thread while `lock` is held
}

PortTurnQueue& UdpStreamHub::turnsAtPort (int port)
{
    const juce::ScopedLock sl (turnLock);
    auto& queue = turnQueues[port];

    if (queue == nullptr)
        queue = std::make_unique<PortTurnQueue>();

    return *queue;
}
} // namespace KAW
