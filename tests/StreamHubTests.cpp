/*
 * Exercises UdpStreamHub, the shared object that gives each UDP port one socket and one worker
 * thread and passes each datagram and tick on that port to the listeners subscribed there. It also
 * exercises the per-port turn queues from turnsAtPort, which let takers of one port go one at a
 * time. The tests use real sockets on fixed ports and observe the process through streamtest's
 * counts of sockets and named threads. Each test therefore unsubscribes everything it subscribed,
 * because a leftover subscription would keep a worker alive and break the next test's counts.
 */
#include "link/UdpStreamHub.h"
#include "stream/StreamTestSupport.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using streamtest::countThreadsNamed;
using streamtest::countUdpSocketsOnPort;
using streamtest::DatagramSender;
using streamtest::hubThreadName;
using streamtest::RecordingListener;
using testsupport::pumpFor;
using testsupport::pumpUntil;

namespace
{
// Every test uses this port, and the hub-destruction and concurrency tests also use port + 1.
constexpr int port = 50001;
// Deadline for every pumpUntil wait; a condition not met by then fails the ASSERT or EXPECT around
// it.
constexpr int deadlineMs = 10000;

// True once the listener has had at least atLeast ticks, which come only after the worker has
// bound, as the unbound-port tests show.
bool waitForTicks (const RecordingListener& listener, int atLeast = 1)
{
    return pumpUntil ([&] { return listener.numTicks() >= atLeast; }, deadlineMs);
}

bool waitForDatagrams (const RecordingListener& listener, size_t count)
{
    return pumpUntil ([&] { return listener.numReceived() >= count; }, deadlineMs);
}

// A plain socket without address reuse: while it holds the port, the hub cannot bind it.
class PortBlocker
{
public:
    // If socket fails, handle is -1, bind then fails as well, and bound stays false, which the
    // test asserts.
    explicit PortBlocker (int portToBlock) : handle (::socket (AF_INET, SOCK_DGRAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_ANY);
        address.sin_port = htons (static_cast<uint16_t> (portToBlock));
        bound = ::bind (handle, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }

    ~PortBlocker() { release(); }

    // Closes the socket early so the port comes free while the hub is retrying; setting -1 keeps
    // the destructor from closing the descriptor a second time.
    void release()
    {
        if (handle >= 0)
            ::close (handle);
        handle = -1;
    }

    bool bound = false;

private:
    int handle;
};
} // namespace

TEST (UdpStreamHub, SharedHubLivesWhileHeldAndIsMadeAnewAfterwards)
{
    // A weak_ptr watches the hub without keeping it alive, so expired() shows whether anything
    // else still holds it.
    std::weak_ptr<KAW::UdpStreamHub> first;

    {
        auto a = KAW::UdpStreamHub::getShared();
        auto b = KAW::UdpStreamHub::getShared();
        EXPECT_EQ (a, b);
        first = a;
    }

    // With a and b gone no holder is left, so the hub was destroyed and getShared has to build a
    // new one.
    EXPECT_TRUE (first.expired());
    auto again = KAW::UdpStreamHub::getShared();
    EXPECT_NE (again, nullptr);
}

TEST (UdpStreamHub, ListenersOfOnePortShareOneSocketAndOneNamedThread)
{
    auto hub = KAW::UdpStreamHub::getShared();
    RecordingListener first, second;
    DatagramSender unit (streamtest::unitAddress);
    ASSERT_TRUE (unit.isReady());

    // Zero threads before subscribing holds only if earlier tests unsubscribed everything on this
    // port.
    EXPECT_EQ (countThreadsNamed (hubThreadName (port)), 0);
    hub->subscribe (port, &first);
    hub->subscribe (port, &second);
    // Ticks show that the worker has bound and is running before any datagram is sent.
    ASSERT_TRUE (waitForTicks (first) && waitForTicks (second));

    EXPECT_EQ (countUdpSocketsOnPort (port), 1);
    EXPECT_EQ (countThreadsNamed (hubThreadName (port)), 1);
    // The literal name checks the text that hubThreadName builds for this port.
    EXPECT_EQ (countThreadsNamed ("UDP Hub :50001"), 1);

    for (auto text : { "one", "two", "three" })
        ASSERT_TRUE (unit.send (port, text));

    ASSERT_TRUE (waitForDatagrams (first, 3) && waitForDatagrams (second, 3));

    // Each listener gets every datagram once, in send order, together with the sender's address.
    for (const auto* listener : { &first, &second })
    {
        const auto received = listener->received();
        ASSERT_EQ (received.size(), 3u);
        EXPECT_EQ (received[0].text, "one");
        EXPECT_EQ (received[2].text, "three");
        EXPECT_EQ (received[0].sender, streamtest::unitAddress);
    }

    hub->unsubscribe (port, &first);
    hub->unsubscribe (port, &second);
}

// A unit asked for its stream port right after the subscription may answer at once, and some
// stop streaming for good when their first datagram is refused.
TEST (UdpStreamHub, ThePortIsOpenWhenSubscribeReturns)
{
    auto hub = KAW::UdpStreamHub::getShared();
    RecordingListener listener;
    DatagramSender unit (streamtest::unitAddress);
    ASSERT_TRUE (unit.isReady());

    hub->subscribe (port, &listener);
    // Checked without waiting for a tick: the socket must already exist when subscribe returns.
    EXPECT_EQ (countUdpSocketsOnPort (port), 1);
    ASSERT_TRUE (unit.send (port, "at once"));

    ASSERT_TRUE (waitForDatagrams (listener, 1));
    EXPECT_EQ (listener.received()[0].text, "at once");
    hub->unsubscribe (port, &listener);
}

TEST (UdpStreamHub, ListenersAreCalledInSubscriptionOrder)
{
    // Each listener appends its name to one shared log, so the log shows the calling order.
    struct OrderListener : KAW::UdpStreamHub::Listener
    {
        OrderListener (std::vector<std::string>& sharedLog, std::mutex& sharedMutex, std::string listenerName)
            : log (sharedLog), mutex (sharedMutex), name (std::move (listenerName)) {}

        void onDatagram (const juce::String&, const juce::String& text) override
        {
            const std::lock_guard<std::mutex> guard (mutex);
            log.push_back (name + ":" + text.toStdString());
        }

        void onTick() override {}

        std::vector<std::string>& log;
        std::mutex& mutex;
        std::string name;
    };

    std::vector<std::string> log;
    std::mutex mutex;
    // b is subscribed before a, so the expected log order follows subscription, not declaration or
    // name.
    OrderListener b (log, mutex, "b"), a (log, mutex, "a");
    RecordingListener last;
    auto hub = KAW::UdpStreamHub::getShared();
    hub->subscribe (port, &b);
    hub->subscribe (port, &a);
    // last is subscribed after b and a, so once it holds both datagrams, b and a have already been
    // called for both.
    hub->subscribe (port, &last);
    ASSERT_TRUE (waitForTicks (last));

    DatagramSender unit (streamtest::unitAddress);
    ASSERT_TRUE (unit.send (port, "x") && unit.send (port, "y"));
    ASSERT_TRUE (waitForDatagrams (last, 2));

    // Unsubscribing before taking the lock means no callback can still be appending to the log.
    for (auto* listener : std::initializer_list<KAW::UdpStreamHub::Listener*> { &b, &a, &last })
        hub->unsubscribe (port, listener);

    const std::lock_guard<std::mutex> guard (mutex);
    EXPECT_EQ (log, (std::vector<std::string> { "b:x", "a:x", "b:y", "a:y" }));
}

TEST (UdpStreamHub, SubscribeAndUnsubscribeAreIdempotent)
{
    auto hub = KAW::UdpStreamHub::getShared();
    RecordingListener twice, other;

    hub->unsubscribe (port, &twice); // no worker yet: ignored
    hub->subscribe (port, &twice);
    // Subscribing the same listener a second time must not add a second delivery.
    hub->subscribe (port, &twice);
    hub->subscribe (port, &other);
    ASSERT_TRUE (waitForTicks (other));

    DatagramSender unit (streamtest::unitAddress);
    ASSERT_TRUE (unit.send (port, "once"));
    ASSERT_TRUE (waitForDatagrams (other, 1));
    // Because twice comes before other, other's second datagram means twice has had all its calls
    // for both sends. A duplicate registration would show a count of 4.
    ASSERT_TRUE (unit.send (port, "marker"));
    ASSERT_TRUE (waitForDatagrams (other, 2));
    EXPECT_EQ (twice.numReceived(), 2u);

    hub->unsubscribe (port, &twice);
    hub->unsubscribe (port, &twice);
    EXPECT_EQ (countThreadsNamed (hubThreadName (port)), 1) << "the other listener keeps the worker";

    // Datagrams sent after the unsubscribe must not reach twice, even though the worker keeps
    // running for other.
    const auto before = twice.numReceived();
    ASSERT_TRUE (unit.send (port, "after"));
    ASSERT_TRUE (waitForDatagrams (other, 3));
    EXPECT_EQ (twice.numReceived(), before);

    hub->unsubscribe (port, &other);
}

TEST (UdpStreamHub, LastUnsubscribeEndsTheWorkerAndANewSubscriptionStartsAFreshOne)
{
    auto hub = KAW::UdpStreamHub::getShared();
    RecordingListener listener;
    DatagramSender unit (streamtest::unitAddress);

    hub->subscribe (port, &listener);
    ASSERT_TRUE (waitForTicks (listener));
    hub->unsubscribe (port, &listener);

    // The socket is checked at once and the thread through pumpUntil, because unsubscribe closes
    // the port before it returns while the thread ends a little later.
    EXPECT_EQ (countUdpSocketsOnPort (port), 0);
    EXPECT_TRUE (pumpUntil ([] { return countThreadsNamed (hubThreadName (port)) == 0; }, deadlineMs));

    const auto ticksAfterUnsubscribe = listener.numTicks();
    ASSERT_TRUE (unit.send (port, "nobody listens"));
    // The 300 ms give a stray delivery time to show up as a tick or a datagram.
    pumpFor (300);
    EXPECT_EQ (listener.numTicks(), ticksAfterUnsubscribe);
    EXPECT_EQ (listener.numReceived(), 0u);

    RecordingListener next;
    hub->subscribe (port, &next);
    ASSERT_TRUE (waitForTicks (next));
    EXPECT_EQ (countUdpSocketsOnPort (port), 1);
    ASSERT_TRUE (unit.send (port, "fresh"));
    ASSERT_TRUE (waitForDatagrams (next, 1));
    EXPECT_EQ (next.received().front().text, "fresh");
    hub->unsubscribe (port, &next);
}

TEST (UdpStreamHub, DestroyingTheHubEndsItsWorkers)
{
    // This listener is never unsubscribed; only the hub's destruction must stop the calls to it.
    RecordingListener listener;

    {
        auto hub = KAW::UdpStreamHub::getShared();
        hub->subscribe (port, &listener);
        hub->subscribe (port + 1, &listener);
        // At least two ticks in total, from either port, before the last holder leaves the scope.
        ASSERT_TRUE (waitForTicks (listener, 2));
    }

    // Leaving the scope dropped this test's only shared_ptr, so the hub is gone and both ports'
    // sockets must already be closed.
    EXPECT_EQ (countUdpSocketsOnPort (port) + countUdpSocketsOnPort (port + 1), 0);
    EXPECT_TRUE (pumpUntil ([] { return countThreadsNamed (hubThreadName (port)) + countThreadsNamed (hubThreadName (port + 1)) == 0; },
                            deadlineMs));
}

TEST (UdpStreamHub, DatagramBytesBecomeOneCharacterEach)
{
    struct Case
    {
        std::string bytes;
        juce::String expected;
    };

    // The cases expect each byte to become the character with the same code, with no UTF-8
    // decoding of high bytes, and the text to end at the first zero byte. 65507 is 65535 minus a
    // 20-byte IP header and an 8-byte UDP header.
    const Case cases[] = {
        { "plain text", "plain text" },
        { std::string ("before\0after", 12), "before" },
        { std::string ("\0rest", 5), "" },
        { "\xc3\xa9\xff", juce::String::charToString (0xc3) + juce::String::charToString (0xa9) + juce::String::charToString (0xff) },
        { std::string (65507, 'x'), juce::String::repeatedString ("x", 65507) }, // largest IPv4 datagram
    };

    auto hub = KAW::UdpStreamHub::getShared();
    RecordingListener listener;
    hub->subscribe (port, &listener);
    ASSERT_TRUE (waitForTicks (listener));
    DatagramSender unit (streamtest::unitAddress);

    // Each case waits for its own datagram before reading back(), so the cases cannot mix.
    size_t count = 0;
    for (const auto& c : cases)
    {
        ASSERT_TRUE (unit.send (port, c.bytes));
        ASSERT_TRUE (waitForDatagrams (listener, ++count));
        const auto text = listener.received().back().text;
        // Comparing the lengths on their own makes a truncated long case fail with readable
        // numbers instead of two huge strings.
        EXPECT_EQ (text.length(), c.expected.length());
        EXPECT_TRUE (text == c.expected) << "case of " << c.bytes.size() << " bytes";
    }

    hub->unsubscribe (port, &listener);
}

TEST (UdpStreamHub, UnsubscribeWaitsForACallbackInProgress)
{
    struct BlockingListener : KAW::UdpStreamHub::Listener
    {
        // Blocks the worker inside the callback until the test signals release.
        void onDatagram (const juce::String&, const juce::String&) override
        {
            entered = true;
            release.wait();
            finished = true;
        }

        void onTick() override {}

        std::atomic<bool> entered { false }, finished { false };
        juce::WaitableEvent release;
    };

    auto hub = KAW::UdpStreamHub::getShared();
    RecordingListener readiness;
    BlockingListener blocking;
    // readiness is subscribed first to show that the worker ticks. It stays subscribed, so the
    // worker keeps running after blocking leaves.
    hub->subscribe (port, &readiness);
    hub->subscribe (port, &blocking);
    ASSERT_TRUE (waitForTicks (readiness));

    DatagramSender unit (streamtest::unitAddress);
    ASSERT_TRUE (unit.send (port, "hold"));
    ASSERT_TRUE (pumpUntil ([&] { return blocking.entered.load(); }, deadlineMs));

    std::atomic<bool> finishedWhenUnsubscribed { false };
    // unsubscribe runs on another thread because it is expected to block until the callback
    // returns.
    auto unsubscribing = std::async (std::launch::async, [&]
                                     {
                                         hub->unsubscribe (port, &blocking);
                                         finishedWhenUnsubscribed = blocking.finished.load();
                                     });

    // Still blocked after 300 ms, while the callback is waiting.
    EXPECT_EQ (unsubscribing.wait_for (std::chrono::milliseconds (300)), std::future_status::timeout);
    blocking.release.signal();
    unsubscribing.get();
    // finished was already true when unsubscribe returned, so unsubscribe waited for the callback
    // to end.
    EXPECT_TRUE (finishedWhenUnsubscribed);

    hub->unsubscribe (port, &readiness);
}

TEST (UdpStreamHub, WorkerRetriesAFailedBindUntilThePortIsFree)
{
    PortBlocker blocker (port);
    // Holding the port before subscribing makes the hub's first bind attempts fail.
    ASSERT_TRUE (blocker.bound);

    auto hub = KAW::UdpStreamHub::getShared();
    RecordingListener listener;
    hub->subscribe (port, &listener);

    // The worker thread exists while the port is still taken, so the hub keeps retrying instead of
    // giving up.
    EXPECT_TRUE (pumpUntil ([] { return countThreadsNamed (hubThreadName (port)) == 1; }, deadlineMs));
    pumpFor (1200); // a few retries
    EXPECT_EQ (listener.numTicks(), 0) << "no ticks while unbound";

    blocker.release();
    // Once the port is free, the retrying worker binds and starts ticking without a new
    // subscription.
    ASSERT_TRUE (waitForTicks (listener));

    DatagramSender unit (streamtest::unitAddress);
    ASSERT_TRUE (unit.send (port, "bound at last"));
    ASSERT_TRUE (waitForDatagrams (listener, 1));
    hub->unsubscribe (port, &listener);
}

TEST (UdpStreamHub, PortAboveTheRangeNeverBindsAndStillEnds)
{
    // 70000 is above the 16-bit port range; 70000 & 0xffff is 4464, the port that a silent
    // truncation would bind.
    constexpr int impossiblePort = 70000;
    auto hub = KAW::UdpStreamHub::getShared();
    RecordingListener listener;

    hub->subscribe (impossiblePort, &listener);
    // A thread still starts for this port and must end on unsubscribe even though it never bound.
    EXPECT_TRUE (pumpUntil ([] { return countThreadsNamed (hubThreadName (impossiblePort)) == 1; }, deadlineMs));
    pumpFor (700);
    EXPECT_EQ (listener.numTicks(), 0);
    EXPECT_EQ (countUdpSocketsOnPort (impossiblePort & 0xffff), 0) << "the number must not wrap to another port";

    hub->unsubscribe (impossiblePort, &listener);
    EXPECT_TRUE (pumpUntil ([] { return countThreadsNamed (hubThreadName (impossiblePort)) == 0; }, deadlineMs));
}

// Threads subscribing and unsubscribing on a few ports while datagrams flow: nothing is called
// after its unsubscription (checked by the listeners themselves) and nothing deadlocks.
TEST (UdpStreamHub, ConcurrentSubscriptionsWhileDatagramsFlow)
{
    // Each callback checks subscribed; a call seen while it is false came after that listener's
    // unsubscribe had returned.
    struct GuardedListener : KAW::UdpStreamHub::Listener
    {
        void onDatagram (const juce::String&, const juce::String&) override { check(); }
        void onTick() override { check(); }
        void check()
        {
            if (! subscribed.load())
                calledWhileUnsubscribed = true;
        }

        std::atomic<bool> subscribed { false }, calledWhileUnsubscribed { false };
    };

    constexpr int numThreads = 4;
    constexpr int rounds = 25;
    auto hub = KAW::UdpStreamHub::getShared();
    std::atomic<bool> sending { true };

    std::thread sender ([&]
                        {
                            DatagramSender unit (streamtest::unitAddress);
                            // Sends datagrams alternately to port and port + 1 every 200
                            // microseconds until the churners are done.
                            for (int i = 0; sending; ++i)
                            {
                                unit.send (port + (i % 2), "tick " + std::to_string (i));
                                std::this_thread::sleep_for (std::chrono::microseconds (200));
                            }
                        });

    std::vector<std::thread> churners;
    std::vector<std::unique_ptr<GuardedListener>> listeners;
    for (int t = 0; t < numThreads; ++t)
        listeners.push_back (std::make_unique<GuardedListener>());

    for (int t = 0; t < numThreads; ++t)
        churners.emplace_back ([&, t]
                               {
                                   auto& listener = *listeners[(size_t) t];
                                   for (int round = 0; round < rounds; ++round)
                                   {
                                       // Each churner switches port every round, offset by t, so
                                       // subscriptions start and end on both ports at the same
                                       // time.
                                       const auto chosenPort = port + ((t + round) % 2);
                                       // subscribed turns true before subscribe and false only
                                       // after unsubscribe returns, so whenever it is false, no
                                       // call is allowed.
                                       listener.subscribed = true;
                                       hub->subscribe (chosenPort, &listener);
                                       std::this_thread::sleep_for (std::chrono::milliseconds (2));
                                       hub->unsubscribe (chosenPort, &listener);
                                       listener.subscribed = false;
                                   }
                               });

    // The churners are joined before the sender stops, so datagrams keep flowing through every
    // subscribe and unsubscribe.
    for (auto& churner : churners)
        churner.join();

    sending = false;
    sender.join();

    for (const auto& listener : listeners)
        EXPECT_FALSE (listener->calledWhileUnsubscribed.load());

    // With every listener gone, the sockets on both ports must be closed.
    EXPECT_EQ (countUdpSocketsOnPort (port) + countUdpSocketsOnPort (port + 1), 0);
}

// The discovery probes of every instance bind one port outside the hub's workers; they take turns.
TEST (UdpStreamHub, TurnsAtAPortGoOneAtATimeInArrivalOrder)
{
    // Here 4028 is only a key for turnsAtPort; the same number must always give the same queue.
    constexpr int discoveryPort = 4028;
    constexpr int takers = 3;
    auto hub = KAW::UdpStreamHub::getShared();
    auto& turns = hub->turnsAtPort (discoveryPort);
    EXPECT_EQ (&turns, &hub->turnsAtPort (discoveryPort));
    EXPECT_NE (&turns, &hub->turnsAtPort (discoveryPort + 1));

    // Taking the first turn before any thread starts makes every thread wait in line.
    auto first = turns.waitForTurn (deadlineMs, {});
    ASSERT_TRUE (first);

    std::mutex orderLock;
    std::vector<int> order;
    // holding counts the threads inside a turn at the same moment; mostAtOnce keeps the peak,
    // which is expected to be 1.
    std::atomic<int> holding { 0 }, mostAtOnce { 0 };
    std::vector<std::thread> threads;

    for (int i = 0; i < takers; ++i)
    {
        threads.emplace_back ([&, i]
                              {
                                  auto turn = turns.waitForTurn (deadlineMs, {});
                                  const auto now = ++holding;
                                  mostAtOnce = std::max (mostAtOnce.load(), now);
                                  {
                                      const std::lock_guard<std::mutex> lock (orderLock);
                                      // -1 marks a thread whose wait failed instead of giving it a
                                      // turn.
                                      order.push_back (turn ? i : -1);
                                  }
                                  std::this_thread::sleep_for (std::chrono::milliseconds (5));
                                  --holding;
                              });

        // The next one queues only once this one waits.
        EXPECT_TRUE (pumpUntil ([&] { return turns.numTakers() == i + 2; }, deadlineMs));
    }

    // numTakers counts the holder plus the waiters, so reaching i + 2 meant thread i had queued.
    // Releasing now hands the turns over in that arrival order.
    first.release();
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (order, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (mostAtOnce.load(), 1);
    // The test expects each thread's turn to be given back by the time its thread ends.
    EXPECT_EQ (turns.numTakers(), 0);
}

TEST (UdpStreamHub, AWaitForATurnEndsWhenTheTimeIsUpOrItIsStopped)
{
    struct Case
    {
        const char* name;
        int timeoutMs;
        bool stop;
        bool wake; // the stopper wakes the waiters, as a broadcaster's shutdown does
    };

    constexpr int shortWaitMs = 300;
    constexpr int stopAfterMs = 100;
    constexpr double looseBoundMs = 5000.0; // far below the long time-out, survives a loaded machine

    const Case cases[] = {
        { "time is up", shortWaitMs, false, false },
        { "stopped and woken", 60000, true, true },
        { "stopped, nobody wakes it", 60000, true, false },
    };

    auto hub = KAW::UdpStreamHub::getShared();
    auto& turns = hub->turnsAtPort (4028);
    // A held turn makes the waiter in every case queue behind it.
    auto holder = turns.waitForTurn (deadlineMs, {});
    ASSERT_TRUE (holder);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::atomic<bool> stop { false };
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // stop is the give-up condition that the waiter checks; the long time-out cases can only
        // end through it.
        auto waiter = std::async (std::launch::async, [&] { return (bool) turns.waitForTurn (c.timeoutMs, [&] { return stop.load(); }); });

        if (c.stop)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (stopAfterMs));
            stop = true;
            if (c.wake)
                turns.wakeWaiters();
        }

        ASSERT_EQ (waiter.wait_for (std::chrono::milliseconds ((int) looseBoundMs)), std::future_status::ready);
        EXPECT_FALSE (waiter.get());
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        // Ending at the stop or the time-out and not earlier shows that the waiter did not return
        // too soon.
        EXPECT_GE (elapsed, c.stop ? stopAfterMs : shortWaitMs);
        EXPECT_EQ (turns.numTakers(), 1) << "a waiter that gave up left the queue";
    }

    holder.release();
    // With the holder gone, a wait with a zero time-out must get a turn straight away.
    EXPECT_TRUE (turns.waitForTurn (0, {})) << "free again at once";
}

// A waiter may take what a holder's search heard in place of its own turn, but only from a turn
// that began after it asked (older replies could miss a unit that came since), and only when the
// waiter accepts the record.
TEST (UdpStreamHub, AWaiterTakesOnlyARecordOfATurnThatBeganAfterItAsked)
{
    struct Case
    {
        const char* name;
        bool recordOfLaterTurn;
        bool accepted;
        bool expectTaken;
    };

    const Case cases[] = {
        { "record of a turn that began after the waiter asked", true, true, true },
        { "record of the turn that was running when it asked", false, true, false },
        { "record the waiter cannot use", true, false, false },
    };

    auto hub = KAW::UdpStreamHub::getShared();
    auto& turns = hub->turnsAtPort (4030);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a held turn, so the waiter has to queue.
        auto holder = turns.waitForTurn (deadlineMs, {});
        ASSERT_TRUE (holder);

        // With a later turn in play, another taker queues first and its turn begins after the
        // waiter asked.
        std::future<KAW::PortTurnQueue::Turn> earlier;
        if (c.recordOfLaterTurn)
        {
            // earlier queues behind the holder before the waiter asks, so its turn begins only
            // after the waiter's request.
            earlier = std::async (std::launch::async, [&] { return turns.waitForTurn (deadlineMs, {}); });
            ASSERT_TRUE (pumpUntil ([&] { return turns.numTakers() == 2; }, deadlineMs));
        }

        std::shared_ptr<const KAW::SearchRecord> taken;
        auto waiter = std::async (std::launch::async, [&]
                                  { return turns.waitForTurnOrRecord (deadlineMs, {}, [&] (const KAW::SearchRecord&) { return c.accepted; }, taken); });
        // The holder and the waiter make 2 takers, and earlier makes 3; reaching that count means
        // the waiter has asked.
        ASSERT_TRUE (pumpUntil ([&] { return turns.numTakers() == (c.recordOfLaterTurn ? 3 : 2); }, deadlineMs));

        auto record = std::make_shared<KAW::SearchRecord>();
        if (c.recordOfLaterTurn)
        {
            holder.release();
            auto later = earlier.get();
            ASSERT_TRUE (later);
            // The record comes from earlier's turn, which began after the waiter asked.
            later.share (record);
            later.release();
        }
        else
        {
            // The holder's turn was already running when the waiter asked, so its record must be
            // refused.
            holder.share (record);
            holder.release();
        }

        auto turn = waiter.get();
        EXPECT_EQ (taken != nullptr, c.expectTaken);
        EXPECT_EQ ((bool) turn, ! c.expectTaken) << "a waiter that took a record holds no turn";
        // Released in both outcomes, so the count is back to 0 before the next case reuses the
        // queue.
        turn.release();
        EXPECT_EQ (turns.numTakers(), 0);
    }
}
