/*
 * Exercises KAW::TcpIp, an HTTP GET client that reads its port and device address from a
 * juce::ValueTree, against ScriptedTcpPeer, a local listener scripted to reply, linger, stay
 * silent, reset, flood or trickle. The fixture points the process logger at a temporary folder and
 * builds the client from a tree whose HTTP_PORT must be set before construction. Tests then check
 * status codes, lastReply, the requests the peer recorded and the log file. A parameterised suite
 * covers the ways a reply can end. Single tests cover request bytes, address checks, probing,
 * stopping from another thread, and how the client mirrors and follows its state tree.
 */
#include "link/FileLogger.h"
#include "link/StateIdentifiers.h"
#include "support/MessageLoop.h"
#include "support/NetworkGuard.h"
#include "support/ScriptedTcpPeer.h"
#include "support/TempFolder.h"

#include <kaw_tcp_ip/kaw_tcp_ip.h>

#include <gtest/gtest.h>

#include <thread>

using namespace StateIdentifiers;
using testsupport::ScriptedTcpPeer;
using Behaviour = ScriptedTcpPeer::Behaviour;

namespace
{
// Runs once per process through the static local. It creates a test address pair and a permanent
// neighbour entry for an address the tests use as a host that never answers. Returns nullptr when
// either command fails, and every caller asserts against that.
const char* silentHost()
{
    static const bool made = testsupport::addTestHostPair ("h", "10.77.1.1/24", "10.77.1.2/24")
                             && testsupport::runCommand ("ip neigh add 10.77.1.9 lladdr 02:00:00:00:01:09 dev dvkh0 nud permanent");
    return made ? "10.77.1.9" : nullptr;
}

// The exact bytes the client must send: a Host line holding only the address, with no port, then
// Connection: close, ended by a blank line.
std::string expectedRequest (const std::string& path, const std::string& host)
{
    return "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
}

// Builds an HTTP 200 head and then letters cycling a to z until the text is size bytes long.
// pageOf (10000) is the 19-byte head plus 9981 letters; a size below 19 returns the head alone.
std::string pageOf (std::size_t size)
{
    std::string page = "HTTP/1.1 200 OK\r\n\r\n";
    for (std::size_t i = 0; page.size() < size; ++i)
        page += static_cast<char> ('a' + i % 26);
    return page;
}

class TcpIpTest : public ::testing::Test
{
protected:
    // Sends the process logger to the temporary folder so logText sees only what this test wrote,
    // and keeps the old base for TearDown.
    void SetUp() override
    {
        previousLogBase = FileLogger::processLogger().getBaseFolder();
        FileLogger::processLogger().setBaseFolder (logs.folder);
        state.setProperty (DEVICE_NAME, "DROVAN", nullptr);
    }

    void TearDown() override
    {
        // The client is destroyed before the log base is restored, so anything it logs on the way
        // out still goes to the temporary folder.
        client.reset();
        FileLogger::processLogger().setBaseFolder (previousLogBase);
    }

    // HTTP_PORT is written before the client is built from the tree; replacing the pointer
    // destroys any earlier client.
    KAW::TcpIp& makeClient (int httpPort)
    {
        state.setProperty (HTTP_PORT, httpPort, nullptr);
        client = std::make_unique<KAW::TcpIp> ("DROVAN", state);
        return *client;
    }

    // Text of the first file in the device's log subfolder, or an empty string when there is no
    // such file.
    juce::String logText() const
    {
        const auto folder = logs.folder.getChildFile ("Kestrow Audio Works/DROVAN");
        const auto files = folder.findChildFiles (juce::File::findFiles, false);
        return files.isEmpty() ? juce::String() : files[0].loadFileAsString();
    }

    testsupport::TempFolder logs;
    juce::File previousLogBase;
    juce::ValueTree state { "DROVAN" };
    std::unique_ptr<KAW::TcpIp> client;
};

//==============================================================================
struct ReplyCase
{
    // name labels the instance, sent is what the peer replies with, and expected is what lastReply
    // must hold afterwards.
    const char* name;
    Behaviour behaviour;
    std::string sent;
    std::string expected;
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo (const ReplyCase& c, std::ostream* os) { *os << c.name; }

class TcpIpReplyTest : public TcpIpTest, public ::testing::WithParamInterface<ReplyCase> {};

// Every case expects status 1, including a peer that never answers or resets. Silent and resetting
// peers leave an empty reply, and a flood is cut to exactly replyCapBytes.
const ReplyCase replyCases[] = {
    { "answersInSeveralChunks", Behaviour::replyAndClose, pageOf (10000), pageOf (10000) },
    { "answersAndLingers", Behaviour::replyAndLinger, "HTTP/1.1 200 OK\r\n\r\nSNR: \"1234567890\"", "HTTP/1.1 200 OK\r\n\r\nSNR: \"1234567890\"" },
    { "neverAnswers", Behaviour::silent, {}, {} },
    { "resetsAfterTheRequest", Behaviour::resetAfterRequest, {}, {} },
    { "sendsMoreThanTheCap", Behaviour::flood, {}, std::string (KAW::TcpIp::replyCapBytes, 'x') },
};
} // namespace

TEST_P (TcpIpReplyTest, StatusAndReply)
{
    const auto& c = GetParam();
    ScriptedTcpPeer peer;
    peer.setBehaviour (c.behaviour, c.sent);

    auto& tcp = makeClient (peer.port());
    juce::String address ("127.0.0.1");

    EXPECT_EQ (tcp.httpGetStatus ("/dinfo", address), 1);
    EXPECT_EQ (tcp.lastReply().toStdString(), c.expected);

    // Waits up to 5 s for the peer to record the request, so the comparison below does not run
    // before it is there.
    ASSERT_TRUE (peer.waitForRequests (1, 5000));
    EXPECT_EQ (peer.requests()[0], expectedRequest ("/dinfo", "127.0.0.1"));
}

INSTANTIATE_TEST_SUITE_P (Unit, TcpIpReplyTest, ::testing::ValuesIn (replyCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (TcpIpTest, TricklingUnitIsCutAtTheExchangeDeadline)
{
    ScriptedTcpPeer peer;
    peer.setBehaviour (Behaviour::trickle, "abcdefghij");

    auto& tcp = makeClient (peer.port());
    juce::String address ("127.0.0.1");
    // The trickling peer keeps sending until the exchange deadline ends the call. The reply must
    // be a non-empty prefix of the repeating pattern and shorter than the cap, which shows the
    // deadline cut it and not the cap.
    const auto reply = tcp.httpGet ("/info", address).toStdString();

    // Whatever arrived before the deadline, in order.
    ASSERT_FALSE (reply.empty());
    for (std::size_t i = 0; i < reply.size(); ++i)
        ASSERT_EQ (reply[i], "abcdefghij"[i % 10]);
    EXPECT_LT (reply.size(), (size_t) KAW::TcpIp::replyCapBytes);
}

TEST_F (TcpIpTest, RequestBytesExactlyAsSpoken)
{
    ScriptedTcpPeer peer;
    peer.setBehaviour (Behaviour::replyAndClose, "HTTP/1.1 200 OK\r\n\r\nport: 7000");
    auto& tcp = makeClient (peer.port());

    // The path goes out unescaped; the Host line carries the bare address, never the port.
    const char* paths[] = { "/dinfo", "/info", "/knob?0/255/12/3", "/a b%" };
    juce::String address ("127.0.0.1");

    for (const auto* path : paths)
        EXPECT_EQ (tcp.httpGet (path, address), "HTTP/1.1 200 OK\r\n\r\nport: 7000");

    // Four calls reuse one client, and the peer must hold one request per call, in call order.
    ASSERT_TRUE (peer.waitForRequests (4, 2000));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (peer.requests()[(size_t) i], expectedRequest (paths[i], "127.0.0.1"));
}

TEST_F (TcpIpTest, FailuresGiveTheirResultsAndKeepTheLastReply)
{
    ScriptedTcpPeer peer;
    peer.setBehaviour (Behaviour::replyAndClose, "first");
    auto& tcp = makeClient (peer.port());

    juce::String good ("127.0.0.1");
    ASSERT_EQ (tcp.httpGetStatus ("/dinfo", good), 1);
    ASSERT_EQ (tcp.lastReply(), "first");

    // Building and then destroying a peer leaves a port with nothing listening, used for the
    // refused case below.
    int closedPort = 0;
    {
        ScriptedTcpPeer gone;
        closedPort = gone.port();
    }

    struct Case { const char* name; juce::String address; int status; };
    // An empty address gives -3. Any text that is not a plain dotted IPv4 address gives -6, and
    // the connection count checked below shows that no socket is opened for it.
    const Case cases[] = {
        { "empty address", "", -3 },
        { "host name", "localhost", -6 },
        { "leading zero", "127.0.0.01", -6 },
        { "trailing blank", "127.0.0.1 ", -6 },
        { "short form", "127.1", -6 },
        { "header injection", "127.0.0.1\r\nX: y", -6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto address = c.address;
        EXPECT_EQ (tcp.httpGetStatus ("/dinfo", address), c.status);
        EXPECT_EQ (tcp.httpGet ("/dinfo", address), "Error");
        // A failed call leaves the reply of the last good call in place.
        EXPECT_EQ (tcp.lastReply(), "first");
    }

    EXPECT_EQ (peer.connectionCount(), 1) << "a bad address must not reach any socket";

    // A port where nothing listens any more.
    juce::String refusedAddress ("127.0.0.1");
    state.setProperty (HTTP_PORT, closedPort, nullptr);
    // A second client built after HTTP_PORT changes uses the closed port; refusal gives -6 as
    // well, and none of these failures writes a log line.
    KAW::TcpIp toClosedPort ("DROVAN", state);
    EXPECT_EQ (toClosedPort.httpGetStatus ("/dinfo", refusedAddress), -6);
    EXPECT_EQ (toClosedPort.httpGet ("/dinfo", refusedAddress), "Error");
    EXPECT_EQ (logText(), "");
}

TEST_F (TcpIpTest, SilentHostGivesNoConnection)
{
    const char* host = silentHost();
    ASSERT_NE (host, nullptr);
    auto& tcp = makeClient (80);

    juce::String address (host);
    // The silent host makes a GET return -6 and a probe return 0.
    EXPECT_EQ (tcp.httpGetStatus ("/dinfo", address), -6);
    EXPECT_EQ (tcp.probeConnection (host), 0);
}

TEST_F (TcpIpTest, MissingPathIsLoggedWithItsLine)
{
    auto& tcp = makeClient (80);
    juce::String address ("127.0.0.1");

    // An empty path is rejected by both calls, and each writes its own log line: code, message,
    // source file and source location, joined by :::.
    EXPECT_EQ (tcp.httpGet ("", address), "Error");
    EXPECT_EQ (tcp.httpGetStatus ("", address), -3);

    juce::StringArray lines;
    lines.addTokens (logText(), "\r\n", "");
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "202:::No webpage specified:::TcpIp.cpp:::135:::");
    EXPECT_EQ (lines[1], "202:::No webpage specified:::TcpIp.cpp:::199:::");
}

TEST_F (TcpIpTest, ProbeResults)
{
    ScriptedTcpPeer peer;
    peer.setBehaviour (Behaviour::silent);
    auto& tcp = makeClient (peer.port());

    // probeConnection returns 1 when a TCP connection to HTTP_PORT opens and 0 otherwise; the
    // leading-zero form fails like any other text that is not a plain address.
    EXPECT_EQ (tcp.probeConnection ("127.0.0.1"), 1);
    EXPECT_EQ (tcp.probeConnection ("127.0.0.01"), 0);
    EXPECT_EQ (tcp.probeConnection ("not an address"), 0);

    // Empty means the current DEVICE_IP.
    EXPECT_EQ (tcp.probeConnection (""), 0);
    // DEVICE_IP is read when the probe runs, so a value set after construction is used by the next
    // call.
    state.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
    EXPECT_EQ (tcp.probeConnection (""), 1);

    // The probe sends nothing.
    ASSERT_TRUE (peer.waitForRequests (2, 2000));
    for (const auto& request : peer.requests())
        EXPECT_EQ (request, "");

    {
        // The peer is destroyed at the end of this block, so HTTP_PORT then names a port with
        // nothing listening.
        ScriptedTcpPeer gone;
        state.setProperty (HTTP_PORT, gone.port(), nullptr);
    }
    KAW::TcpIp toClosedPort ("DROVAN", state);
    EXPECT_EQ (toClosedPort.probeConnection ("127.0.0.1"), 0) << "a refused port is not reachable";
}

TEST_F (TcpIpTest, StopEndsACallInProgressAndLaterCalls)
{
    const char* host = silentHost();
    ASSERT_NE (host, nullptr);
    auto& tcp = makeClient (80);

    // Starts at 99 so that a thread which never stores a result fails the check.
    std::atomic<int> probeResult { 99 };
    std::thread caller ([&] { probeResult = tcp.probeConnection (host); });

    // The 50 ms sleep lets the probe start blocking on the silent host before requestStop, which
    // then makes the probe return 0 instead of waiting.
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    tcp.requestStop();
    caller.join();
    EXPECT_EQ (probeResult.load(), 0);

    ScriptedTcpPeer peer;
    state.setProperty (HTTP_PORT, peer.port(), nullptr);
    juce::String address ("127.0.0.1");
    // After a stop, later calls also fail with -6 and never connect, even to a live peer on the
    // new HTTP_PORT.
    EXPECT_EQ (tcp.httpGetStatus ("/dinfo", address), -6);
    EXPECT_EQ (peer.connectionCount(), 0);
}

TEST_F (TcpIpTest, StateFollowsTheBoundUnit)
{
    auto& tcp = makeClient (80);
    juce::ValueTree list (DEVICE_IP_LIST);
    juce::ValueTree unit (DEVICE_IP);
    list.appendChild (unit, nullptr);
    state.appendChild (list, nullptr);

    // Setting DEVICE_IP on the root copies it into SLAVE_CONNECTED_IP; the same property on a
    // child tree is not followed.
    state.setProperty (DEVICE_IP, "10.77.0.2", nullptr);
    EXPECT_EQ (state[SLAVE_CONNECTED_IP].toString(), "10.77.0.2");

    state.setProperty (SLAVE_CONNECTED_IP, "x", nullptr);
    unit.setProperty (DEVICE_IP, "10.77.0.3", nullptr);
    EXPECT_EQ (state[SLAVE_CONNECTED_IP].toString(), "10.77.0.2") << "follows the root's address";

    // Setting TCP_QUIT makes the client set TCP_EXIT.
    state.setProperty (TCP_QUIT, true, nullptr);
    EXPECT_TRUE ((bool) state[TCP_EXIT]);

    // From another thread the write is posted to the message thread.
    std::thread worker ([&] { tcp.setIp ("10.77.0.4"); });
    worker.join();
    // Nothing has changed yet when the worker joins. Pumping the message loop for up to 2 s then
    // applies the posted write.
    EXPECT_EQ (state[SLAVE_CONNECTED_IP].toString(), "10.77.0.2");
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return state[SLAVE_CONNECTED_IP].toString() == "10.77.0.4"; }, 2000));
}

TEST_F (TcpIpTest, RedirectedTreeIsFollowed)
{
    ScriptedTcpPeer peer;
    auto& tcp = makeClient (peer.port());
    state.setProperty (DEVICE_IP, "127.0.0.9", nullptr);

    juce::ValueTree other ("DROVAN");
    other.setProperty (DEVICE_IP, "127.0.0.1", nullptr);
    // Assigning to state redirects the tree the client listens to. From then on the client probes
    // the address held in the new tree and mirrors that tree's DEVICE_IP changes.
    state = other;

    EXPECT_EQ (tcp.probeConnection (""), 1);
    state.setProperty (DEVICE_IP, "10.77.0.5", nullptr);
    EXPECT_EQ (state[SLAVE_CONNECTED_IP].toString(), "10.77.0.5");
}
