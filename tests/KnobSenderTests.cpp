/*
 * Drives a KnobBatchProcessor against scripted local TCP peers and a unit simulator, and checks
 * the request paths it builds, how pending values merge, retry and get abandoned, and how its
 * threads behave. Each test enqueues values, then pumps the message loop with pumpUntil or pumpFor
 * until a peer records requests. It decodes those requests with pathOf and pairsOf.
 * RecordingListener collects the sender's callbacks across threads under a mutex, and the
 * SenderTest fixture ties one sender, listener, host and peer together. The watch tests read
 * /proc/self/task to count named threads and their voluntary context switches, while AudioStandIn
 * feeds several senders from its own thread.
 */
#include "link/KnobBatchProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "support/NetworkGuard.h"
#include "support/ScriptedTcpPeer.h"

#include <unitsim/Simulator.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using testsupport::ScriptedTcpPeer;
using Behaviour = ScriptedTcpPeer::Behaviour;

namespace
{
// Upper bound for most pumpUntil waits; tests that sit through whole retry sequences pass their
// own longer timeouts.
constexpr int waitMs = 5000;

// Cuts out the request target between the first space and " HTTP/1.1\r\n", so "GET /knob?7/1
// HTTP/1.1\r\n..." gives "/knob?7/1". If either marker is missing, the whole text comes back, so a
// malformed request shows verbatim in a failed expectation.
std::string pathOf (const std::string& request)
{
    const auto start = request.find (' ');
    const auto end = request.find (" HTTP/1.1\r\n");
    return start == std::string::npos || end == std::string::npos ? request : request.substr (start + 1, end - start - 1);
}

// Sends what has been enqueued and returns the path of the next request the peer records.
std::string nextPath (ScriptedTcpPeer& peer)
{
    // Counting first means only a request that arrives after this call is returned, never one
    // recorded earlier.
    const auto before = peer.requests().size();
    // On timeout a marker text is returned instead of failing here, so the caller's EXPECT_EQ
    // shows the mismatch.
    if (! testsupport::pumpUntil ([&] { return peer.requests().size() > before; }, waitMs))
        return "<no request>";
    return pathOf (peer.requests()[before]);
}

// Reads alternating knob and value tokens after "/knob?", so "/knob?0/0.5/3/12.5" gives {0: "0.5",
// 3: "12.5"}. The i + 1 < size bound drops a trailing odd token, and a repeated knob keeps its
// last value.
std::map<int, std::string> pairsOf (const std::string& path)
{
    juce::StringArray parts;
    parts.addTokens (juce::String (path).fromFirstOccurrenceOf ("/knob?", false, false), "/", "");
    std::map<int, std::string> pairs;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        pairs[parts[i].getIntValue()] = parts[i + 1].toStdString();
    return pairs;
}

// What the sender tells about each value, in order: "sending 0=1", "delivered 0=1", ... Heard on
// the sender's thread, read on the test's.
struct RecordingListener : KnobBatchProcessor::Listener
{
    // The third argument is not recorded; only the event kind, knob and value are.
    void knobSending (int knob, float value, juce::uint32) override { add ("sending", knob, value); }
    void knobDelivered (int knob, float value) override { add ("delivered", knob, value); }
    void knobAbandoned (int knob, float value) override { add ("abandoned", knob, value); }

    void add (const char* what, int knob, float value)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Appends under the mutex because callbacks arrive on the sender's thread while the test
        // thread calls count and clear.
        events.push_back (std::string (what) + " " + std::to_string (knob) + "=" + juce::String (value).toStdString());
    }

    // Counts exact matches only, so a callback heard twice yields 2, which the tests' exact
    // expectations would catch.
    std::size_t count (const std::string& event) const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return (std::size_t) std::count (events.begin(), events.end(), event);
    }

    void clear()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.clear();
    }

    // Mutable so that the const count can still lock it.
    mutable std::mutex mutex;
    std::vector<std::string> events;
};

struct SenderTest : ::testing::Test
{
    // The listener is registered for the whole fixture's life; sender is declared last, so it is
    // destroyed before the listener it points to and before the peer.
    SenderTest() { sender.setListener (&listener); }

    void enqueue (int knob, float value) { sender.enqueue (juce::String (knob), value, host, peer.port()); }

    // Values handed over in one go leave in one request.
    void enqueueTogether (std::initializer_list<std::pair<int, float>> values)
    {
        // The scope lasts until the function returns, so every value in the list is handed over
        // while it is held.
        const KnobBatchProcessor::BatchScope together (sender);
        for (const auto& [knob, value] : values)
            enqueue (knob, value);
    }

    // Both conditions are needed: a value can be pending with nothing in flight, for instance
    // while it waits for a retry.
    bool settled() const { return ! sender.isRequestInFlight() && ! sender.hasPendingValues(); }

    ScriptedTcpPeer peer;
    juce::String host { "127.0.0.1" };
    RecordingListener listener;
    KnobBatchProcessor sender;
};
} // namespace

// Pins the slot each knob text hashes to for the sender's slot count; knobs sharing a slot, such
// as "4" and "10" in 52, are the cases the ordering test relies on.
TEST (KnobSenderSlots, KnobNumbersLandInTheirHashSlots)
{
    const std::pair<const char*, int> slots[] = {
        { "0", 48 }, { "1", 49 }, { "2", 50 }, { "3", 51 }, { "4", 52 }, { "10", 52 }, { "5", 53 }, { "11", 53 },
        { "6", 54 }, { "12", 54 }, { "7", 55 }, { "13", 55 }, { "8", 56 }, { "14", 56 }, { "9", 57 }, { "15", 57 },
        { "16", 58 }, { "17", 59 }, { "18", 60 }, { "19", 61 }, { "20", 83 }, { "21", 84 }, { "22", 85 },
    };

    for (const auto& [knob, slot] : slots)
        EXPECT_EQ (juce::DefaultHashFunctions::generateHash (juce::String (knob), KnobBatchProcessor::numSlots), slot) << knob;
}

TEST_F (SenderTest, PairsFollowTheSlotOrder)
{
    struct Case { std::vector<int> knobs; const char* path; };
    // Pairs go out in slot order, and within one slot the knob enqueued later comes first: in the
    // long case 11 is enqueued before 5, both in slot 53, so 5/5 precedes 11/11, and 6 precedes 12
    // the same way.
    const Case cases[] = {
        { { 12, 2, 20 }, "/knob?2/2/12/12/20/20" },
        { { 11, 5 }, "/knob?5/5/11/11" },   // same slot: the later key comes first
        { { 5, 11 }, "/knob?11/11/5/5" },
        { { 22, 21, 3, 0 }, "/knob?0/0/3/3/21/21/22/22" },
        { { 0, 1, 2, 3, 8, 10, 11, 12, 17, 15, 18, 19, 16, 20, 21, 14, 5, 22, 6, 7 },
          "/knob?0/0/1/1/2/2/3/3/10/10/5/5/11/11/6/6/12/12/7/7/14/14/8/8/15/15/16/16/17/17/18/18/19/19/20/20/21/21/22/22" },
    };

    for (const auto& c : cases)
    {
        {
            // Held in an inner block so the batch is released before nextPath waits for the
            // request.
            const KnobBatchProcessor::BatchScope together (sender);
            for (auto knob : c.knobs)
                enqueue (knob, (float) knob);
        }

        EXPECT_EQ (nextPath (peer), c.path);
    }
}

TEST_F (SenderTest, NewestValuePerKnobWinsAndValueTexts)
{
    // Three values for one knob in one batch collapse to the newest, 30, in a single pair.
    enqueueTogether ({ { 12, 10.0f }, { 12, 20.0f }, { 12, 30.0f } });
    EXPECT_EQ (nextPath (peer), "/knob?12/30");

    // A knob replaced while pending keeps its place.
    enqueueTogether ({ { 11, 1.0f }, { 5, 2.0f }, { 11, 3.0f } });
    EXPECT_EQ (nextPath (peer), "/knob?5/2/11/3");

    // Checks the value texts: fractions keep their decimals (0.5, 12.5) while whole values such as
    // 12, 255 and 0 have none.
    enqueueTogether ({ { 0, 0.5f }, { 1, 12.0f }, { 2, 255.0f }, { 3, 12.5f }, { 8, 1.0f }, { 16, 0.0f } });
    EXPECT_EQ (nextPath (peer), "/knob?0/0.5/1/12/2/255/3/12.5/8/1/16/0");

    ASSERT_EQ (peer.requests().size(), 3u);
    // The exact wire form: a GET line, a Host header with the host text as given, Connection:
    // close, then an empty line.
    EXPECT_EQ (peer.requests()[0], "GET /knob?12/30 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

TEST_F (SenderTest, OneRequestInFlightAndWhatCollectsGoesInTheNext)
{
    // The peer keeps the first connection open without replying until release(), which keeps that
    // request in flight.
    peer.setBehaviour (Behaviour::holdUntilReleased, "HTTP/1.1 200 OK\r\n\r\n");

    enqueue (7, 1.0f);
    ASSERT_EQ (nextPath (peer), "/knob?7/1");

    enqueue (0, 1.0f);
    enqueue (3, 2.0f);
    // Gives the sender 50 ms in which it could open a second connection; the count that follows
    // shows it did not.
    testsupport::pumpFor (50);
    EXPECT_EQ (peer.connectionCount(), 1);

    peer.release();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return peer.requests().size() == 2; }, waitMs));
    EXPECT_EQ (pathOf (peer.requests()[1]), "/knob?0/1/3/2");
    // The peer never had two connections open at once, so the second request started only after
    // the first ended.
    EXPECT_EQ (peer.maxConcurrentConnections(), 1);
    EXPECT_EQ (listener.count ("delivered 7=1"), 1u) << "the held request ended by its reply, not by the exchange deadline";
}

TEST_F (SenderTest, ValuesWithoutAUsableHostAreDropped)
{
    // Each host is refused: empty, a name, an octet with a leading zero, five parts, one with CR
    // LF and a header line, and oversized numbers.
    const juce::String badHosts[] = { "", "localhost", "127.0.0.01", "1.2.3.4.5", "127.0.0.1\r\nX: y", "1234567890.1234567890" };

    for (const auto& bad : badHosts)
    {
        SCOPED_TRACE (bad);
        // Waits for the previous round's request to finish so the in-flight check below reflects
        // only the bad host.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! sender.isRequestInFlight(); }, waitMs));
        sender.enqueue ("5", 1.0f, bad, peer.port());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! sender.hasPendingValues(); }, waitMs));
        EXPECT_FALSE (sender.isRequestInFlight());

        // The dropped value is not sent later.
        enqueue (6, 2.0f);
        // The good value goes out alone, proving the refused one was dropped rather than held
        // back.
        EXPECT_EQ (nextPath (peer), "/knob?6/2");
    }

    // One connection per round, all from the good enqueues.
    EXPECT_EQ (peer.connectionCount(), (int) std::size (badHosts));
}

TEST_F (SenderTest, TheAddressGivenLastTakesTheWholeBatch)
{
    // A request in flight, so that both values surely wait for the same next request.
    peer.setBehaviour (Behaviour::holdUntilReleased, "HTTP/1.1 200 OK\r\n\r\n");
    enqueue (7, 1.0f);
    ASSERT_EQ (nextPath (peer), "/knob?7/1");

    // Both values name the second peer's port but different hosts; the host of the last call is
    // used for the whole batch, including knob 0.
    ScriptedTcpPeer other ("127.0.0.2");
    sender.enqueue ("0", 1.0f, "127.0.0.1", other.port());
    sender.enqueue ("1", 2.0f, "127.0.0.2", other.port());
    peer.release();

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return other.requests().size() == 1; }, waitMs));
    EXPECT_EQ (pathOf (other.requests()[0]), "/knob?0/1/1/2");
    EXPECT_NE (other.requests()[0].find ("Host: 127.0.0.2\r\n"), std::string::npos);
    // The first peer saw only the held request, not the batch.
    EXPECT_EQ (peer.connectionCount(), 1);
}

TEST_F (SenderTest, RepliesThatCountAsDeliveredAndBoundedRetriesOfTheRest)
{
    struct Case
    {
        const char* name;
        Behaviour behaviour;
        std::string reply;
        bool delivered;
    };

    // 2xx replies and replies with no status line count as delivered; other statuses, a truncated
    // status, a close without reply, a reset and silence do not.
    const Case cases[] = {
        { "200", Behaviour::replyAndClose, "HTTP/1.1 200 OK\r\n\r\nOK", true },
        { "204 HTTP/1.0", Behaviour::replyAndClose, "HTTP/1.0 204 No Content\r\n\r\n", true },
        { "no status line", Behaviour::replyAndClose, "OK", true },
        { "500", Behaviour::replyAndClose, "HTTP/1.1 500 Internal Server Error\r\n\r\n", false },
        { "404", Behaviour::replyAndClose, "HTTP/1.1 404 Not Found\r\n\r\n", false },
        { "status cut short", Behaviour::replyAndClose, "HTTP/1.1 2", false },
        { "closed without reply", Behaviour::replyAndClose, "", false },
        { "reset", Behaviour::resetAfterRequest, "", false },
        { "no reply", Behaviour::silent, "", false },
    };

    int value = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        peer.setBehaviour (c.behaviour, c.reply);
        listener.clear();
        const auto before = peer.requests().size();
        // A fresh value per case keeps its callback texts apart from those of earlier cases.
        const auto text = "0=" + std::to_string (++value);

        enqueue (0, (float) value);
        // 20000 ms because failing cases run through every retry delay, and the silent peer makes
        // each try last up to the exchange deadline.
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.count (c.delivered ? "delivered " + text : "abandoned " + text) == 1; }, 20000));
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return settled(); }, waitMs));

        // A delivered value takes one request; a failing one takes exactly maxAttempts.
        const auto tries = c.delivered ? 1u : (std::size_t) KnobBatchProcessor::maxAttempts;
        EXPECT_EQ (peer.requests().size() - before, tries);
        // Each try fires knobSending once, and each planned retry fires it once more, so tries +
        // (tries − 1): three tries would give five.
        EXPECT_EQ (listener.count ("sending " + text), 2 * tries - 1) << "each try, and each retry as it is planned";
    }
}

TEST_F (SenderTest, ARetryNeverSendsAnOlderValueAfterANewerOne)
{
    // Every request is answered 500, so each value runs through all its tries.
    peer.setBehaviour (Behaviour::replyAndClose, "HTTP/1.1 500 Internal Server Error\r\n\r\n");
    enqueueTogether ({ { 0, 1.0f }, { 3, 5.0f } });
    ASSERT_EQ (nextPath (peer), "/knob?0/1/3/5");

    // Knob 0 gets a newer value while its first value still waits for a retry.
    enqueue (0, 2.0f);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.count ("abandoned 0=2") == 1; }, 10000));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return settled(); }, waitMs));

    std::vector<std::string> knob0, knob3;
    for (const auto& request : peer.requests())
    {
        const auto pairs = pairsOf (pathOf (request));
        // "-" marks a request without knob 0, so a gap in its sequence shows up in the comparison.
        knob0.push_back (pairs.count (0) ? pairs.at (0) : "-");
        if (pairs.count (3))
            knob3.push_back (pairs.at (3));
    }

    // Value 2 replaced 1 in the first retry and had its own tries; knob 3 kept its retries.
    EXPECT_EQ (knob0, (std::vector<std::string> { "1", "2", "2", "2", "2" }));
    EXPECT_EQ (knob3.size(), (std::size_t) KnobBatchProcessor::maxAttempts);
    EXPECT_EQ (listener.count ("abandoned 0=1"), 0u) << "a replaced value is not given up: it is superseded";
    EXPECT_EQ (listener.count ("abandoned 3=5"), 1u);
}

TEST_F (SenderTest, AFailedRequestIsRetriedOnlyToItsOwnUnit)
{
    ASSERT_TRUE (testsupport::addTestHostPair ("k", "10.77.2.1/24", "10.77.2.2/24"));
    ASSERT_TRUE (testsupport::runCommand ("ip neigh add 10.77.2.9 lladdr 02:00:00:00:02:09 dev dvkk0 nud permanent"));

    sender.enqueue ("1", 5.0f, "10.77.2.9", 80);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return sender.isRequestInFlight(); }, waitMs));

    // Knob 2 reaches the local peer while knob 1 is still stuck on the other address.
    enqueue (2, 6.0f);
    EXPECT_EQ (nextPath (peer), "/knob?2/6");
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return settled(); }, waitMs));
    // Waits twice the first retry delay; the peer still has only one connection, so knob 1's
    // retries never went to it.
    testsupport::pumpFor (KnobBatchProcessor::retryDelaysMs[0] * 2);
    EXPECT_EQ (peer.connectionCount(), 1);
    EXPECT_EQ (listener.count ("abandoned 1=5"), 1u);
}

TEST_F (SenderTest, UnknownKnobTextsAreIgnored)
{
    // None is a plain knob number in range: 23 is past 22, -1 is negative, 01 has a leading zero,
    // x is not a number, the empty text is empty, and "4 " has a trailing space; only the later 4
    // arrives.
    for (const char* knob : { "23", "-1", "01", "x", "", "4 " })
        sender.enqueue (knob, 1.0f, host, peer.port());

    enqueue (4, 3.0f);
    EXPECT_EQ (nextPath (peer), "/knob?4/3");
}

TEST_F (SenderTest, EnqueueOnOtherThreadsAllocatesNothingAndNewestWins)
{
    constexpr int numThreads = 4;
    constexpr int valuesEach = 2000;
    std::vector<std::thread> threads;
    std::atomic<std::size_t> allocations { 0 };
    std::atomic<int> finished { 0 };

    // Four threads each send 2000 rising values to their own knob, 0 to 3, while the main thread
    // keeps pumping.
    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
        {
            const auto knob = juce::String (t);
            // Host and port are copied before the counter starts, so only enqueue's own
            // allocations are counted.
            const auto target = host;
            const auto port = peer.port();

            {
                testsupport::ScopedAllocationCounter counter;
                for (int i = 1; i <= valuesEach; ++i)
                    sender.enqueue (knob, (float) i, target, port);
                allocations += counter.allocations();
            }
            ++finished;
        });

    // Requests go out meanwhile.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return finished == numThreads; }, 60000));
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (allocations.load(), 0u);

    // The last value each knob received is its final one.
    auto finalValuesArrived = [&]
    {
        // Later requests overwrite earlier pairs, so latest ends as each knob's last sent value,
        // which must be 2000.
        std::map<int, std::string> latest;
        for (const auto& request : peer.requests())
            for (const auto& [knob, value] : pairsOf (pathOf (request)))
                latest[knob] = value;

        return latest == std::map<int, std::string> { { 0, "2000" }, { 1, "2000" }, { 2, "2000" }, { 3, "2000" } };
    };
    EXPECT_TRUE (testsupport::pumpUntil (finalValuesArrived, waitMs));
}

TEST (KnobSenderLifetime, DestructionLeavesNothingRunning)
{
    ScriptedTcpPeer peer;
    // A silent peer keeps the first request in flight until the sender is destroyed.
    peer.setBehaviour (Behaviour::silent);

    {
        KnobBatchProcessor sender;
        sender.enqueue ("0", 1.0f, "127.0.0.1", peer.port());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return peer.requests().size() == 1; }, waitMs));
        ASSERT_TRUE (sender.isRequestInFlight()) << "a silent unit keeps a request in flight up to the exchange deadline";

        // Collected but never sent: the sender goes away first.
        sender.enqueue ("1", 2.0f, "127.0.0.1", peer.port());
    }

    // The request's connection was closed by the time the sender was gone.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return peer.openConnections() == 0; }, waitMs));
    testsupport::pumpFor (50);
    // Still one connection after waiting, so the pending knob 1 never went out once the sender was
    // gone.
    EXPECT_EQ (peer.connectionCount(), 1);
}

TEST (KnobSenderLifetime, AFlushSendsWhatIsPendingAndWhatWasInFlight)
{
    ScriptedTcpPeer peer;
    peer.setBehaviour (Behaviour::silent);

    {
        KnobBatchProcessor sender;
        sender.enqueue ("0", 1.0f, "127.0.0.1", peer.port());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return peer.requests().size() == 1; }, waitMs));
        sender.enqueue ("1", 2.0f, "127.0.0.1", peer.port());

        // Switched before the flush so the resent batch is answered; the flush waits at most 500
        // ms.
        peer.setBehaviour (Behaviour::replyAndClose, "HTTP/1.1 200 OK\r\n\r\n");
        sender.flushBeforeDestruction (500);
        EXPECT_FALSE (sender.isRequestInFlight());
    }

    // The flush waited for the reply, but the peer's own thread may note the request later.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return peer.requests().size() == 2; }, waitMs));
    // The second request carries both the knob that was in flight and the pending one.
    EXPECT_EQ (pathOf (peer.requests()[1]), "/knob?0/1/1/2");
}

TEST_F (SenderTest, AThousandChangesInASecondMakeAtMostTwoHundredRequestsAndEndOnTheLast)
{
    constexpr int changes = 1000;
    constexpr double spanMs = 1000.0;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int i = 1; i <= changes; ++i)
    {
        // Change i is due (i − 1) ms after start, so change 1 is immediate and change 1000 comes
        // at about 999 ms; sleeping in 100 µs steps keeps the spacing close to that.
        const auto due = start + (i - 1) * spanMs / changes;
        while (juce::Time::getMillisecondCounterHiRes() < due)
            std::this_thread::sleep_for (std::chrono::microseconds (100));

        enqueue (0, (float) i);
    }

    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - start;
    // Waits until the last value is delivered and nothing remains pending or in flight.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return settled() && listener.count ("delivered 0=1000") == 1; }, waitMs));

    const auto requests = peer.requests();
    ASSERT_FALSE (requests.empty());
    EXPECT_EQ (pairsOf (pathOf (requests.back())), (std::map<int, std::string> { { 0, "1000" } }));

    // One start per interval: a machine that stretched the changes beyond the second is allowed
    // the starts of the time it took.
    const auto bound = std::max<std::size_t> (200, (std::size_t) (tookMs / KnobBatchProcessor::tickIntervalMs) + 1);
    EXPECT_LE (requests.size(), bound) << "changes took " << tookMs << " ms";
    // More than one request shows values went out while changes were still arriving.
    EXPECT_GT (requests.size(), 1u);
}

TEST (KnobSenderLateAnswers, AUnitThatAnswersLateGetsEachValueOnce)
{
    unitsim::Simulator sim (unitsim::SimulatorConfig { false });
    unitsim::UnitConfig config;
    config.address = "127.0.0.2";
    config.streaming = false;
    auto& unit = sim.addUnit (config);

    auto faults = unit.faults();
    faults.knobRequests = unitsim::KnobRequestFault::slow;
    faults.knobSlowAnswerMs = 600; // over the old 300 ms of silence, within the exchange deadline
    ASSERT_TRUE (unit.setFaults (faults));

    RecordingListener listener;
    KnobBatchProcessor sender;
    sender.setListener (&listener);

    // Each value is enqueued only after the previous one is delivered, so every request carries a
    // single value.
    for (int value : { 11, 12, 13 })
    {
        sender.enqueue ("0", (float) value, "127.0.0.2", 80);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return listener.count ("delivered 0=" + std::to_string (value)) == 1; }, waitMs)) << value;
    }

    // Waits twice the first retry delay, so a late retry would have time to reach the log.
    testsupport::pumpFor (KnobBatchProcessor::retryDelaysMs[0] * 2);
    std::vector<int> taken;
    for (const auto& e : sim.log().entries())
        if (e.kind == unitsim::LogEntry::Kind::knobChange && e.knob == 0)
            taken.push_back (e.value);

    // The unit applied each value once and in order, and the sender planned no retries for knob 0.
    EXPECT_EQ (taken, (std::vector<int> { 11, 12, 13 }));
    EXPECT_EQ (sender.retriesOf (0), 0);
    sender.setListener (nullptr);
}

namespace
{
// Lists every thread of the process as "[name] " for failure messages; the "." and ".." entries
// leave comm empty and add nothing.
std::string threadNames()
{
    std::string names;

    if (auto* folder = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (folder))
        {
            std::string comm;
            if (entry->d_name[0] != '.')
                std::getline (std::ifstream (std::string ("/proc/self/task/") + entry->d_name + "/comm"), comm);
            names += comm.empty() ? "" : "[" + comm + "] ";
        }

        ::closedir (folder);
    }

    return names;
}

// The threads of this process with the given name, and their voluntary context switches so far:
// a thread that sleeps until it is woken adds none.
std::pair<int, long long> threadsNamed (const std::string& name)
{
    // First: how many threads carry the name; second: the sum of their voluntary context switches.
    std::pair<int, long long> found { 0, 0 };

    if (auto* folder = ::opendir ("/proc/self/task"))
    {
        while (auto* entry = ::readdir (folder))
        {
            const std::string task = std::string ("/proc/self/task/") + entry->d_name;
            std::string comm;
            std::getline (std::ifstream (task + "/comm"), comm);

            if (entry->d_name[0] == '.' || comm != name)
                continue;

            ++found.first;
            std::ifstream status (task + "/status");
            for (std::string line; std::getline (status, line);)
                if (line.rfind ("voluntary_ctxt_switches:", 0) == 0)
                    found.second += std::stoll (line.substr (line.find (':') + 1));
        }

        ::closedir (folder);
    }

    return found;
}

// A host's audio thread for several senders: a block for each every 10 ms, and on request one
// value for each, set on this thread.
class AudioStandIn
{
public:
    // Keeps a reference to the vector, which must outlive this object and stay unchanged while the
    // thread runs.
    AudioStandIn (std::vector<std::unique_ptr<KnobBatchProcessor>>& playing, KnobTarget to) : senders (playing), target (to) {}

    ~AudioStandIn()
    {
        // The loop checks stop once per 10 ms pass, so join returns within about one pass.
        stop = true;
        thread.join();
    }

    void setValue (float value) { nextValue = value; }

private:
    void run()
    {
        while (! stop)
        {
            // exchange takes a set value once and resets it, so it is enqueued in exactly one
            // pass; 0 means nothing to send, so values must be positive.
            const auto value = nextValue.exchange (0.0f);

            for (auto& sender : senders)
            {
                if (value > 0.0f)
                    sender->enqueue ("1", value, target);
                // Every sender notes a block on every pass, whether or not a value was sent.
                sender->noteAudioBlock();
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    std::vector<std::unique_ptr<KnobBatchProcessor>>& senders;
    const KnobTarget target;
    std::atomic<float> nextValue { 0.0f };
    std::atomic<bool> stop { false };
    // Declared last, so the other members are initialised before run() starts on the new thread.
    std::thread thread { [this] { run(); } };
};
} // namespace

TEST (KnobSenderWatch, OneWatchForAnyNumberOfPlayingSendersWhichSleepUntilAValueComes)
{
    ScriptedTcpPeer peer;
    const auto target = KnobTarget::fromText ("127.0.0.1", peer.port());
    constexpr int restMs = 500;

    for (const int count : { 1, 8 })
    {
        SCOPED_TRACE (count);
        std::vector<std::unique_ptr<KnobBatchProcessor>> senders;

        for (int i = 0; i < count; ++i)
        {
            senders.push_back (std::make_unique<KnobBatchProcessor>());
            senders.back()->setTarget (target);
            // Each sender is told audio starts before AudioStandIn begins sending blocks.
            senders.back()->audioStarting();
        }

        {
            AudioStandIn audio (senders, target);

            const auto allWatched = [&]
            { return std::all_of (senders.begin(), senders.end(), [] (auto& s) { return s->isWatchingAudio(); }); };
            ASSERT_TRUE (testsupport::pumpUntil (allWatched, waitMs));

            // A thread is named once it runs, which a loaded machine may put off for a while.
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return threadsNamed ("Knob Sender").first == count; }, waitMs)) << threadNames();
            EXPECT_EQ (threadsNamed (AudioHandOverWatch::threadName).first, 1) << threadNames();

            // Playing with nothing to send: the senders are not woken (one tick per 5 ms would
            // wake each of them 100 times meanwhile).
            const auto before = threadsNamed ("Knob Sender").second;
            testsupport::pumpFor (restMs);
            // Fewer than five switches per sender over 500 ms of idle play.
            EXPECT_LT (threadsNamed ("Knob Sender").second - before, count * 5);

            // A value set on the audio thread reaches the unit from every sender.
            const auto requestsBefore = peer.requests().size();
            audio.setValue (42.0f);
            // Exactly one request per sender for the single value.
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return peer.requests().size() == requestsBefore + (std::size_t) count; }, waitMs));
            EXPECT_TRUE (allWatched());
        }

        // Audio stopped: the watch lets go of every sender, then sleeps itself.
        EXPECT_TRUE (testsupport::pumpUntil ([&]
                                             { return std::none_of (senders.begin(), senders.end(), [] (auto& s) { return s->isWatchingAudio(); }); },
                                             waitMs));
        // After no sender is watched, two watch intervals pass before its sleep is measured.
        testsupport::pumpFor (2 * AudioHandOverWatch::intervalMs);
        const auto watchBefore = threadsNamed (AudioHandOverWatch::threadName).second;
        testsupport::pumpFor (restMs);
        EXPECT_LT (threadsNamed (AudioHandOverWatch::threadName).second - watchBefore, 5);
    }

    // Once the last sender of the loop is destroyed, no watch thread remains.
    EXPECT_EQ (threadsNamed (AudioHandOverWatch::threadName).first, 0) << "gone with the last sender";
}

// Instances come and go on the message thread while another one plays and the watch looks at
// all of them.
TEST (KnobSenderWatch, SendersComeAndGoWhileTheWatchLooks)
{
    ScriptedTcpPeer peer;
    const auto target = KnobTarget::fromText ("127.0.0.1", peer.port());
    std::vector<std::unique_ptr<KnobBatchProcessor>> playing;
    playing.push_back (std::make_unique<KnobBatchProcessor>());
    playing.back()->setTarget (target);
    playing.back()->audioStarting();
    AudioStandIn audio (playing, target);

    // Each passing sender lives for one round; every fourth round sleeps one watch interval so the
    // watch runs while instances are created and destroyed.
    for (int round = 0; round < 40; ++round)
    {
        KnobBatchProcessor passing;
        passing.setTarget (target);
        passing.audioStarting();
        passing.noteAudioBlock();
        passing.enqueue ("2", (float) round, target);

        if (round % 4 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (AudioHandOverWatch::intervalMs));
    }

    const auto before = peer.requests().size();
    // The sender that stayed playing still delivers after all that churn.
    audio.setValue (7.0f);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return peer.requests().size() > before; }, waitMs));
}
