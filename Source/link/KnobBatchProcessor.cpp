#include "link/KnobBatchProcessor.h"

#include "platform/Deadline.h"
#include "platform/Ipv4Address.h"
#include "platform/TcpSocket.h"

#include <kaw_tcp_ip/kaw_tcp_ip.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

using KAW::Platform::Deadline;
using KAW::Platform::TcpSocket;

namespace
{
constexpr const char* statusLineStart = "HTTP/";
constexpr std::size_t statusBytesKept = 16;

// "HTTP/1.1 200 OK" is delivered, as is a reply without a status line (the unit answered);
// no reply at all, or any status but 2xx, is a failure.
bool replyMeansDelivered (const std::string& firstBytes)
{
    if (firstBytes.empty())
        return false;

    const std::string_view prefix (statusLineStart);
    const std::string_view start (firstBytes.data(), std::min (firstBytes.size(), prefix.size()));

    if (prefix.substr (0, start.size()) != start)
        return true;

    const auto space = firstBytes.find (' ');

    if (space == std::string::npos || firstBytes.size() < space + 4)
        return false;

    const auto digit = [&] (std::size_t i) { return std::isdigit ((unsigned char) firstBytes[i]) != 0; };
    return firstBytes[space + 1] == '2' && digit (space + 2) && digit (space + 3);
}
} // namespace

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
    return ! retryBatch.isEmpty()
           || std::any_of (staged.begin(), staged.end(), [] (const StagedKnob& slot) { return slot.arrival.load() != 0; });
}

void KnobBatchProcessor::takeStagedInto (KnobBatch& batch)
{
    for (int knob = 0; knob < numKnobs; ++knob)
    {
        auto& slot = staged[(std::size_t) knob];

        // A newer value replaces a retried one and starts its own count of attempts.
        if (const auto arrival = slot.arrival.exchange (0); arrival != 0)
            batch.put (knob, slot.value.load(), arrival, 0);
    }
}

juce::String KnobBatchProcessor::hostOf (const Target& target)
{
    return juce::String (juce::CharPointer_UTF8 (target.host), juce::CharPointer_UTF8 (target.host + target.length));
}

// The next request: what waits for a retry (once it is due, or along with newer values), then
// the newly staged values. False when there is nothing to send yet.
bool KnobBatchProcessor::takeNextBatch (KnobBatch& batch)
{
    const auto to = readTarget();
    const auto host = hostOf (to);
    const bool anyStaged = std::any_of (staged.begin(), staged.end(), [] (const StagedKnob& slot) { return slot.arrival.load() != 0; });
    const bool retryDueNow = ! retryBatch.isEmpty() && (int) (juce::Time::getMillisecondCounter() - retryDue) >= 0;

    if (! anyStaged && ! retryDueNow)
        return false;

    batch.clear();

    if (! retryBatch.isEmpty())
    {
        // Values meant for another unit are not sent to this one.
        if (retryBatch.host == host && retryBatch.port == to.port)
            batch = retryBatch;
        else
            abandon (retryBatch);

        retryBatch.clear();
    }

    takeStagedInto (batch);
    batch.host = host;
    batch.port = to.port;

    // No unit known (or no usable address): the values are dropped.
    if (! to.fits || ! KAW::Platform::isCanonicalIpv4 (host))
    {
        abandon (batch);
        return false;
    }

    return ! batch.isEmpty();
}

juce::String KnobBatchProcessor::pathFor (const KnobBatch& batch)
{
    batch.forEachInOrder ([this] (int knob, const KnobBatch::Entry& entry)
                          { pending.set (juce::String (knob), juce::String (entry.value)); });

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

void KnobBatchProcessor::abandon (const KnobBatch& batch)
{
    if (listener != nullptr)
        batch.forEachInOrder ([this] (int knob, const KnobBatch::Entry& entry) { listener->knobAbandoned (knob, entry.value); });
}

// The request in flight has ended: tell what became of its values, and keep the failed ones
// that may be tried again.
void KnobBatchProcessor::settleSentBatch()
{
    awaitingOutcome = false;

    if (shared->outcome.load() == Outcome::delivered)
    {
        if (listener != nullptr)
            sentBatch.forEachInOrder ([this] (int knob, const KnobBatch::Entry& entry) { listener->knobDelivered (knob, entry.value); });

        sentBatch.clear();
        return;
    }

    int mostAttempts = 0;
    retryBatch.clear();
    retryBatch.host = sentBatch.host;
    retryBatch.port = sentBatch.port;

    sentBatch.forEachInOrder ([&] (int knob, const KnobBatch::Entry& entry)
                              {
                                  if (entry.attempts >= maxAttempts)
                                  {
                                      if (listener != nullptr)
                                          listener->knobAbandoned (knob, entry.value);
                                      return;
                                  }

                                  retryBatch.put (knob, entry.value, entry.order, entry.attempts);
                                  mostAttempts = std::max (mostAttempts, entry.attempts);
                              });
    sentBatch.clear();

    if (retryBatch.isEmpty())
        return;

    retryDue = juce::Time::getMillisecondCounter() + (juce::uint32) retryDelaysMs[mostAttempts - 1];

    if (listener != nullptr)
        retryBatch.forEachInOrder ([this] (int knob, const KnobBatch::Entry& entry)
                                   { listener->knobSending (knob, entry.value, retryDue + (juce::uint32) exchangeDeadlineMs); });
}

void KnobBatchProcessor::timerCallback()
{
    if (shared->requestInFlight)
        return;

    if (awaitingOutcome)
        settleSentBatch();

    if (! takeNextBatch (sentBatch))
        return;

    const auto path = pathFor (sentBatch);
    const auto settledBy = juce::Time::getMillisecondCounter() + (juce::uint32) exchangeDeadlineMs;

    // Counted before the listener hears of it, so that what it learns matches what went out.
    for (int knob = 0; knob < numKnobs; ++knob)
        if (const auto& entry = sentBatch.entry (knob); entry.present)
            sentBatch.put (knob, entry.value, entry.order, entry.attempts + 1);

    if (listener != nullptr)
        sentBatch.forEachInOrder ([&] (int knob, const KnobBatch::Entry& entry) { listener->knobSending (knob, entry.value, settledBy); });

    awaitingOutcome = true;
    shared->outcome = Outcome::unknown;
    shared->requestInFlight = true;
    pool.addJob ([host = sentBatch.host, port = sentBatch.port, path, flags = shared] { sendKnobRequest (host, port, path, flags); });
}

void KnobBatchProcessor::flushBeforeDestruction (int timeoutMs)
{
    stopTimer();
    const auto deadline = Deadline::afterMs (timeoutMs);

    // The request in flight ends within one poll slice; its values go again below.
    if (shared->requestInFlight)
    {
        shared->stopRequested = true;

        while (shared->requestInFlight && ! deadline.hasPassed())
            juce::Thread::sleep (1);

        if (shared->requestInFlight)
            return;
    }

    KnobBatch batch;

    if (awaitingOutcome && shared->outcome.load() != Outcome::delivered)
        batch = sentBatch;

    awaitingOutcome = false;
    const auto to = readTarget();
    const auto host = hostOf (to);

    if (! batch.isEmpty() && (batch.host != host || batch.port != to.port))
        batch.clear();

    if (retryBatch.host == host && retryBatch.port == to.port)
        retryBatch.forEachInOrder ([&] (int knob, const KnobBatch::Entry& entry) { batch.put (knob, entry.value, entry.order, entry.attempts); });

    retryBatch.clear();
    takeStagedInto (batch);

    if (batch.isEmpty() || ! to.fits || ! KAW::Platform::isCanonicalIpv4 (host))
        return;

    const std::atomic<bool> neverStop { false };
    exchange (host, to.port, pathFor (batch), &neverStop, deadline.remainingMs());
}


KnobBatchProcessor::Outcome KnobBatchProcessor::exchange (const juce::String& host, int port, const juce::String& path,
                                                          const std::atomic<bool>* stop, int timeoutMs)
{
    const auto wholeExchange = Deadline::afterMs (timeoutMs);
    TcpSocket socket (stop);

    if (socket.connect (host, port, Deadline::afterMs (connectTimeoutMs).earlierOf (wholeExchange)) != TcpSocket::Status::ok)
        return Outcome::failed;

    const auto request = KAW::TcpIp::requestText (path, host);

    if (socket.sendAll (request.data(), request.size(), wholeExchange) != TcpSocket::Status::ok)
        return Outcome::failed;

    // Only the status line is looked at; the rest is read to let the unit finish.
    std::string firstBytes;
    char scratch[readChunkBytes];
    int total = 0;

    while (total < replyCapBytes)
    {
        const auto result = socket.receive (scratch, sizeof (scratch), Deadline::afterMs (readIdleTimeoutMs).earlierOf (wholeExchange));
        if (result.status != TcpSocket::Status::ok)
            break;

        if (firstBytes.size() < statusBytesKept)
            firstBytes.append (scratch, std::min ((std::size_t) result.bytes, statusBytesKept - firstBytes.size()));

        total += result.bytes;
    }

    return replyMeansDelivered (firstBytes) ? Outcome::delivered : Outcome::failed;
}

void KnobBatchProcessor::sendKnobRequest (juce::String host, int port, juce::String path, std::shared_ptr<Shared> flags)
{
    flags->outcome = exchange (host, port, path, &flags->stopRequested, exchangeDeadlineMs);
    flags->requestInFlight = false;
}
