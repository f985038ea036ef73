#include "link/KnobBatchProcessor.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "support/NetworkGuard.h"
#include "support/ScriptedTcpPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>

using testsupport::ScriptedTcpPeer;
using Behaviour = ScriptedTcpPeer::Behaviour;

namespace
{
constexpr int waitMs = 5000;

std::string pathOf (const std::string& request)
{
    const auto start = request.find (' ');
    const auto end = request.find (" HTTP/1.1\r\n");
    return start == std::string::npos || end == std::string::npos ? request : request.substr (start + 1, end - start - 1);
}

// Sends what has been enqueued and returns the path of the next request the peer records.
std::string nextPath (ScriptedTcpPeer& peer)
{
    const auto before = peer.requests().size();
    if (! testsupport::pumpUntil ([&] { return peer.requests().size() > before; }, waitMs))
        return "<no request>";
    return pathOf (peer.requests()[before]);
}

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
    void knobSending (int knob, float value, juce::uint32) override { add ("sending", knob, value); }
    void knobDelivered (int knob, float value) override { add ("delivered", knob, value); }
    void knobAbandoned (int knob, float value) override { add ("abandoned", knob, value); }

    void add (const char* what, int knob, float value)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        events.push_back (std::string (what) + " " + std::to_string (knob) + "=" + juce::String (value).toStdString());
    }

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

    mutable std::mutex mutex;
    std::vector<std::string> events;
};

struct SenderTest : ::testing::Test
{
    SenderTest() { sender.setListener (&listener); }

    void enqueue (int knob, float value) { sender.enqueue (juce::String (knob), value, host, peer.port()); }

    bool settled() const { return ! sender.isRequestInFlight() && ! sender.hasPendingValues(); }

    ScriptedTcpPeer peer;
    juce::String host { "127.0.0.1" };
    RecordingListener listener;
    KnobBatchProcessor sender;
};
} // namespace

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
        for (auto knob : c.knobs)
            enqueue (knob, (float) knob);

        EXPECT_EQ (nextPath (peer), c.path);
    }
}

TEST_F (SenderTest, NewestValuePerKnobWinsAndValueTexts)
{
    enqueue (12, 10.0f);
    enqueue (12, 20.0f);
    enqueue (12, 30.0f);
    EXPECT_EQ (nextPath (peer), "/knob?12/30");

    // A knob replaced while pending keeps its place.
    enqueue (11, 1.0f);
    enqueue (5, 2.0f);
    enqueue (11, 3.0f);
    EXPECT_EQ (nextPath (peer), "/knob?5/2/11/3");

    enqueue (0, 0.5f);
    enqueue (1, 12.0f);
    enqueue (2, 255.0f);
    enqueue (3, 12.5f);
    enqueue (8, 1.0f);
    enqueue (16, 0.0f);
    EXPECT_EQ (nextPath (peer), "/knob?0/0.5/1/12/2/255/3/12.5/8/1/16/0");

    ASSERT_EQ (peer.requests().size(), 3u);
    EXPECT_EQ (peer.requests()[0], "GET /knob?12/30 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

TEST_F (SenderTest, OneRequestInFlightAndWhatCollectsGoesInTheNext)
{
    peer.setBehaviour (Behaviour::holdUntilReleased, "HTTP/1.1 200 OK\r\n\r\n");

    enqueue (7, 1.0f);
    ASSERT_EQ (nextPath (peer), "/knob?7/1");

    enqueue (0, 1.0f);
    enqueue (3, 2.0f);
    testsupport::pumpFor (50);
    EXPECT_EQ (peer.connectionCount(), 1);

    peer.release();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return peer.requests().size() == 2; }, waitMs));
    EXPECT_EQ (pathOf (peer.requests()[1]), "/knob?0/1/3/2");
    EXPECT_EQ (peer.maxConcurrentConnections(), 1);
}

TEST_F (SenderTest, ValuesWithoutAUsableHostAreDropped)
{
    const juce::String badHosts[] = { "", "localhost", "127.0.0.01", "1.2.3.4.5", "127.0.0.1\r\nX: y", "1234567890.1234567890" };

    for (const auto& bad : badHosts)
    {
        SCOPED_TRACE (bad);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! sender.isRequestInFlight(); }, waitMs));
        sender.enqueue ("5", 1.0f, bad, peer.port());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! sender.hasPendingValues(); }, waitMs));
        EXPECT_FALSE (sender.isRequestInFlight());

        // The dropped value is not sent later.
        enqueue (6, 2.0f);
        EXPECT_EQ (nextPath (peer), "/knob?6/2");
    }

    EXPECT_EQ (peer.connectionCount(), (int) std::size (badHosts));
}

TEST_F (SenderTest, TheAddressGivenLastTakesTheWholeBatch)
{
    // A request in flight, so that both values surely wait for the same next request.
    peer.setBehaviour (Behaviour::holdUntilReleased, "HTTP/1.1 200 OK\r\n\r\n");
    enqueue (7, 1.0f);
    ASSERT_EQ (nextPath (peer), "/knob?7/1");

    ScriptedTcpPeer other ("127.0.0.2");
    sender.enqueue ("0", 1.0f, "127.0.0.1", other.port());
    sender.enqueue ("1", 2.0f, "127.0.0.2", other.port());
    peer.release();

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return other.requests().size() == 1; }, waitMs));
    EXPECT_EQ (pathOf (other.requests()[0]), "/knob?0/1/1/2");
    EXPECT_NE (other.requests()[0].find ("Host: 127.0.0.2\r\n"), std::string::npos);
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
        const auto text = "0=" + std::to_string (++value);

        enqueue (0, (float) value);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.count (c.delivered ? "delivered " + text : "abandoned " + text) == 1; }, 10000));
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return settled(); }, waitMs));

        const auto tries = c.delivered ? 1u : (std::size_t) KnobBatchProcessor::maxAttempts;
        EXPECT_EQ (peer.requests().size() - before, tries);
        EXPECT_EQ (listener.count ("sending " + text), 2 * tries - 1) << "each try, and each retry as it is planned";
    }
}

TEST_F (SenderTest, ARetryNeverSendsAnOlderValueAfterANewerOne)
{
    peer.setBehaviour (Behaviour::replyAndClose, "HTTP/1.1 500 Internal Server Error\r\n\r\n");
    enqueue (0, 1.0f);
    enqueue (3, 5.0f);
    ASSERT_EQ (nextPath (peer), "/knob?0/1/3/5");

    enqueue (0, 2.0f);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return listener.count ("abandoned 0=2") == 1; }, 10000));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return settled(); }, waitMs));

    std::vector<std::string> knob0, knob3;
    for (const auto& request : peer.requests())
    {
        const auto pairs = pairsOf (pathOf (request));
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

    enqueue (2, 6.0f);
    EXPECT_EQ (nextPath (peer), "/knob?2/6");
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return settled(); }, waitMs));
    testsupport::pumpFor (KnobBatchProcessor::retryDelaysMs[0] * 2);
    EXPECT_EQ (peer.connectionCount(), 1);
    EXPECT_EQ (listener.count ("abandoned 1=5"), 1u);
}

TEST_F (SenderTest, UnknownKnobTextsAreIgnored)
{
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

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
        {
            const auto knob = juce::String (t);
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
    peer.setBehaviour (Behaviour::silent);

    {
        KnobBatchProcessor sender;
        sender.enqueue ("0", 1.0f, "127.0.0.1", peer.port());
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return peer.requests().size() == 1; }, waitMs));
        ASSERT_TRUE (sender.isRequestInFlight());

        // Collected but never sent: the sender goes away first.
        sender.enqueue ("1", 2.0f, "127.0.0.1", peer.port());
    }

    // The request's connection was closed by the time the sender was gone.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return peer.openConnections() == 0; }, waitMs));
    testsupport::pumpFor (50);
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

        peer.setBehaviour (Behaviour::replyAndClose, "HTTP/1.1 200 OK\r\n\r\n");
        sender.flushBeforeDestruction (500);
        EXPECT_FALSE (sender.isRequestInFlight());
    }

    ASSERT_EQ (peer.requests().size(), 2u);
    EXPECT_EQ (pathOf (peer.requests()[1]), "/knob?0/1/1/2");
}
