/*
 * Tests of KAW::Broadcast, the unit search: fake units bound on the test subnet answer its probes,
 * and each test runs broadcastToAllInterfaces while the message loop is pumped. Results are read
 * two ways: from the broadcaster's own found lists, taken under its lock, and from the state tree
 * (DEVICE_COUNT, CONNECTION, BROADCAST, SERIAL and the DEVICE_IP_LIST children). Cases cover reply
 * parsing, the fallback probe, the per-search cap, stopping and destruction mid-search, and
 * several instances searching at once. The last tests check the address text helpers and the
 * system adapter listing.
 */
#include "discovery/DiscoveryTestHosts.h"
#include "discovery/FakeDiscoveryUnit.h"
#include "link/StateIdentifiers.h"
#include "platform/SystemAdapterSource.h"
#include "support/MessageLoop.h"

#include <kaw_broadcast/kaw_broadcast.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <future>
#include <set>
#include <thread>

using namespace StateIdentifiers;
using testsupport::FakeDiscoveryUnit;

namespace
{
// Checks that every unit-list child is complete at the moment it is added.
struct ChildWatcher : juce::ValueTree::Listener
{
    // Fires for a child added anywhere under the tree, so only children of DEVICE_IP_LIST are
    // counted. The check runs at the moment of appending, so a child whose properties were set
    // after it was appended would count as incomplete.
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override
    {
        if (parent.hasType (DEVICE_IP_LIST))
        {
            ++added;
            // SERIAL need only be present (hasProperty), so an empty serial still counts as
            // complete; the address must be non-empty.
            if (! child.hasType (DEVICE_IP) || child[DEVICE_IP].toString().isEmpty() || ! child.hasProperty (SERIAL))
                ++incomplete;
        }
    }

    int added = 0;
    int incomplete = 0;
};

struct StartWatcher : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        // Sticky: once a true BROADCAST has been seen, a later false write in the same dispatch
        // cannot clear the flag.
        seen = seen || (property == BROADCAST && (bool) tree[property]);
    }

    bool seen = false;
};

class BroadcastTest : public ::testing::Test
{
protected:
    // Runs before every fixture test; the SystemAdapters test outside the fixture calls it itself.
    void SetUp() override { testsupport::ensureDiscoveryTestHosts(); }

    // By default the adapters are the fixed test subnet, and fallbackIp is the address the
    // fallback fake units below listen on.
    std::unique_ptr<KAW::Broadcast> makeBroadcast (std::unique_ptr<KAW::Platform::AdapterSource> adapters = testsupport::FixedAdapterSource::testSubnet())
    {
        auto broadcast = std::make_unique<KAW::Broadcast> ("DROVAN", state, std::move (adapters));
        broadcast->fallbackIp = "10.77.0.9";
        return broadcast;
    }

    int search (KAW::Broadcast& broadcast)
    {
        // The message loop is pumped while the search runs, so work the search hands to the
        // message thread is delivered before the test reads the state.
        return testsupport::runWhilePumping ([&] { return broadcast.broadcastToAllInterfaces(); });
    }

    std::set<std::pair<juce::String, juce::String>> found (KAW::Broadcast& broadcast)
    {
        std::set<std::pair<juce::String, juce::String>> result;
        // foundIps, foundSerials and deviceCount are read together under the broadcaster's lock. A
        // set makes the comparison blind to order and to repeated pairs.
        const juce::ScopedLock sl (broadcast.lock);
        for (int i = 0; i < broadcast.deviceCount; ++i)
            result.insert ({ broadcast.foundIps[i], broadcast.foundSerials[i] });
        return result;
    }

    juce::ValueTree list() { return state.getChildWithName (DEVICE_IP_LIST); }

    // The tree type matches the unit type name given to each Broadcast.
    juce::ValueTree state { "DROVAN" };
};

FakeDiscoveryUnit::Options unit (int index, std::vector<std::string> replies)
{
    return { testsupport::unitIps[index], std::move (replies) };
}

// Broadcasters of several instances in one process, each with a state of its own.
struct Instances
{
    explicit Instances (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // A deque never moves its existing elements on emplace_back, so references held by
            // earlier broadcasters stay valid.
            states.emplace_back ("DROVAN");
            broadcasts.push_back (std::make_unique<KAW::Broadcast> ("DROVAN", states.back(), testsupport::FixedAdapterSource::testSubnet()));
            broadcasts.back()->fallbackIp = "10.77.0.9";
        }
    }

    // Every instance searches at the same moment, as their sweeps line up; the results in order.
    std::vector<int> searchAtOnce()
    {
        std::promise<void> go;
        // A shared future lets every task wait on the one promise; set_value below releases them
        // all together.
        const auto started = go.get_future().share();
        std::vector<std::future<int>> searches;
        for (auto& broadcast : broadcasts)
            searches.push_back (std::async (std::launch::async, [started, &broadcast]
                                            {
                                                started.wait();
                                                return broadcast->broadcastToAllInterfaces();
                                            }));

        go.set_value();
        const auto allDone = [&]
        {
            return std::all_of (searches.begin(), searches.end(), [] (auto& f) { return f.wait_for (std::chrono::seconds (0)) == std::future_status::ready; });
        };
        // The loop is pumped for up to 30 s while the searches run; if they are still unfinished,
        // get() below blocks.
        EXPECT_TRUE (testsupport::pumpUntil (allDone, 30000));

        std::vector<int> results;
        for (auto& search : searches)
            results.push_back (search.get());
        return results;
    }

    std::deque<juce::ValueTree> states; // each broadcaster keeps a reference to its own
    std::vector<std::unique_ptr<KAW::Broadcast>> broadcasts;
};
} // namespace

TEST_F (BroadcastTest, FindsEveryUnitOnceAndPublishesCompleteListChildren)
{
    // Unit a answers twice with one serial and must be listed once. Unit c gives two serials from
    // one address, and both are kept, for four entries in all.
    FakeDiscoveryUnit a (unit (0, { FakeDiscoveryUnit::reply ("SN-AAAAAAA"), FakeDiscoveryUnit::reply ("SN-AAAAAAA") }));
    FakeDiscoveryUnit b (unit (1, { FakeDiscoveryUnit::reply ("SN-BBBBBBB") }));
    FakeDiscoveryUnit c (unit (2, { FakeDiscoveryUnit::reply ("SN-CCCCCCC"), FakeDiscoveryUnit::reply ("SN-DDDDDDD") }));
    // When no unit answered, the fallback unit supplies the entry found at fallbackIp.
    FakeDiscoveryUnit fallback ({ "10.77.0.9", { FakeDiscoveryUnit::reply ("SN-FALLBK1") }, "" });
    ASSERT_TRUE (a.isListening() && b.isListening() && c.isListening() && fallback.isListening());

    auto broadcast = makeBroadcast();
    ChildWatcher watcher;
    state.addListener (&watcher);

    // 1 is the result of a search that ran to its end, whether or not anything was found.
    EXPECT_EQ (search (*broadcast), 1);

    const std::set<std::pair<juce::String, juce::String>> expected {
        { "10.77.0.2", "SN-AAAAAAA" }, { "10.77.0.3", "SN-BBBBBBB" }, { "10.77.0.4", "SN-CCCCCCC" }, { "10.77.0.4", "SN-DDDDDDD" }
    };
    EXPECT_EQ (found (*broadcast), expected);
    EXPECT_EQ ((int) state[DEVICE_COUNT], 4);
    EXPECT_EQ (state[CONNECTION], juce::var (1));
    EXPECT_FALSE ((bool) state[BROADCAST]);
    EXPECT_EQ (fallback.probesReceived(), 0) << "units answered: no fallback probe";

    ASSERT_EQ (list().getNumChildren(), 4);
    // Four additions and none incomplete: each child held its address and serial when it was
    // added.
    EXPECT_EQ (watcher.added, 4);
    EXPECT_EQ (watcher.incomplete, 0);
    for (const auto& child : list())
        EXPECT_EQ (expected.count ({ child[DEVICE_IP].toString(), child[SERIAL].toString() }), 1u);

    // SERIAL was empty, so a found unit's serial was adopted and adoptedIp names that unit.
    const auto adoptedSerial = state[SERIAL].toString();
    // The adopted address and serial must form one of the found pairs.
    EXPECT_EQ (expected.count ({ broadcast->adoptedIp, adoptedSerial }), 1u);
    state.removeListener (&watcher);
}

TEST_F (BroadcastTest, KeepsAStoredSerial)
{
    FakeDiscoveryUnit a (unit (0, { FakeDiscoveryUnit::reply ("SN-AAAAAAA") }));
    // A serial already held must survive the search, and adoptedIp stays empty.
    state.setProperty (SERIAL, "SN-HELD0000", nullptr);

    auto broadcast = makeBroadcast();
    EXPECT_EQ (search (*broadcast), 1);

    EXPECT_EQ (broadcast->deviceCount, 1);
    EXPECT_EQ (state[SERIAL].toString(), "SN-HELD0000");
    EXPECT_TRUE (broadcast->adoptedIp.isEmpty());
}

TEST_F (BroadcastTest, FallbackProbeOnlyWhenNoProbeHeardAnything)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> broadcastReplies; // empty: no unit on the subnet answers
        bool expectFallbackProbe;
    };

    // Anything heard on the subnet, even a reply that is not counted, suppresses the fallback
    // probe. A 512-byte reply is treated as not heard, so the fallback is probed.
    const Case cases[] = {
        { "silent subnet", {}, true },
        { "foreign reply still counts as heard", { "SOMETHING ELSE: 123" }, false },
        { "unit name inside a longer word", { "DROVANX SNR: 1234567890" }, false },
        { "oversized reply fails the probe", { std::string (512, 'x') }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        state = juce::ValueTree ("DROVAN");

        std::unique_ptr<FakeDiscoveryUnit> subnetUnit;
        if (! c.broadcastReplies.empty())
            subnetUnit = std::make_unique<FakeDiscoveryUnit> (unit (0, c.broadcastReplies));

        FakeDiscoveryUnit fallback ({ "10.77.0.9", { FakeDiscoveryUnit::reply ("SN-FALLBK1") }, "" });
        auto broadcast = makeBroadcast();

        EXPECT_EQ (search (*broadcast), 1);
        EXPECT_EQ (fallback.probesReceived(), c.expectFallbackProbe ? 1 : 0);

        if (c.expectFallbackProbe)
        {
            EXPECT_EQ (found (*broadcast), (std::set<std::pair<juce::String, juce::String>> { { "10.77.0.9", "SN-FALLBK1" } }));
            EXPECT_EQ (list().getNumChildren(), 1);
        }
        else
        {
            EXPECT_EQ (broadcast->deviceCount, 0);
            // CONNECTION is 1 whenever a datagram was heard, even when no unit was counted.
            EXPECT_EQ (state[CONNECTION], juce::var (1)) << "the probe heard a datagram";
        }
    }
}

TEST_F (BroadcastTest, HandlesRepliesAsTheUnitWritesThem)
{
    struct Case
    {
        const char* name;
        std::string reply;
        bool counted;
        const char* serial;
    };

    std::string longest = "DROVAN: 0123456789";
    // 18 characters plus 493 'z' make 511 bytes. The serial begins 3 after the colon at index 6,
    // at '1', and runs 10 characters: "123456789z".
    longest += std::string (511 - longest.size(), 'z');

    // The serial is the 10 characters from 3 after the first colon. In case 1 the colon is at
    // index 10, so it starts at index 13 with '0'. With no colon it is indexes 2 to 11, "OVAN
    // 01234". The zero byte cuts case 7 to 9 characters, and in the broken UTF-8 case each invalid
    // byte becomes '?'.
    const Case cases[] = {
        { "serial 3 after the first colon", "DROVAN ser: \"0123456789tail", true, "0123456789" },
        { "no colon: characters 2 to 11", "DROVAN 0123456789", true, "OVAN 01234" },
        { "too short for a serial", "DROVAN:", true, "" },
        { "name followed by punctuation", "x-DROVAN, ser: \"ABCDEFGHIJ", true, "ABCDEFGHIJ" },
        { "lower case name", "drovan ser: ABCDEFGHIJ", false, "" },
        { "exactly 511 bytes", longest, true, "123456789z" },
        { "bytes after a zero are ignored", std::string ("DROVAN: 0123456789\0DROVAN: X", 28), true, "123456789" },
        { "broken UTF-8", "DROVAN: \"\xff\xfe\xc3", true, "???" },
        { "valid UTF-8", "DROVAN: \"\xc3\xa9t\xc3\xa9", true, "\xc3\xa9t\xc3\xa9" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        state = juce::ValueTree ("DROVAN");
        FakeDiscoveryUnit subnetUnit (unit (0, { c.reply }));
        auto broadcast = makeBroadcast();

        EXPECT_EQ (search (*broadcast), 1);
        ASSERT_EQ (broadcast->deviceCount, c.counted ? 1 : 0);

        if (c.counted)
        {
            EXPECT_EQ (broadcast->foundIps[0], "10.77.0.2");
            if (c.serial != nullptr)
            {
                EXPECT_EQ (broadcast->foundSerials[0], juce::String::fromUTF8 (c.serial));
            }
        }
    }
}

TEST_F (BroadcastTest, NoAdapterEmptiesTheListAndReturnsMinusOne)
{
    auto broadcast = makeBroadcast (testsupport::FixedAdapterSource::none());
    // A leftover child, so that emptying the list can be seen.
    list().appendChild (juce::ValueTree (DEVICE_IP), nullptr);

    EXPECT_EQ (search (*broadcast), -1);
    EXPECT_EQ (list().getNumChildren(), 0);
    EXPECT_FALSE ((bool) state[BROADCAST]);
}

TEST_F (BroadcastTest, StopRequestEndsASearchWellBeforeTheProbeTime)
{
    auto broadcast = makeBroadcast();
    // No fallback address, so a stop is the only thing that can end the search early.
    broadcast->fallbackIp = {};

    for (bool viaShutdown : { false, true })
    {
        SCOPED_TRACE (viaShutdown ? "shutdown" : "stopRequested");
        // Only used in the failure message, to show when the search started.
        std::atomic<juce::uint32> startedAt { 0 };
        auto future = std::async (std::launch::async, [&]
        {
            startedAt = juce::Time::getMillisecondCounter();
            return broadcast->broadcastToAllInterfaces();
        });

        // BROADCAST true lands once the search has begun (and cleared an earlier stop request);
        // a listener sees it even when a later write lands in the same dispatch.
        StartWatcher started;
        // BROADCAST is cleared before the watcher is added, so only the search's own raise is
        // seen.
        state.setProperty (BROADCAST, false, nullptr);
        state.addListener (&started);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return started.seen; }, 5000));
        state.removeListener (&started);
        // Gives the search time to reach its reply wait before the stop is raised.
        testsupport::pumpFor (20);
        const auto stopAt = juce::Time::getMillisecondCounter();
        if (viaShutdown)
            broadcast->shutdown();
        else
            broadcast->stopRequested = true;

        testsupport::pumpUntil ([&] { return future.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 5000);
        const auto returnedAfter = juce::Time::getMillisecondCounter() - stopAt;
        future.get();
        // Either way of stopping must end the search within half the first reply window, counting
        // from the moment of the stop.
        EXPECT_LT (returnedAfter, (juce::uint32) KAW::Broadcast::firstReplyTimeoutMs / 2) << "started " << startedAt.load();
    }

    // After shutdown every further search returns at once.
    EXPECT_EQ (broadcast->broadcastToAllInterfaces(), -1);
}

TEST_F (BroadcastTest, EndlessSenderCannotHoldTheSearchOrGrowTheList)
{
    // A sender flooding the subnet: the search must still return 1 and stop counting at
    // maxUnitsPerSearch.
    FakeDiscoveryUnit flood ({ testsupport::unitIps[0], {}, "10.77.0.255", 1 });
    auto broadcast = makeBroadcast();

    EXPECT_EQ (search (*broadcast), 1);
    EXPECT_EQ (broadcast->deviceCount, KAW::Broadcast::maxUnitsPerSearch);
}

// More units answer than a search keeps: the one the plug-in looks for is kept all the same, in
// place of another, whether it is the stored serial or the one a reconnection seeks.
TEST_F (BroadcastTest, TheSoughtUnitIsKeptBehindAHundredOthers)
{
    struct Row
    {
        const char* name;
        const char* storedSerial;
        const char* soughtSerial;
        bool kept;
    };

    const Row rows[] {
        { "stored serial", "SN-WANTED1", "", true },
        { "sought serial", "SN-9999999", "SN-WANTED1", true },
        { "neither", "SN-9999999", "", false },
    };

    // A hundred distinct serials come before the wanted one, all from 10.77.0.2. The wanted unit
    // answers last, so only preference keeps it once the cap is reached.
    std::vector<std::string> replies;
    for (int i = 0; i < 100; ++i)
        replies.push_back (FakeDiscoveryUnit::reply ("SN-" + std::to_string (1000000 + i)));
    replies.push_back (FakeDiscoveryUnit::reply ("SN-WANTED1"));
    FakeDiscoveryUnit crowd (unit (0, replies));

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        state = juce::ValueTree ("DROVAN");
        // Each row starts from a fresh tree holding its own stored serial; an empty sought serial
        // means none is sought.
        state.setProperty (SERIAL, row.storedSerial, nullptr);
        auto broadcast = makeBroadcast();
        broadcast->setSoughtSerial (row.soughtSerial);

        EXPECT_EQ (search (*broadcast), 1);
        EXPECT_EQ (broadcast->deviceCount, KAW::Broadcast::maxUnitsPerSearch);
        EXPECT_EQ (found (*broadcast).count ({ "10.77.0.2", "SN-WANTED1" }), row.kept ? 1u : 0u);
        EXPECT_EQ (list().getNumChildren(), KAW::Broadcast::maxUnitsPerSearch);
        // The tree's list must agree with the internal list, both in size and in whether the
        // wanted unit is there.
        EXPECT_EQ (list().getChildWithProperty (SERIAL, "SN-WANTED1").isValid(), row.kept);
    }
}

TEST_F (BroadcastTest, DestroyingDuringASearchEndsIt)
{
    // Nobody answers: left alone, the search waits out a reply window for the subnet and
    // another for the fallback address.
    auto broadcast = makeBroadcast();
    StartWatcher started;
    state.addListener (&started);

    auto future = std::async (std::launch::async, [&] { return broadcast->broadcastToAllInterfaces(); });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return started.seen; }, 5000));
    testsupport::pumpFor (30);

    // Stopped, the search and its probes end well within a single reply window.
    const auto stopBound = std::chrono::milliseconds (KAW::Broadcast::firstReplyTimeoutMs);
    const auto start = std::chrono::steady_clock::now();
    broadcast->shutdown();
    ASSERT_EQ (future.wait_for (stopBound), std::future_status::ready);
    // A search ended by shutdown still returns 1.
    EXPECT_EQ (future.get(), 1);
    broadcast.reset();
    // The bound includes destroying the broadcaster, not only the search's return.
    EXPECT_LT (std::chrono::steady_clock::now() - start, stopBound);

    state.removeListener (&started);
    testsupport::pumpFor (20);
    // The message loop is pumped so any pending write lands; BROADCAST must end false.
    EXPECT_FALSE ((bool) state[BROADCAST]);
}

// Searches publish from the pool while the message thread adds and removes listeners of the
// tree on handles of their own, as an editor opening or a preset load does: that changes the
// tree's list of listening handles, which nothing a search does off the message thread may
// touch (the TSan build reports any such touch).
TEST_F (BroadcastTest, SearchesPublishWhileTheMessageThreadChangesListeners)
{
    struct OwnHandleListener : juce::ValueTree::Listener
    {
        // Each listener registers on its own handle to the same tree, so every construction and
        // destruction changes the tree's list of listening handles.
        explicit OwnHandleListener (const juce::ValueTree& tree) : handle (tree) { handle.addListener (this); }
        ~OwnHandleListener() override { handle.removeListener (this); }
        juce::ValueTree handle;
    };

    constexpr int searches = 3;
    constexpr size_t listenersAtOnce = 8;
    FakeDiscoveryUnit a (unit (0, { FakeDiscoveryUnit::reply ("SN-AAAAAAA") }));
    FakeDiscoveryUnit b (unit (1, { FakeDiscoveryUnit::reply ("SN-BBBBBBB") }));
    ASSERT_TRUE (a.isListening() && b.isListening());

    auto broadcast = makeBroadcast();
    auto future = std::async (std::launch::async, [&]
                              {
                                  for (int i = 0; i < searches; ++i)
                                  {
                                      // No serial held, so that every search publishes one.
                                      juce::MessageManager::callAsync ([this] { state.removeProperty (SERIAL, nullptr); });
                                      broadcast->broadcastToAllInterfaces();
                                  }
                              });

    std::deque<std::unique_ptr<OwnHandleListener>> listeners;
    int publishedSerials = 0;

    while (future.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
    {
        listeners.push_back (std::make_unique<OwnHandleListener> (state));
        // At most eight stay alive; dropping the oldest removes its listener, so the list keeps
        // changing while the searches run.
        if (listeners.size() > listenersAtOnce)
            listeners.pop_front();

        testsupport::pumpPending();
        // Counts pumps that found a serial published; any count above zero shows that publishing
        // happened alongside the listener churn.
        publishedSerials += state.hasProperty (SERIAL) ? 1 : 0;
    }

    future.get();
    testsupport::pumpFor (20);
    listeners.clear();

    EXPECT_GT (publishedSerials, 0);
    // Both fake units must be counted after the last search.
    EXPECT_EQ ((int) state[DEVICE_COUNT], 2);
    EXPECT_FALSE ((bool) state[BROADCAST]);
}

// Instances in one process search at the same moment, as their sweeps line up: each must hear
// every unit, although the units answer all of them on the one discovery port. The searches that
// waited while another began take its replies, so a round costs the units a probe or two, not one
// per instance (a third when a thread starts late on a loaded machine).
TEST_F (BroadcastTest, SimultaneousSearchesOfSeveralInstancesEachHearEveryUnit)
{
    constexpr int count = 12;
    constexpr int rounds = 3;
    FakeDiscoveryUnit a (unit (0, { FakeDiscoveryUnit::reply ("SN-AAAAAAA") }));
    FakeDiscoveryUnit b (unit (1, { FakeDiscoveryUnit::reply ("SN-BBBBBBB") }));
    FakeDiscoveryUnit c (unit (2, { FakeDiscoveryUnit::reply ("SN-CCCCCCC") }));
    ASSERT_TRUE (a.isListening() && b.isListening() && c.isListening());
    const std::set<std::pair<juce::String, juce::String>> everyUnit {
        { "10.77.0.2", "SN-AAAAAAA" }, { "10.77.0.3", "SN-BBBBBBB" }, { "10.77.0.4", "SN-CCCCCCC" }
    };

    Instances instances (count);

    for (int round = 0; round < rounds; ++round)
    {
        // Probes are counted at unit a alone, per round.
        const auto probesBefore = a.probesReceived();
        const auto results = instances.searchAtOnce();

        for (int i = 0; i < count; ++i)
        {
            SCOPED_TRACE ("round " + std::to_string (round) + ", instance " + std::to_string (i));
            EXPECT_EQ (results[(size_t) i], 1);
            EXPECT_EQ (found (*instances.broadcasts[(size_t) i]), everyUnit);
        }

        // Twelve instances may cost unit a at most three probes per round.
        EXPECT_LE (a.probesReceived() - probesBefore, 3) << "round " << round;
    }
}

// Nobody on the subnet answers: the search that probed the fixed fallback address hands that
// reply on too, so every instance finds the unit there.
TEST_F (BroadcastTest, SimultaneousSearchesOnASilentSubnetEachFindTheFallbackUnit)
{
    constexpr int count = 6;
    FakeDiscoveryUnit fallback ({ "10.77.0.9", { FakeDiscoveryUnit::reply ("SN-FALLBK1") }, "" });
    ASSERT_TRUE (fallback.isListening());
    Instances instances (count);

    const auto results = instances.searchAtOnce();

    for (int i = 0; i < count; ++i)
    {
        SCOPED_TRACE ("instance " + std::to_string (i));
        EXPECT_EQ (results[(size_t) i], 1);
        EXPECT_EQ (found (*instances.broadcasts[(size_t) i]), (std::set<std::pair<juce::String, juce::String>> { { "10.77.0.9", "SN-FALLBK1" } }));
    }

    // Six instances, at most three probes reach the fallback address.
    EXPECT_LE (fallback.probesReceived(), 3);
}

TEST_F (BroadcastTest, AddressesSharingASubnetGetOneProbe)
{
    FakeDiscoveryUnit a (unit (0, { FakeDiscoveryUnit::reply ("SN-AAAAAAA") }));
    ASSERT_TRUE (a.isListening());

    std::vector<KAW::Platform::AdapterAddress> adapters;
    for (juce::uint32 host : { 1u, 6u })
    {
        KAW::Platform::AdapterAddress adapter;
        adapter.address = (10u << 24) | (77u << 16) | host;
        adapter.mask = 0xffffff00u;
        adapter.hasBroadcast = true;
        adapters.push_back (adapter);
    }

    auto broadcast = makeBroadcast (std::make_unique<testsupport::FixedAdapterSource> (adapters));
    EXPECT_EQ (search (*broadcast), 1);
    EXPECT_EQ (a.probesReceived(), 1);
    EXPECT_EQ (found (*broadcast), (std::set<std::pair<juce::String, juce::String>> { { "10.77.0.2", "SN-AAAAAAA" } }));
}

TEST_F (BroadcastTest, TcpQuitRaisesBroadcastDown)
{
    auto broadcast = makeBroadcast();
    state.setProperty (TCP_QUIT, true, nullptr);
    // Checked with no pumping: the raise happens during the setProperty call itself.
    EXPECT_TRUE ((bool) state[BROADCAST_DOWN]);
}

TEST (BroadcastAddressText, ReadsEachNumberLikeAtolAndKeepsEightBits)
{
    // Each part is read like atol, keeping its low 8 bits: 256 gives 0x00, -1 gives 0xff, "1x"
    // reads as 1, and missing parts are 0, so "1.2" gives 0x01020000.
    const std::pair<const char*, uint32_t> cases[] = {
        { "10.77.0.2", 0x0a4d0002u },
        { "192.168.0.250", 0xc0a800fau },
        { "256.1.1.1", 0x00010101u },
        { " 1.2.3.4", 0x01020304u },
        { "1.2", 0x01020000u },
        { "", 0u },
        { "-1.0.0.0", 0xff000000u },
        { "1x.2.3.4", 0x01020304u },
        { "99999999999999999999999.1.1.1", 0xff010101u }, // low 8 bits, no overflow
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (KAW::Broadcast::addressFromText (text), expected) << text;

    EXPECT_EQ (KAW::Broadcast::textFromAddress (0x0a4d0002u), "10.77.0.2");
}

TEST (SystemAdapters, ListsTheTestSubnetWithItsBroadcastAndNoLoopback)
{
    testsupport::ensureDiscoveryTestHosts();
    const auto adapters = KAW::Platform::SystemAdapterSource().listAdapters();

    bool sawPluginSide = false;
    for (const auto& adapter : adapters)
    {
        // No loopback address (127.x) may be listed.
        EXPECT_NE (adapter.address >> 24, 127u);
        if (adapter.address == 0x0a4d0001u)
        {
            sawPluginSide = true;
            EXPECT_EQ (adapter.mask, 0xffffff00u);
            EXPECT_EQ (adapter.directedBroadcast(), 0x0a4d00ffu);
        }
    }

    EXPECT_TRUE (sawPluginSide);
}
