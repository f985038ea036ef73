#include "link/KnobBatchProcessor.h"

#include "platform/Deadline.h"
#include "platform/Ipv4Address.h"
#include "platform/TcpSocket.h"

#include <kaw_tcp_ip/kaw_tcp_ip.h>

#include <algorithm>
#include <cstring>

using KAW::Platform::Deadline;
using KAW::Platform::TcpSocket;

KnobBatchProcessor::KnobBatchProcessor()
{
    startTimer (tickIntervalMs);
}

KnobBatchProcessor::~KnobBatchProcessor()
{
    stopTimer();

    // A running request sees the flag within one poll slice and ends; it holds its own copies
    // of everything it uses, so it never touches this object.
    shared->stopRequested = true;
    pool.removeAllJobs (true, destructionWaitMs);
}

int KnobBatchProcessor::knobIndex (const juce::String& knob) noexcept
{
    const char* text = knob.toRawUTF8();
    const auto length = std::strlen (text);

    if (length == 0 || length > 2 || (length == 2 && text[0] == '0'))
        return -1;

    int number = 0;
    for (std::size_t i = 0; i < length; ++i)
    {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        number = number * 10 + (text[i] - '0');
    }

    return number < numKnobs ? number : -1;
}

void KnobBatchProcessor::storeTarget (const juce::String& host, int port) noexcept
{
    const auto bytes = host.getNumBytesAsUTF8();

    const juce::SpinLock::ScopedLockType scope (targetLock);
    target.fits = bytes <= maxHostBytes;
    target.length = std::min (bytes, maxHostBytes);
    std::memcpy (target.host, host.toRawUTF8(), target.length);
    target.host[target.length] = 0;
    target.port = port;
}

KnobBatchProcessor::Target KnobBatchProcessor::readTarget() const noexcept
{
    const juce::SpinLock::ScopedLockType scope (targetLock);
    return target;
}

void KnobBatchProcessor::enqueue (const juce::String& knob, float value, const juce::String& host, int port)
{
    // Target first: a tick that takes this value then sends it where it was meant to go.
    storeTarget (host, port);

    const auto index = knobIndex (knob);
    if (index < 0)
        return;

    auto& slot = staged[(std::size_t) index];
    slot.value.store (value);

    // A knob already pending keeps its place in the batch; a new one queues behind the others.
    if (slot.arrival.load() == 0)
    {
        std::uint64_t notPending = 0;
        slot.arrival.compare_exchange_strong (notPending, ++nextArrival);
    }
}

bool KnobBatchProcessor::hasPendingValues() const noexcept
{
    return std::any_of (staged.begin(), staged.end(), [] (const StagedKnob& slot) { return slot.arrival.load() != 0; });
}

bool KnobBatchProcessor::movePendingIntoMap()
{
    struct Taken
    {
        std::uint64_t arrival;
        int knob;
        float value;
    };

    std::array<Taken, numKnobs> taken {};
    std::size_t count = 0;

    for (int knob = 0; knob < numKnobs; ++knob)
    {
        auto& slot = staged[(std::size_t) knob];

        if (const auto arrival = slot.arrival.exchange (0); arrival != 0)
            taken[count++] = { arrival, knob, slot.value.load() };
    }

    std::sort (taken.begin(), taken.begin() + (std::ptrdiff_t) count,
               [] (const Taken& a, const Taken& b) { return a.arrival < b.arrival; });

    for (std::size_t i = 0; i < count; ++i)
        pending.set (juce::String (taken[i].knob), juce::String (taken[i].value));

    return count > 0;
}

juce::String KnobBatchProcessor::takePath()
{
    juce::String path (pathStart);
    bool first = true;

    for (juce::HashMap<juce::String, juce::String>::Iterator entry (pending); entry.next();)
    {
        if (! first)
            path << "/";

        path << entry.getKey() << "/" << entry.getValue();
        first = false;
    }

    pending.clear();
    return path;
}

void KnobBatchProcessor::timerCallback()
{
    if (shared->requestInFlight)
        return;

    if (! movePendingIntoMap())
        return;

    const auto to = readTarget();
    const auto path = takePath();

    // No unit known (or no usable address): the values just taken are dropped.
    const juce::String host (juce::CharPointer_UTF8 (to.host), juce::CharPointer_UTF8 (to.host + to.length));

    if (! to.fits || ! KAW::Platform::isCanonicalIpv4 (host))
        return;

    shared->requestInFlight = true;
    pool.addJob ([host, port = to.port, path, flags = shared] { sendKnobRequest (host, port, path, flags); });
}

void KnobBatchProcessor::sendKnobRequest (juce::String host, int port, juce::String path, std::shared_ptr<Shared> flags)
{
    {
        const auto wholeExchange = Deadline::afterMs (exchangeDeadlineMs);
        TcpSocket socket (&flags->stopRequested);

        if (socket.connect (host, port, Deadline::afterMs (connectTimeoutMs).earlierOf (wholeExchange)) == TcpSocket::Status::ok)
        {
            const auto request = KAW::TcpIp::requestText (path, host);

            if (socket.sendAll (request.data(), request.size(), wholeExchange) == TcpSocket::Status::ok)
            {
                // The reply is read only to let the unit finish; it is never looked at.
                char scratch[readChunkBytes];
                int total = 0;

                while (total < replyCapBytes)
                {
                    const auto result = socket.receive (scratch, sizeof (scratch),
                                                        Deadline::afterMs (readIdleTimeoutMs).earlierOf (wholeExchange));
                    if (result.status != TcpSocket::Status::ok)
                        break;

                    total += result.bytes;
                }
            }
        }
    }

    flags->requestInFlight = false;
}
