/*
 * Exercises the platform layer against real sockets, the environment and threads. It covers strict
 * dotted-quad parsing, the state folder rule, TcpSocket's connect, send and receive results, and
 * WorkerPool's stop and thread limit, plus the test logger that ends the run on JUCE's forced-kill
 * message. The TCP tests talk to a ScriptedTcpPeer on loopback, whose behaviour is set before the
 * socket connects, while the silent-host test uses a test host pair set up once through shell
 * commands. Every network wait takes a Deadline, so a broken peer fails a test instead of hanging
 * it.
 */
#include "platform/Ipv4Address.h"
#include "platform/TcpSocket.h"
#include "platform/UserFolders.h"
#include "platform/WorkerPool.h"
#include "support/ForcedKillLogger.h"
#include "support/NetworkGuard.h"
#include "support/ScriptedTcpPeer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

using KAW::Platform::Deadline;
using KAW::Platform::TcpSocket;
using KAW::Platform::WorkerPool;
using testsupport::ScriptedTcpPeer;

namespace
{
// A port on loopback where nothing listens.
int closedPort()
{
    // The peer is destroyed when the function returns, leaving its port with no listener; the
    // refused case relies on that.
    ScriptedTcpPeer peer;
    return peer.port();
}

// An address on a namespace test host that swallows every packet: its neighbour entry points at
// a hardware address nobody has, so a connect neither completes nor is refused.
const char* silentHost()
{
    // Static, so the host pair and neighbour entry are made once per process. && skips the
    // neighbour entry if the pair could not be made, and either failure yields nullptr, which the
    // caller asserts against.
    static const bool made = testsupport::addTestHostPair ("p", "10.77.0.1/24", "10.77.0.2/24")
                             && testsupport::runCommand ("ip neigh add 10.77.0.9 lladdr 02:00:00:00:00:09 dev dvkp0 nud permanent");
    return made ? "10.77.0.9" : nullptr;
}
} // namespace

TEST (Ipv4Address, OnlyCanonicalDottedQuadsPass)
{
    struct Case { const char* text; bool canonical; };
    const Case cases[] = {
        { "0.0.0.0", true }, { "127.0.0.1", true }, { "255.255.255.255", true }, { "10.77.0.2", true },
        { "192.168.100.9", true },
        { "", false }, { "1.2.3", false }, { "1.2.3.4.5", false }, { "01.2.3.4", false }, { "1.2.3.04", false },
        { "0000.1.1.1", false }, { "256.1.1.1", false }, { "1.2.3.1000", false }, { " 1.2.3.4", false },
        { "1.2.3.4 ", false }, { "1.2.3.4\n", false }, { "1..2.3", false }, { "1.2.3.", false }, { ".1.2.3", false },
        { "a.b.c.d", false }, { "localhost", false }, { "1.2.3.4:80", false }, { "0x7f.0.0.1", false },
        { "+1.2.3.4", false }, { "1.2.-3.4", false }, { "127.1", false }, { "2130706433", false }, { "::1", false },
        { "1.2.3.4/24", false }, { "1.2.3.255a", false }, { "\xef\xbc\x91.2.3.4", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // fromUTF8 makes the multi-byte case arrive as one non-ASCII character rather than as
        // separate bytes.
        EXPECT_EQ (KAW::Platform::isCanonicalIpv4 (juce::String::fromUTF8 (c.text)), c.canonical);
    }

    // The first octet lands in the high byte: (10 << 24) | (77 << 16) | (0 << 8) | 2 = 0x0a4d0002.
    EXPECT_EQ (KAW::Platform::parseCanonicalIpv4 (juce::String ("10.77.0.2")), std::optional<std::uint32_t> (0x0a4d0002u));
}

TEST (UserFolders, StateFolderFollowsXdgWhenAbsolute)
{
    // Read-only check of the rule; changing the environment would race with other threads.
    const char* xdg = std::getenv ("XDG_STATE_HOME");
    const auto folder = KAW::Platform::userStateFolder();

    // An unset or relative value falls back to .local/state under the home directory.
    if (xdg != nullptr && juce::File::isAbsolutePath (xdg))
        EXPECT_EQ (folder, juce::File (xdg));
    else
        EXPECT_EQ (folder, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state"));
}

TEST (TcpSocket, ConnectsSendsAndReadsUntilThePeerCloses)
{
    ScriptedTcpPeer peer;
    peer.setBehaviour (ScriptedTcpPeer::Behaviour::replyAndClose, "pong");

    TcpSocket socket;
    ASSERT_EQ (socket.connect ("127.0.0.1", peer.port(), Deadline::afterMs (2000)), TcpSocket::Status::ok);

    const std::string request = "ping\r\n\r\n";
    ASSERT_EQ (socket.sendAll (request.data(), request.size(), Deadline::afterMs (2000)), TcpSocket::Status::ok);

    std::string reply;
    char buffer[16];
    // Reads at most 16 bytes per call, each with a fresh two-second deadline, until a non-ok
    // status; only closed counts as the peer's orderly end.
    for (;;)
    {
        const auto result = socket.receive (buffer, sizeof (buffer), Deadline::afterMs (2000));
        if (result.status != TcpSocket::Status::ok)
        {
            EXPECT_EQ (result.status, TcpSocket::Status::closed);
            break;
        }
        reply.append (buffer, (size_t) result.bytes);
    }

    EXPECT_EQ (reply, "pong");
    // Waits for the peer to record the request before requests()[0] is read.
    ASSERT_TRUE (peer.waitForRequests (1, 2000));
    EXPECT_EQ (peer.requests()[0], request);
}

TEST (TcpSocket, ConnectResults)
{
    ScriptedTcpPeer peer;

    struct Case { const char* name; juce::String ip; int port; TcpSocket::Status expected; };
    // Only the refused case reaches the network, and on a port the peer does not own. The rest
    // must be rejected before any connect, including ports 0 and 65536, which lie outside
    // 1..65535.
    const Case cases[] = {
        { "refused port", "127.0.0.1", closedPort(), TcpSocket::Status::refused },
        { "leading zero", "127.0.0.01", peer.port(), TcpSocket::Status::invalidAddress },
        { "host name", "localhost", peer.port(), TcpSocket::Status::invalidAddress },
        { "short form", "127.1", peer.port(), TcpSocket::Status::invalidAddress },
        { "port zero", "127.0.0.1", 0, TcpSocket::Status::invalidAddress },
        { "port too big", "127.0.0.1", 65536, TcpSocket::Status::invalidAddress },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TcpSocket socket;
        EXPECT_EQ (socket.connect (c.ip, c.port, Deadline::afterMs (2000)), c.expected);
    }

    EXPECT_EQ (peer.connectionCount(), 0) << "nothing may be tried for a non-canonical address";
}

TEST (TcpSocket, SilentHostTimesOutOrIsAborted)
{
    const char* host = silentHost();
    ASSERT_NE (host, nullptr);

    TcpSocket timed;
    // With a 200 ms deadline and nothing answering, the connect must report timedOut rather than
    // refused.
    EXPECT_EQ (timed.connect (host, 80, Deadline::afterMs (200)), TcpSocket::Status::timedOut);

    // Either of the two flags (the owner's shutdown, the caller's give-up) ends the wait.
    for (const int raised : { 0, 1 })
    {
        SCOPED_TRACE (raised);
        // flags[0] is passed as the owner's shutdown flag and flags[1] as the caller's give-up
        // flag; each loop pass raises one of them.
        std::atomic<bool> flags[2] { false, false };
        std::thread stopper ([&]
                             {
                                 std::this_thread::sleep_for (std::chrono::milliseconds (50));
                                 flags[raised] = true;
                             });

        TcpSocket abortable (&flags[0], &flags[1]);
        // The 60 s deadline is far beyond the stopper's 50 ms, so only the raised flag can end
        // this connect in time.
        EXPECT_EQ (abortable.connect (host, 80, Deadline::afterMs (60000)), TcpSocket::Status::aborted);
        // Joined before flags goes out of scope, since the thread writes to it.
        stopper.join();
    }
}

TEST (TcpSocket, SendingToAResetConnectionFailsWithoutSigpipe)
{
    ScriptedTcpPeer peer;
    peer.setBehaviour (ScriptedTcpPeer::Behaviour::resetAfterRequest);

    // With the default action a SIGPIPE would end this test process.
    const auto previous = std::signal (SIGPIPE, SIG_DFL);

    TcpSocket socket;
    ASSERT_EQ (socket.connect ("127.0.0.1", peer.port(), Deadline::afterMs (2000)), TcpSocket::Status::ok);

    const std::string request = "x\r\n\r\n";
    ASSERT_EQ (socket.sendAll (request.data(), request.size(), Deadline::afterMs (2000)), TcpSocket::Status::ok);

    char buffer[16];
    EXPECT_EQ (socket.receive (buffer, sizeof (buffer), Deadline::afterMs (2000)).status, TcpSocket::Status::failed);

    // Sends to the reset connection keep returning failed, and the process survives each one under
    // the default SIGPIPE action.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (socket.sendAll (request.data(), request.size(), Deadline::afterMs (2000)), TcpSocket::Status::failed);

    // Puts back the handler that was in effect before SIG_DFL was set.
    std::signal (SIGPIPE, previous);
}

// A stop drops what has not started and waits for what runs, however long it takes: longer here
// than the half second after which JUCE's own pool kills its threads.
TEST (WorkerPool, StopDropsQueuedJobsAndWaitsForRunningOnesWithoutLimit)
{
    constexpr int lingerMs = 800;
    // With one thread, the first job occupies it and the second stays queued.
    WorkerPool pool ("test pool", 1);
    std::atomic<bool> started { false }, sawStop { false }, finished { false }, queuedRan { false };

    ASSERT_TRUE (pool.add ([&]
                           {
                               started = true;
                               // The job holds its thread until stop is under way, then lingers
                               // 800 ms so that stop must wait for it.
                               while (! pool.isStopping())
                                   std::this_thread::sleep_for (std::chrono::milliseconds (1));
                               sawStop = true;
                               std::this_thread::sleep_for (std::chrono::milliseconds (lingerMs));
                               finished = true;
                           }));
    ASSERT_TRUE (pool.add ([&] { queuedRan = true; }));

    // Waits for the first job to start, so the second is surely still queued when stop is called.
    while (! started)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // stop returns only after the running job has finished, which the checks below rely on.
    pool.stop();
    EXPECT_TRUE (sawStop);
    EXPECT_TRUE (finished) << "the running job was not waited for";
    EXPECT_FALSE (queuedRan) << "a queued job ran after the stop";
    EXPECT_FALSE (pool.add ([&] { queuedRan = true; }));
    EXPECT_EQ (pool.numJobs(), 0);
}

// Threads start as jobs need them, up to the limit; the rest wait their turn.
TEST (WorkerPool, RunsAtMostItsThreadsAtOnce)
{
    constexpr int maxThreads = 3;
    constexpr int numJobs = 7;
    WorkerPool pool ("test pool", maxThreads);
    std::atomic<int> running { 0 }, mostAtOnce { 0 }, done { 0 };
    std::atomic<bool> release { false };

    for (int i = 0; i < numJobs; ++i)
        pool.add ([&]
                  {
                      const auto now = ++running;
                      // Raises mostAtOnce to now when now is larger. On failure
                      // compare_exchange_weak reloads most, so the loop ends once the stored value
                      // is at least now; with most 2 and now 3 it stores 3.
                      for (auto most = mostAtOnce.load(); now > most && ! mostAtOnce.compare_exchange_weak (most, now);)
                      {
                      }
                      // Jobs block until release, so the first three hold every thread and the
                      // other four wait in the queue.
                      while (! release)
                          std::this_thread::sleep_for (std::chrono::milliseconds (1));
                      --running;
                      ++done;
                  });

    // One 30 s deadline covers both waits, so a hung pool fails the checks instead of spinning
    // forever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (mostAtOnce < maxThreads && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    release = true;
    while (done < numJobs && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    // Exactly three: fewer by the deadline means threads were not started as needed, and more
    // means the limit was broken.
    EXPECT_EQ (mostAtOnce, maxThreads);
    EXPECT_EQ (done, numJobs);
}

// The test run's logger ends the process on JUCE's forced-kill message, and only on that.
TEST (ForcedKillLoggerDeathTest, EndsTheRunOnAThreadKilledByForce)
{
    ::testing::GTEST_FLAG (death_test_style) = "threadsafe";
    // An ordinary message must not be taken for a forced kill.
    EXPECT_FALSE (testsupport::ForcedKillLogger::isForcedKill ("an ordinary message"));
    // In the threadsafe style set above, the child re-executes the test binary to run only this
    // test. Writing the exact forced-kill text there must end that child with stderr matching
    // killed by force.
    EXPECT_DEATH (juce::Logger::writeToLog ("!! killing thread by force !!"), "killed by force");
}
