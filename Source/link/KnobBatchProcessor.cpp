#include "link/KnobBatchProcessor.h"

#include "platform/Deadline.h"
#include "platform/TcpSocket.h"

#include <kaw_tcp_ip/kaw_tcp_ip.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

using KAW::Platform::Deadline;
using KAW::Platform::TcpSocket;

namespace
{
constexpr const char* statusLineStart = "HTTP/";
constexpr std::size_t statusBytesKept = 16;
constexpr const char* senderThreadName = "Knob Sender";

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

    const auto digit = [&] (std::size_t i)
    { return std::isdigit ((unsigned char) firstBytes[i]) != 0; };
    return firstBytes[space + 1] == '2' && digit (space + 2) && digit (space + 3);
}

juce::uint32 now() noexcept
{
    return juce::Time::getMillisecondCounter();
}

// The rhythm and the retries are timed in fractions of a millisecond: whole milliseconds would
// let two starts come less than one interval apart.
double preciseNow() noexcept
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

KnobBatchProcessor::BatchScope::BatchScope (KnobBatchProcessor& owner) noexcept
    : sender (owner)
{
    sender.scopesOpen.fetch_add (1);
}

KnobBatchProcessor::BatchScope::~BatchScope()
{
    sender.closeScope();
}

KnobBatchProcessor::KnobBatchProcessor()
    : juce::Thread (senderThreadName),
      watch (AudioHandOverWatch::getShared())
{
    startThread();
    watch->add (*this);
}

KnobBatchProcessor::~KnobBatchProcessor()
{
    // Before anything else: the watch's thread may be looking at this sender.
    watch->remove (*this);
    setListener (nullptr);

    // A running request sees the flag within one poll slice and ends.
    stopSending (-1);
}

void KnobBatchProcessor::setListener (Listener* newListener)
{
    const juce::ScopedLock scope (listenerLock);
    listener = newListener;
}

template <typename Call>
void KnobBatchProcessor::tellListener (Call&& call)
{
    const juce::ScopedLock scope (listenerLock);

    if (listener != nullptr)
        call (*listener);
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

//==============================================================================
void KnobBatchProcessor::enqueue (const juce::String& knob, float value, const juce::String& host, int port)
{
    enqueue (knob, value, KnobTarget::fromText (host, port));
}

void KnobBatchProcessor::enqueue (const juce::String& knob, float value, KnobTarget to) noexcept
{
    // Target first: a tick that takes this value then sends it where it was meant to go.
    target.store (to.bits());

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

    // Raised after the value is staged, and the scopes read after that: either the closing
    // scope sees the value, or this sees no scope open.
    valuesWaiting.store (true);

    if (scopesOpen.load() == 0)
        wakeUnlessWatched();
}

void KnobBatchProcessor::closeScope()
{
    if (scopesOpen.fetch_sub (1) == 1 && anyStaged())
        wakeUnlessWatched();
}

// The watch decides afresh whether it looks after this sender.
void KnobBatchProcessor::setTarget (KnobTarget to)
{
    target.store (to.bits());
    watch->wake();
}

void KnobBatchProcessor::audioStarting()
{
    audioStarts.fetch_add (1);
    watch->wake();
}

void KnobBatchProcessor::lookForAudio()
{
    if (! watched.load() && KnobTarget::fromBits (target.load()).isUsable() && audioBlocks.load() != audioBlocksSeen.load())
        watch->wake();
}

// The only system call a caller may make, and only while the thread sleeps without a timeout.
void KnobBatchProcessor::wakeIfSleeping()
{
    if (sleeping.load() && sleeping.exchange (false))
        notify();
}

// While the watch looks after this sender, callers wake nobody: the watch finds their values.
// `watched` is read after the caller raised `valuesWaiting`, and the watch lowers `watched`
// before it reads that flag, so a value is never left between the two.
void KnobBatchProcessor::wakeUnlessWatched()
{
    if (! watched.load())
        wakeIfSleeping();
}

// The watch's thread, every round: audio callbacks ran (or are about to) within the quiet time,
// and values could go somewhere.
bool KnobBatchProcessor::lookForHandOver (double nowMs)
{
    const auto blocks = audioBlocks.load();
    const auto starts = audioStarts.load();

    if (blocks != audioBlocksSeen.load() || starts != audioStartsSeen)
    {
        audioBlocksSeen = blocks;
        audioStartsSeen = starts;
        lastAudioSign = nowMs;
        audioSignSeen = true;
    }

    const bool looking = audioSignSeen && nowMs - lastAudioSign < audioQuietMs
                         && KnobTarget::fromBits (target.load()).isUsable();
    watched.store (looking);

    if (valuesWaiting.load())
        wakeIfSleeping();

    return looking;
}

bool KnobBatchProcessor::anyStaged() const noexcept
{
    return std::any_of (staged.begin(), staged.end(), [] (const StagedKnob& slot)
                        { return slot.arrival.load() != 0; });
}

// Read in this order (the phase last), a request that takes staged values never looks idle: the
// phase leaves `idle` before the values leave `staged`, and goes from sending to retry waiting
// in one step.
bool KnobBatchProcessor::hasPendingValues() const noexcept
{
    return anyStaged() || phase.load() == Phase::retryWaiting;
}

//==============================================================================
void KnobBatchProcessor::run()
{
    while (! threadShouldExit())
    {
        const auto due = nextRequestDue();

        if (! due.has_value())
        {
            sleepUntilWoken();
            continue;
        }

        if (const auto left = *due - preciseNow(); left > 0.0)
        {
            wait ((int) std::ceil (left));
            continue;
        }

        tick();
    }
}

// When the next request may start: values that no open scope holds back go one interval after
// the last start (at once when that is past), a retry when it is due. Nothing when there is
// nothing to send.
std::optional<double> KnobBatchProcessor::nextRequestDue() const
{
    const auto rhythm = lastRequestStart.has_value() ? *lastRequestStart + tickIntervalMs : 0.0;
    const bool retryWaits = phase.load() == Phase::retryWaiting;

    // A retry waiting goes along with newer values.
    if (scopesOpen.load() == 0 && anyStaged())
        return rhythm;

    if (retryWaits)
        return std::max (rhythm, retryDue);

    return std::nullopt;
}

// Sleeps until a value, a closed scope or the end wakes it.
void KnobBatchProcessor::sleepUntilWoken()
{
    // Lowered only with nothing staged: values held back by a scope keep the watch waking this
    // thread. A value staged after the look below raises the flag again.
    if (! anyStaged())
        valuesWaiting = false;

    sleeping = true;

    // Looked at after raising the flag: what a caller handed over before it could see the flag
    // is not left waiting.
    if (! nextRequestDue().has_value() && ! threadShouldExit())
        wait (-1);

    sleeping = false;
}

void KnobBatchProcessor::tick()
{
    const auto started = preciseNow();
    const bool retryDueNow = phase.load() == Phase::retryWaiting && started >= retryDue;
    const bool takeFresh = scopesOpen.load() == 0;

    if (! (takeFresh && anyStaged()) && ! retryDueNow)
        return;

    if (takeNextBatch (sentBatch, takeFresh))
    {
        lastRequestStart = started;
        sendBatch();
    }
}

void KnobBatchProcessor::takeStagedInto (KnobBatch& batch)
{
    // Lowered first: a value staged from now on raises it again.
    valuesWaiting = false;

    for (int knob = 0; knob < numKnobs; ++knob)
    {
        auto& slot = staged[(std::size_t) knob];

        // A newer value replaces a retried one and starts its own count of attempts.
        if (const auto arrival = slot.arrival.exchange (0); arrival != 0)
            batch.put (knob, slot.value.load(), arrival, 0);
    }
}

// The next request: what waits for a retry (once it is due, or along with newer values), then
// the newly staged values unless a scope holds them back. False when there is nothing to send.
bool KnobBatchProcessor::takeNextBatch (KnobBatch& batch, bool takeFresh)
{
    batch.clear();

    // Raised before the values leave `staged`, so that the sender never looks idle meanwhile
    // (values for no usable address are only dropped: that may look idle).
    if (KnobTarget::fromBits (target.load()).isUsable())
        phase = Phase::sending;

    KnobBatch fresh;
    if (takeFresh)
        takeStagedInto (fresh);

    // Read after the values: each was staged after its address was stored, so the address given
    // last is at least as new as every value taken, and they all go there.
    const auto to = KnobTarget::fromBits (target.load());

    // No unit known (or no usable address): everything waiting is dropped.
    if (! to.isUsable())
    {
        abandon (retryBatch);
        abandon (fresh);
        retryBatch.clear();
        phase = Phase::idle;
        return false;
    }

    const auto host = to.hostText();
    phase = Phase::sending;

    if (! retryBatch.isEmpty())
    {
        // Values meant for another unit are not sent to this one.
        if (retryBatch.host == host && retryBatch.port == to.port())
            batch = retryBatch;
        else
            abandon (retryBatch);

        retryBatch.clear();
    }

    batch.put (fresh);
    batch.host = host;
    batch.port = to.port();

    if (batch.isEmpty())
    {
        phase = Phase::idle;
        return false;
    }

    return true;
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
    tellListener ([&] (Listener& l)
                  { batch.forEachInOrder ([&] (int knob, const KnobBatch::Entry& entry)
                                          { l.knobAbandoned (knob, entry.value); }); });
}

void KnobBatchProcessor::sendBatch()
{
    const auto path = pathFor (sentBatch);
    const auto settledBy = now() + (juce::uint32) exchangeDeadlineMs;

    // Counted before the listener hears of it, so that what it learns matches what went out.
    for (int knob = 0; knob < numKnobs; ++knob)
        if (const auto& entry = sentBatch.entry (knob); entry.present)
        {
            sentBatch.put (knob, entry.value, entry.order, entry.attempts + 1);

            if (entry.attempts > 1)
                ++retries[(std::size_t) knob];
        }

    tellListener ([&] (Listener& l)
                  { sentBatch.forEachInOrder ([&] (int knob, const KnobBatch::Entry& entry)
                                              { l.knobSending (knob, entry.value, settledBy); }); });

    sentBatchUnsettled = true;
    sentOutcome = exchange (sentBatch.host, sentBatch.port, path, &stopRequested, exchangeDeadlineMs);

    // Cut short by the flush, which sends these values again itself.
    if (stopRequested)
        return;

    settleSentBatch (sentOutcome);
}

// The request has ended: tell what became of its values, and keep the failed ones that may be
// tried again.
void KnobBatchProcessor::settleSentBatch (Outcome outcome)
{
    sentBatchUnsettled = false;

    if (outcome == Outcome::delivered)
    {
        tellListener ([&] (Listener& l)
                      { sentBatch.forEachInOrder ([&] (int knob, const KnobBatch::Entry& entry)
                                                  { l.knobDelivered (knob, entry.value); }); });
        sentBatch.clear();
        phase = Phase::idle;
        return;
    }

    int mostAttempts = 0;
    retryBatch.clear();
    retryBatch.host = sentBatch.host;
    retryBatch.port = sentBatch.port;
    KnobBatch givenUp;

    sentBatch.forEachInOrder ([&] (int knob, const KnobBatch::Entry& entry)
                              {
                                  if (entry.attempts >= maxAttempts)
                                  {
                                      givenUp.put (knob, entry.value, entry.order, entry.attempts);
                                      return;
                                  }

                                  retryBatch.put (knob, entry.value, entry.order, entry.attempts);
                                  mostAttempts = std::max (mostAttempts, entry.attempts); });
    sentBatch.clear();
    abandon (givenUp);

    if (retryBatch.isEmpty())
    {
        phase = Phase::idle;
        return;
    }

    const auto delayMs = retryDelaysMs[mostAttempts - 1];
    retryDue = preciseNow() + delayMs;
    const auto settledBy = now() + (juce::uint32) (delayMs + exchangeDeadlineMs);

    tellListener ([&] (Listener& l)
                  { retryBatch.forEachInOrder ([&] (int knob, const KnobBatch::Entry& entry)
                                               { l.knobSending (knob, entry.value, settledBy); }); });

    phase = Phase::retryWaiting;
}

//==============================================================================
void KnobBatchProcessor::stopSending (int timeoutMs)
{
    stopRequested = true;
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (timeoutMs);
}

void KnobBatchProcessor::flushBeforeDestruction (int timeoutMs)
{
    const auto deadline = Deadline::afterMs (timeoutMs);

    // The request in flight ends within one poll slice; its values go again below.
    stopSending (timeoutMs);

    if (isThreadRunning())
        return;

    KnobBatch batch, fresh;

    if (sentBatchUnsettled && sentOutcome != Outcome::delivered)
        batch = sentBatch;

    sentBatchUnsettled = false;
    takeStagedInto (fresh);
    const auto to = KnobTarget::fromBits (target.load()); // after the values, as in takeNextBatch
    const auto host = to.hostText();

    if (! batch.isEmpty() && (batch.host != host || batch.port != to.port()))
        batch.clear();

    if (retryBatch.host == host && retryBatch.port == to.port())
        batch.put (retryBatch);

    retryBatch.clear();
    batch.put (fresh);
    phase = Phase::idle;

    if (batch.isEmpty() || ! to.isUsable())
        return;

    const std::atomic<bool> neverStop { false };
    exchange (host, to.port(), pathFor (batch), &neverStop, deadline.remainingMs());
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

    // Only the status line is looked at; the rest is read to let the unit finish. A unit that
    // answers late has still taken the values: until the status line is in, the wait lasts to the
    // exchange deadline.
    std::string firstBytes;
    char scratch[readChunkBytes];
    int total = 0;

    while (total < replyCapBytes)
    {
        const auto readDeadline = firstBytes.size() < statusBytesKept
                                    ? wholeExchange
                                    : Deadline::afterMs (readIdleTimeoutMs).earlierOf (wholeExchange);
        const auto result = socket.receive (scratch, sizeof (scratch), readDeadline);
        if (result.status != TcpSocket::Status::ok)
            break;

        if (firstBytes.size() < statusBytesKept)
            firstBytes.append (scratch, std::min ((std::size_t) result.bytes, statusBytesKept - firstBytes.size()));

        total += result.bytes;
    }

    return replyMeansDelivered (firstBytes) ? Outcome::delivered : Outcome::failed;
}
