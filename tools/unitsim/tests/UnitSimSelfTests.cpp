// Self-tests of the simulated unit: real sockets inside a network namespace of the test's own.

#include "unitsim/KnobPath.h"
#include "unitsim/NetUtil.h"
#include "unitsim/Simulator.h"
#include "unitsim/StreamText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;
using unitsim::HttpDelivery;
using unitsim::LogEntry;
using unitsim::StreamForm;

namespace
{
// Separate loopback addresses give each unit its own source address, so tests can tell units apart
// by sender.
const std::string unitA = "127.0.0.2";
const std::string unitB = "127.0.0.3";
// The test clients bind here, so units see a known peer and stream back to it.
const std::string client = "127.0.0.1";

// ---- small clients, written the way the plug-in talks to a unit --------------------------------

struct Exchange
{
    // answered: connected, possibly with no data. refused: ECONNREFUSED on connect. reset:
    // ECONNRESET while reading. failed: any other error before the connection was made.
    enum class Outcome
    {
        answered,
        refused,
        reset,
        failed
    };
    Outcome outcome = Outcome::failed;
    std::string reply;
};

// Connects from client to address:port, sends one GET with Connection: close, and gathers bytes
// until the peer closes, an error occurs, or silenceMs pass without data. An empty path only
// connects. The reply keeps the status line and headers.
Exchange httpExchange (const std::string& address, int port, const std::string& path, int silenceMs = 2000)
{
    Exchange result;
    unitsim::Socket socket (::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto from = unitsim::net::makeSocketAddress (*unitsim::net::parseIPv4 (client), 0);
    const auto to = unitsim::net::makeSocketAddress (*unitsim::net::parseIPv4 (address), port);
    ::bind (socket.fd(), reinterpret_cast<const sockaddr*> (&from), sizeof (from));

    // A blocking connect; its result shows whether anything listens on that port.
    if (::connect (socket.fd(), reinterpret_cast<const sockaddr*> (&to), sizeof (to)) != 0)
    {
        result.outcome = errno == ECONNREFUSED ? Exchange::Outcome::refused : Exchange::Outcome::failed;
        return result;
    }

    // A reachability probe: connect, then close at once.
    if (path.empty())
    {
        result.outcome = Exchange::Outcome::answered;
        return result;
    }

    {
        const auto request = "GET " + path + " HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n";
        ::send (socket.fd(), request.data(), request.size(), MSG_NOSIGNAL);
    }

    // Set before reading, so a connection that sends nothing within silenceMs still counts as
    // answered with an empty reply, which is how the silence fault shows up.
    result.outcome = Exchange::Outcome::answered;
    char buffer[4096];
    while (unitsim::net::waitFor (socket.fd(), POLLIN, silenceMs) == unitsim::net::WaitResult::ready)
    {
        const auto got = ::recv (socket.fd(), buffer, sizeof (buffer), 0);
        // A reset after some data keeps the bytes that arrived and marks the outcome as reset.
        if (got < 0 && errno == ECONNRESET)
            result.outcome = Exchange::Outcome::reset;
        if (got <= 0)
            break;
        result.reply.append (buffer, static_cast<std::size_t> (got));
    }
    return result;
}

// One received UDP datagram, with the sender's address as dotted text.
struct Datagram
{
    std::string sender;
    std::string text;
};

// A UDP socket bound to address:port, used to receive stream, announcement and discovery datagrams
// and to send probes. Failing to open counts as a test failure, but the object is still built.
class UdpInbox
{
public:
    UdpInbox (const std::string& address, int port, bool broadcast = false)
    {
        std::string error;
        socket = unitsim::Socket::openUdp (*unitsim::net::parseIPv4 (address), port, broadcast, error);
        EXPECT_TRUE (socket.isValid()) << error;
    }

    // Waits up to timeout for one datagram. The 70000-byte buffer is larger than any UDP payload,
    // so oversized stream datagrams arrive whole. Returns nullopt on timeout; a failed recvfrom
    // just waits again until the deadline.
    std::optional<Datagram> next (std::chrono::milliseconds timeout)
    {
        const auto deadline = unitsim::net::Clock::now() + timeout;
        while (unitsim::net::waitFor (socket.fd(), POLLIN, unitsim::net::millisecondsUntil (deadline, 100000))
               == unitsim::net::WaitResult::ready)
        {
            std::string buffer (70000, '\0');
            sockaddr_in sender {};
            socklen_t size = sizeof (sender);
            const auto got = ::recvfrom (socket.fd(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*> (&sender), &size);
            if (got >= 0)
                return Datagram { unitsim::net::toText (ntohl (sender.sin_addr.s_addr)), buffer.substr (0, static_cast<std::size_t> (got)) };
        }
        return std::nullopt;
    }

    // Skips datagrams until one matches or the deadline passes; each call to next gets only the
    // time still left.
    std::optional<Datagram> nextMatching (const std::function<bool (const Datagram&)>& matches, std::chrono::milliseconds timeout)
    {
        const auto deadline = unitsim::net::Clock::now() + timeout;
        while (unitsim::net::Clock::now() < deadline)
            if (auto datagram = next (std::chrono::milliseconds (unitsim::net::millisecondsUntil (deadline, 100000))))
                if (matches (*datagram))
                    return datagram;
        return std::nullopt;
    }

    bool send (const std::string& bytes, const std::string& address, int port)
    {
        const auto to = unitsim::net::makeSocketAddress (*unitsim::net::parseIPv4 (address), port);
        return ::sendto (socket.fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*> (&to), sizeof (to)) >= 0;
    }

private:
    unitsim::Socket socket;
};

// Sends one discovery probe from a broadcast-capable socket and collects the replies. It waits
// firstWait for the first reply, then 300 ms for each later one, so the list closes after 300 ms
// of quiet.
std::vector<Datagram> probeUnits (const std::string& target, std::chrono::milliseconds firstWait = 3s)
{
    UdpInbox prober ("0.0.0.0", 4028, true);
    EXPECT_TRUE (prober.send (unitsim::protocol::discoveryProbe, target, unitsim::protocol::discoveryPort));
    std::vector<Datagram> replies;
    // reply is declared in the loop condition, so the first empty result ends the loop.
    for (auto wait = firstWait; auto reply = prober.next (wait); wait = 300ms)
        replies.push_back (*reply);
    return replies;
}

// Only address, serial and stream port are set; every other field keeps its UnitConfig default.
// The tests reach such units on HTTP port 80.
unitsim::UnitConfig unitAt (const std::string& address, const std::string& serial, int streamPort = 50001)
{
    unitsim::UnitConfig config;
    config.address = address;
    config.serial = serial;
    config.streamPort = streamPort;
    return config;
}

// The plug-in's reading of a "/info" page: 5 characters from 7 after the first "port".
long streamPortFrom (const std::string& page)
{
    // A "port" at the very start also counts as not found. atol reads the leading digits of the
    // 5-character window and gives 0 when there are none; a window of "50555" gives 50555.
    const auto p = page.find ("port");
    if (p == std::string::npos || p == 0)
        return -1;
    return std::atol (page.substr (p + 7, 5).c_str());
}

// Looks for word with no letter or digit directly before or after it, and keeps searching past
// hits inside longer words. In "DROVANX DROVAN" the first hit fails and the second passes.
bool hasWholeWord (const std::string& text, const std::string& word)
{
    for (auto at = text.find (word); at != std::string::npos; at = text.find (word, at + 1))
    {
        const auto isWordChar = [] (char c) { return std::isalnum (static_cast<unsigned char> (c)) != 0; };
        const bool startOk = at == 0 || ! isWordChar (text[at - 1]);
        const bool endOk = at + word.size() >= text.size() || ! isWordChar (text[at + word.size()]);
        if (startOk && endOk)
            return true;
    }
    return false;
}

// The plug-in's division of a stream text at the first "]],".
std::pair<std::string, std::string> divide (const std::string& text)
{
    // The knob part keeps "]]" and gets a closing brace. The comp part starts 4 characters after
    // the mark, skipping "]]," and one blank, and gets an opening brace: `]], "comp":[1,2]}` gives
    // `{"comp":[1,2]}`. std::min keeps substr in range, and a missing mark gives two empty
    // strings.
    const auto b = text.find ("]],");
    if (b == std::string::npos)
        return {};
    return { text.substr (0, b + 2) + "}", "{" + text.substr (std::min (b + 4, text.size())) };
}

// Exactly 23 entries (22 repeated plus the last). Each holds a knob value, three zeros and a 0/1
// flag, with no blanks between them.
const std::regex knobPartShape (R"(\{"knobs":\[(\[-?\d+,0,0,0,[01]\],){22}\[-?\d+,0,0,0,[01]\]\]\})");
// Two integer meter values in a one-key object.
const std::regex compPartShape (R"(\{"comp":\[(-?\d+),(-?\d+)\]\})");

// Each test gets a fresh Simulator, and its units go away with the fixture.
class UnitSim : public ::testing::Test
{
protected:
    unitsim::Simulator sim;
};

// ---- HTTP pages ------------------------------------------------------------------------------

TEST_F (UnitSim, PagesMeetWhatTheReadersLookFor)
{
    // Non-default HTTP and stream ports check that both are taken from the config.
    auto config = unitAt (unitA, "DV00000042", 50555);
    config.httpPort = 8080;
    sim.addUnit (config);

    const auto dinfo = httpExchange (unitA, 8080, "/dinfo").reply;
    EXPECT_GE (dinfo.size(), 200u);
    EXPECT_EQ (dinfo.rfind ("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_NE (dinfo.find ("SNR: \"DV00000042\""), std::string::npos);
    EXPECT_TRUE (hasWholeWord (dinfo, "DROVAN"));
    // Any "404" anywhere in the page fails this check.
    EXPECT_EQ (dinfo.find ("404"), std::string::npos);

    const auto info = httpExchange (unitA, 8080, "/info").reply;
    EXPECT_EQ (streamPortFrom (info), 50555) << info;
    EXPECT_EQ (info.find ("HTTP/1.1 500"), std::string::npos);

    const auto home = httpExchange (unitA, 8080, "/").reply;
    EXPECT_NE (home.find ("<html>"), std::string::npos);
    EXPECT_NE (home.find ("DV00000042"), std::string::npos);
    EXPECT_NE (home.find (unitA), std::string::npos);

    const auto missing = httpExchange (unitA, 8080, "/nothing").reply;
    EXPECT_EQ (missing.rfind ("HTTP/1.1 404", 0), 0u);

    // Waits up to 2 s for the entry, so the check does not depend on when the log records it.
    const auto request = sim.log().waitFor (unitsim::RequestLog::requestFor (unitA, "/info"), 2s);
    ASSERT_TRUE (request.has_value());
    // The logged raw text must equal exactly what httpExchange sent.
    EXPECT_EQ (request->raw, "GET /info HTTP/1.1\r\nHost: 127.0.0.2\r\nConnection: close\r\n\r\n");
    // The peer text is "address:port"; only the address is checked, because the client's port is
    // picked by the system.
    EXPECT_EQ (request->peer.rfind (client + ":", 0), 0u);
}

TEST_F (UnitSim, ConnectionWithoutRequestIsLoggedAsReachabilityProbe)
{
    sim.addUnit (unitAt (unitA, "DV00000001"));
    // An empty path connects and closes without sending a request.
    EXPECT_EQ (httpExchange (unitA, 80, "").outcome, Exchange::Outcome::answered);
    EXPECT_TRUE (sim.log().waitFor (unitsim::RequestLog::ofKind (LogEntry::Kind::tcpConnect, unitA), 5s));
}

TEST (KnobPath, TakesPlainPairsAndRejectsTheRest)
{
    struct Case
    {
        std::string path;
        std::vector<std::pair<int, int>> taken;
        std::vector<std::string> rejected;
    };
    // As these cases expect, knob 23, value 256 and a negative knob reject their whole pair. A
    // lone "7" has no value, and a trailing slash leaves one empty rejected piece.
    const Case cases[] = {
        { "/knob?0/255/12/3", { { 0, 255 }, { 12, 3 } }, {} },
        { "/knob?22/1", { { 22, 1 } }, {} },
        { "/knob?", {}, {} },
        { "/knob?23/1/4/256/-1/3", {}, { "23/1", "4/256", "-1/3" } },
        { "/knob?3/0.5/x/1/7", {}, { "3/0.5", "x/1", "7" } },
        { "/knob?1/2/", { { 1, 2 } }, { "" } },
    };

    for (const auto& c : cases)
    {
        const auto parsed = unitsim::parseKnobPath (c.path);
        std::vector<std::pair<int, int>> taken;
        for (const auto& setting : parsed.settings)
            taken.emplace_back (setting.knob, setting.value);
        EXPECT_EQ (taken, c.taken) << c.path;
        EXPECT_EQ (parsed.rejected, c.rejected) << c.path;
    }
}

// ---- stream ----------------------------------------------------------------------------------

TEST_F (UnitSim, KnobRequestShowsUpInTheStreamToTheRequester)
{
    // Bound on the stream port that unitAt uses by default, before any request, so the stream the
    // knob request starts has a receiver.
    UdpInbox inbox (client, 50001);
    auto& unit = sim.addUnit (unitAt (unitA, "DV00000001"));
    // The override on knob 3 must show up as the last element of its entry.
    unit.setOverride (3, true);

    // The pair 99/1 is rejected and the other two apply, as the log counts below check.
    const auto reply = httpExchange (unitA, 80, "/knob?0/255/12/3/99/1").reply;
    EXPECT_NE (reply.find ("\r\n\r\nOK"), std::string::npos);
    EXPECT_EQ (unit.knob (0), 255);
    EXPECT_EQ (unit.knob (12), 3);
    EXPECT_EQ (sim.log().count (unitsim::RequestLog::ofKind (LogEntry::Kind::knobChange, unitA)), 2u);
    EXPECT_EQ (sim.log().count (unitsim::RequestLog::ofKind (LogEntry::Kind::badKnobPair, unitA)), 1u);

    // Earlier datagrams may still show the old value, so the test waits for the first one whose
    // first entry carries 255.
    const auto datagram = inbox.nextMatching ([] (const Datagram& d)
                                              { return d.text.rfind ("{\"knobs\":[[255,0,0,0,0],", 0) == 0; },
                                              5s);
    ASSERT_TRUE (datagram.has_value());
    EXPECT_EQ (datagram->sender, unitA);
    // Knob 3's value is still 0, so its entry reads [0,0,0,0,1].
    EXPECT_NE (datagram->text.find (",[0,0,0,0,1],"), std::string::npos) << "knob 3 carries its override flag";
    EXPECT_NE (datagram->text.find (",[3,0,0,0,0],"), std::string::npos);
}

TEST_F (UnitSim, StreamDividesIntoKnobPartAndCompPart)
{
    UdpInbox inbox (client, 50001);
    auto& unit = sim.addUnit (unitAt (unitA, "DV00000001"));
    unit.setStreamTarget (client);
    // Meters set as first -1200 and second -8000; the stream lists them as [-8000,-1200], as both
    // the match and the comp part check show.
    unit.setMeters (-1200, -8000);

    const auto datagram = inbox.nextMatching ([] (const Datagram& d) { return d.text.find ("[-8000,-1200]") != std::string::npos; }, 5s);
    ASSERT_TRUE (datagram.has_value());

    const auto mark = datagram->text.find ("]],");
    ASSERT_NE (mark, std::string::npos);
    // The mark is followed by one blank before "comp", which divide depends on.
    EXPECT_EQ (datagram->text.substr (mark, 10), "]], \"comp\"");

    const auto [knobPart, compPart] = divide (datagram->text);
    EXPECT_TRUE (std::regex_match (knobPart, knobPartShape)) << knobPart;
    EXPECT_EQ (compPart, "{\"comp\":[-8000,-1200]}");
}

TEST (StreamText, MetersMoveWithinTheirRange)
{
    std::set<std::pair<int, int>> seen;
    for (std::uint64_t tick = 0; tick < 200; ++tick)
    {
        // 200 ticks must stay within the floor and ceiling and give more than 40 distinct pairs,
        // so the pattern really moves.
        const auto [first, second] = unitsim::meterPattern (tick);
        EXPECT_GE (std::min (first, second), unitsim::protocol::meterFloor);
        EXPECT_LE (std::max (first, second), unitsim::protocol::meterCeiling);
        seen.insert ({ first, second });
    }
    EXPECT_GT (seen.size(), 40u);
}

TEST (StreamText, FaultyFormsBreakWhatTheyShould)
{
    unitsim::StreamFrame frame;
    // Default values put 0 in every entry, which the boolean prefix check below depends on.
    frame.values = unitsim::defaultKnobValues();
    frame.firstMeter = -100;
    frame.secondMeter = -200;

    const auto normal = unitsim::composeStreamText (frame, StreamForm::normal);
    EXPECT_TRUE (std::regex_match (divide (normal).first, knobPartShape));
    EXPECT_TRUE (std::regex_match (divide (normal).second, compPartShape));

    // With boolean flags, override 0 prints as true and the others as false.
    frame.flagsAsBooleans = true;
    frame.overrides[0] = true;
    EXPECT_EQ (unitsim::composeStreamText (frame, StreamForm::normal).rfind ("{\"knobs\":[[0,0,0,0,true],[0,0,0,0,false],", 0), 0u);

    struct Case
    {
        StreamForm form;
        std::function<bool (const std::string&)> holds;
        const char* what;
    };
    // One predicate per faulty form; each must hold for that form's text, and what names the
    // property for the failure message.
    const Case cases[] = {
        { StreamForm::oversized, [] (const std::string& t) { return t.size() > 65000 && t.size() < 65507 && t.back() == '}'; }, "over 65,000 bytes" },
        { StreamForm::truncated, [] (const std::string& t) { return t.find ("]], \"comp\":[") != std::string::npos && t.back() != '}'; }, "cut inside comp" },
        { StreamForm::notJson, [] (const std::string& t) { return t.find ("]],") == std::string::npos && t.find ('{') == std::string::npos; }, "no JSON" },
        { StreamForm::nulBytes, [] (const std::string& t) { return t.find ('\0') < t.find ("]],"); }, "NUL before the mark" },
        { StreamForm::wrongTypes, [] (const std::string& t) { return t.find ("[\"high\",0,0,0,\"no\"]") != std::string::npos && t.find ("\"comp\":\"loud\"") != std::string::npos; }, "texts for numbers" },
        { StreamForm::shortEntries, [] (const std::string& t) { return t.rfind ("{\"knobs\":[[0,0,0],", 0) == 0; }, "three elements" },
        { StreamForm::emptyEntries, [] (const std::string& t) { return t.rfind ("{\"knobs\":[[],[],", 0) == 0 && t.find ("[]], \"comp\"") != std::string::npos; }, "empty entries" },
        { StreamForm::noBlank, [] (const std::string& t) { return t.find ("]],\"comp\"") != std::string::npos; }, "no blank" },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (c.holds (unitsim::composeStreamText (frame, c.form))) << c.what;
}

TEST_F (UnitSim, StreamStopsResumesAndCanComeFromAWrongSender)
{
    UdpInbox inbox (client, 50001);
    auto& unit = sim.addUnit (unitAt (unitA, "DV00000001"));
    unit.setStreamTarget (client);
    // The first datagram shows the stream runs before it is switched off.
    ASSERT_TRUE (inbox.next (5s).has_value());

    unit.setStreaming (false);
    // Datagrams still arriving within 50 ms of each other are drained; 500 ms of quiet afterwards
    // shows the stream stopped.
    while (inbox.next (50ms)) {} // what left before the switch
    EXPECT_FALSE (inbox.next (500ms).has_value());

    auto faults = unit.faults();
    faults.wrongSender = "127.0.0.9";
    faults.stream = StreamForm::oversized;
    // Faults set while stopped apply on restart; the oversized datagram shows both the sender
    // address and the form took effect.
    unit.setFaults (faults);
    unit.setStreaming (true);

    const auto datagram = inbox.next (5s);
    ASSERT_TRUE (datagram.has_value());
    EXPECT_EQ (datagram->sender, "127.0.0.9");
    EXPECT_GT (datagram->text.size(), 65000u);
}

TEST_F (UnitSim, AUnitThatStreamsOnceAskedForItsPortStopsWhenRefusedUntilAskedAgain)
{
    auto config = unitAt (unitA, "DV00000001", 50013);
    // A 20 ms interval makes the refusal cycle below quick.
    config.streamIntervalMs = 20;
    config.streamsOnceAskedForPort = true;
    auto& unit = sim.addUnit (config);

    // optional lets the test close the port (reset) and reopen it (emplace) on the same address.
    std::optional<UdpInbox> inbox;
    inbox.emplace (client, 50013);
    // /dinfo must not start the stream; only /info does.
    httpExchange (unitA, 80, "/dinfo");
    EXPECT_FALSE (inbox->next (300ms).has_value()) << "not asked for its port yet";

    httpExchange (unitA, 80, "/info");
    const auto first = inbox->next (5s);
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->sender, unitA);

    // The port closes: the refused datagram stops the stream, which an open port no longer brings back.
    // Datagrams may still leave until the refusal comes back; once it has, none do.
    inbox.reset();
    // After 300 ms the refusal has come back; from then on the sent count must not move for
    // another 300 ms.
    std::this_thread::sleep_for (300ms);
    const auto sent = unit.datagramsSent();
    std::this_thread::sleep_for (300ms);
    EXPECT_EQ (unit.datagramsSent(), sent);
    inbox.emplace (client, 50013);
    // Reopening the port on its own does not restart the stream.
    EXPECT_FALSE (inbox->next (300ms).has_value());

    httpExchange (unitA, 80, "/info");
    EXPECT_TRUE (inbox->next (5s).has_value()) << "asked again, it streams again";
}

TEST_F (UnitSim, AnnouncementsLeaveFromTheUnitsAddress)
{
    // Announcements go to protocol::announcePort on the target address.
    UdpInbox inbox (client, unitsim::protocol::announcePort);
    auto config = unitAt (unitA, "DV00000001", 50999);
    config.announceTarget = client;
    config.announceIntervalMs = 100;
    sim.addUnit (config);

    const auto datagram = inbox.next (5s);
    ASSERT_TRUE (datagram.has_value());
    EXPECT_EQ (datagram->sender, unitA);
}

// ---- discovery -------------------------------------------------------------------------------

TEST_F (UnitSim, UnicastProbeIsAnsweredByThatUnitOnly)
{
    sim.addUnit (unitAt (unitA, "DV00000001"));
    auto& other = sim.addUnit (unitAt (unitB, "DV00000002"));

    // The probe is sent to unitA's address only; unitB must not answer.
    const auto replies = probeUnits (unitA);
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_EQ (replies[0].sender, unitA);
    const auto& text = replies[0].text;
    EXPECT_LE (text.size(), unitsim::protocol::discoveryReplyLimit);
    EXPECT_TRUE (hasWholeWord (text, "DROVAN"));
    // The reply must hold the serial 3 characters after its first colon.
    EXPECT_EQ (text.substr (text.find (':') + 3, 10), "DV00000001");

    auto faults = other.faults();
    faults.oversizedDiscoveryReply = true;
    other.setFaults (faults);
    // The oversized reply still arrives as one datagram, over the limit.
    const auto big = probeUnits (unitB);
    ASSERT_EQ (big.size(), 1u);
    EXPECT_GT (big[0].text.size(), unitsim::protocol::discoveryReplyLimit);

    faults = {};
    faults.discoveryReplyText = "hello";
    other.setFaults (faults);
    const auto custom = probeUnits (unitB);
    ASSERT_EQ (custom.size(), 1u);
    EXPECT_EQ (custom[0].text, "hello");

    faults = {};
    faults.discoverySilent = true;
    other.setFaults (faults);
    // A silent unit sends nothing within 1 s, yet the probe is still logged.
    EXPECT_TRUE (probeUnits (unitB, 1s).empty());
    EXPECT_TRUE (sim.log().waitFor (unitsim::RequestLog::ofKind (LogEntry::Kind::discoveryProbe), 1s));
}

// Test hosts on two veth subnets, inside this test's own network namespace.
bool makeTestHosts()
{
    // Runs only when dvk0 is missing, so a second call changes nothing. Each veth end gets a /24
    // with its broadcast address plus a second address for a unit. Needs the ip tool and the
    // namespace privileges that main obtained.
    return std::system ("ip link show dvk0 >/dev/null 2>&1 || ("
                        "ip link add dvk0 type veth peer name dvk1 && "
                        "ip addr add 10.77.0.1/24 brd + dev dvk0 && ip addr add 10.77.0.2/24 dev dvk0 && "
                        "ip addr add 10.77.1.1/24 brd + dev dvk1 && ip addr add 10.77.1.2/24 dev dvk1 && "
                        "ip link set dvk0 up && ip link set dvk1 up)")
           == 0;
}

TEST_F (UnitSim, DirectedBroadcastIsAnsweredByTheUnitsOfThatSubnet)
{
    if (! makeTestHosts())
        GTEST_SKIP() << "cannot make veth test hosts";

    sim.addUnit (unitAt ("10.77.0.2", "DV00000010"));
    sim.addUnit (unitAt ("10.77.1.2", "DV00000011"));
    // unitA on loopback must answer neither subnet broadcast.
    sim.addUnit (unitAt (unitA, "DV00000001"));

    // Each directed broadcast is paired with the only unit address that should reply to it.
    const std::pair<std::string, std::string> cases[] = { { "10.77.0.255", "10.77.0.2" }, { "10.77.1.255", "10.77.1.2" } };
    for (const auto& [broadcast, expected] : cases)
    {
        const auto replies = probeUnits (broadcast);
        ASSERT_FALSE (replies.empty()) << broadcast;
        for (const auto& reply : replies) // a veth pair may deliver the broadcast twice
            EXPECT_EQ (reply.sender, expected) << broadcast;
    }
}

// ---- HTTP faults -----------------------------------------------------------------------------

TEST_F (UnitSim, HttpDeliveryFaults)
{
    auto& unit = sim.addUnit (unitAt (unitA, "DV00000001"));
    // The normal page is recorded first, as the reference for trickle, endless and the final
    // normal delivery.
    const auto normalPage = httpExchange (unitA, 80, "/dinfo").reply;

    const auto withDelivery = [&] (HttpDelivery delivery)
    {
        unitsim::Faults faults;
        faults.http = delivery;
        // A 1 ms trickle keeps the test fast; the 20000-byte endless cap bounds how much the
        // client has to read.
        faults.trickleIntervalMs = 1;
        faults.endlessCapBytes = 20000;
        EXPECT_TRUE (unit.setFaults (faults));
    };

    withDelivery (HttpDelivery::refuse);
    EXPECT_EQ (httpExchange (unitA, 80, "/dinfo").outcome, Exchange::Outcome::refused);

    withDelivery (HttpDelivery::reset);
    EXPECT_EQ (httpExchange (unitA, 80, "/dinfo").outcome, Exchange::Outcome::reset);

    withDelivery (HttpDelivery::silence);
    // A 300 ms silence window makes the client give up quickly; it connected but received nothing.
    const auto silent = httpExchange (unitA, 80, "/dinfo", 300);
    EXPECT_EQ (silent.outcome, Exchange::Outcome::answered);
    EXPECT_TRUE (silent.reply.empty());

    withDelivery (HttpDelivery::trickle);
    // The trickled bytes must add up to the same page.
    EXPECT_EQ (httpExchange (unitA, 80, "/dinfo").reply, normalPage);

    withDelivery (HttpDelivery::endless);
    const auto endless = httpExchange (unitA, 80, "/dinfo").reply;
    EXPECT_GE (endless.size(), 20000u);
    // Endless delivery begins with the normal page and runs to at least the cap.
    EXPECT_EQ (endless.rfind (normalPage, 0), 0u);

    // Setting normal delivery brings the unit back to ordinary pages.
    withDelivery (HttpDelivery::normal);
    EXPECT_EQ (httpExchange (unitA, 80, "/dinfo").reply, normalPage);
}

TEST_F (UnitSim, PageFaults)
{
    auto& unit = sim.addUnit (unitAt (unitA, "DV00000001"));
    unitsim::Faults faults;
    // The test expects the key "/knob" to catch "/knob?0/9", so the query is not part of the key.
    faults.statusPages = { { "/info", 500 }, { "/knob", 404 } };
    faults.shortDinfo = true;
    unit.setFaults (faults);

    EXPECT_EQ (httpExchange (unitA, 80, "/info").reply.rfind ("HTTP/1.1 500", 0), 0u);
    EXPECT_NE (httpExchange (unitA, 80, "/knob?0/9").reply.find ("Error 404"), std::string::npos);
    EXPECT_EQ (unit.knob (0), 0) << "a failing unit takes no knob values";

    const auto shortPage = httpExchange (unitA, 80, "/dinfo").reply;
    EXPECT_LT (shortPage.size(), 200u);
    EXPECT_NE (shortPage.find ("SNR: \"DV00000001\""), std::string::npos);

    faults = {};
    faults.paddedDinfo = true;
    unit.setFaults (faults);
    const auto padded = httpExchange (unitA, 80, "/dinfo").reply;
    EXPECT_NE (padded.find ("Content-Length: 1404\r\n"), std::string::npos);
    // Body size is the total minus the header length minus the 4 bytes of "\r\n\r\n"; it must
    // match the declared 1404.
    EXPECT_EQ (padded.size() - padded.find ("\r\n\r\n") - 4, 1404u);
}

TEST_F (UnitSim, KnobRequestFaultsCatchTheNextKnobRequestsOnly)
{
    auto& unit = sim.addUnit (unitAt (unitA, "DV00000001"));

    struct Row
    {
        unitsim::KnobRequestFault fault;
        Exchange::Outcome outcome;
        const char* replyStart;
    };
    const Row rows[] = {
        { unitsim::KnobRequestFault::drop, Exchange::Outcome::answered, "" },
        { unitsim::KnobRequestFault::status, Exchange::Outcome::answered, "HTTP/1.1 500" },
        { unitsim::KnobRequestFault::reset, Exchange::Outcome::reset, "" },
    };

    // value grows with each row, so each caught request asks for a new value, and knob 0 must
    // still hold the one before.
    int value = 0;
    for (const auto& row : rows)
    {
        unitsim::Faults faults;
        faults.knobRequests = row.fault;
        faults.knobFaultsLeft = 1;
        ASSERT_TRUE (unit.setFaults (faults));

        // With knobFaultsLeft at 1, only this request is caught; 300 ms bounds the wait when no
        // answer comes.
        const auto caught = httpExchange (unitA, 80, "/knob?0/" + std::to_string (++value), 300);
        EXPECT_EQ (caught.outcome, row.outcome);
        EXPECT_EQ (caught.reply.rfind (row.replyStart, 0), 0u) << caught.reply;
        EXPECT_EQ (unit.knob (0), value - 1) << "the unit acts on no caught request";

        // Pages other than /knob were never caught.
        EXPECT_NE (httpExchange (unitA, 80, "/dinfo").reply.find ("SNR:"), std::string::npos) << "other pages answer";
        // The next knob request gets through, because the one-request count is used up.
        EXPECT_NE (httpExchange (unitA, 80, "/knob?0/" + std::to_string (value)).reply.find ("\r\n\r\nOK"), std::string::npos);
        EXPECT_EQ (unit.knob (0), value);
    }
}

TEST_F (UnitSim, ASlowKnobAnswerComesLateWithTheValuesTaken)
{
    auto& unit = sim.addUnit (unitAt (unitA, "DV00000001"));

    unitsim::Faults faults;
    faults.knobRequests = unitsim::KnobRequestFault::slow;
    faults.knobSlowAnswerMs = 400;
    faults.knobFaultsLeft = 1;
    ASSERT_TRUE (unit.setFaults (faults));

    const auto start = std::chrono::steady_clock::now();
    // The 5000 ms silence window is longer than the 400 ms delay, so the late answer is still
    // read.
    const auto slow = httpExchange (unitA, 80, "/knob?0/7", 5000);
    EXPECT_GE (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (faults.knobSlowAnswerMs));
    EXPECT_EQ (slow.outcome, Exchange::Outcome::answered);
    EXPECT_EQ (slow.reply.rfind ("HTTP/1.1 200", 0), 0u) << slow.reply;
    EXPECT_EQ (unit.knob (0), 7);

    EXPECT_NE (httpExchange (unitA, 80, "/knob?0/8").reply.find ("\r\n\r\nOK"), std::string::npos) << "the next one is on time";
    EXPECT_EQ (unit.knob (0), 8);
}

TEST_F (UnitSim, LaggingUnitStreamsOlderKnobs)
{
    UdpInbox inbox (client, 50001);
    auto config = unitAt (unitA, "DV00000001");
    config.streamTarget = client;
    config.faults.streamLagPeriods = 2;
    auto& unit = sim.addUnit (config);

    // Stream ticks are the lag's clock: after the change, two more datagrams still show the old value.
    ASSERT_TRUE (inbox.nextMatching ([] (const Datagram&) { return true; }, 5s).has_value());
    // Stopping and restarting around the change resets the lag, so every datagram after the
    // restart already shows 77.
    unit.setStreaming (false);
    unit.setKnob (0, 77);
    unit.setStreaming (true);

    std::vector<std::string> firstValues;
    while (firstValues.size() < 4)
    {
        const auto datagram = inbox.next (5s);
        ASSERT_TRUE (datagram.has_value());
        // "{\"knobs\":[[" is 11 characters, so characters 11 and 12 are the first knob's value;
        // two digits are enough for 77 and 12.
        firstValues.push_back (datagram->text.substr (11, 2));
    }
    EXPECT_EQ (firstValues, (std::vector<std::string> { "77", "77", "77", "77" })) << "a restart starts from now";

    unit.setKnob (0, 12);
    std::vector<std::string> afterChange;
    // Reads datagrams until 12 appears, at most 4 of them; needing at least 3 means two stale
    // datagrams came first.
    while (afterChange.empty() || afterChange.back() != "12")
    {
        const auto datagram = inbox.next (5s);
        ASSERT_TRUE (datagram.has_value());
        afterChange.push_back (datagram->text.substr (11, 2));
        ASSERT_LE (afterChange.size(), 4u);
    }
    EXPECT_GE (afterChange.size(), 3u) << "two periods late";
}
} // namespace

// Takes a network namespace of its own so no test socket touches the host network, brings loopback
// up, then runs every test.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Never open a socket in a shared network: take a namespace of our own, with loopback up.
    if (::unshare (CLONE_NEWNET) != 0)
    {
        std::fprintf (stderr, "cannot make a network namespace (%s); run as root\n", std::strerror (errno));
        // Without the privilege to unshare, no test runs.
        return 77;
    }

    // Any datagram socket works as a handle for the interface ioctls.
    unitsim::Socket control (::socket (AF_INET, SOCK_DGRAM, 0));
    ifreq loopback {};
    // Copying at most IFNAMSIZ - 1 bytes leaves the last byte of the zeroed struct as the
    // terminator.
    std::strncpy (loopback.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl (control.fd(), SIOCGIFFLAGS, &loopback) != 0)
        return 1;
    // The flags were read first, so IFF_UP is added without clearing the others.
    loopback.ifr_flags = static_cast<short> (loopback.ifr_flags | IFF_UP);
    if (::ioctl (control.fd(), SIOCSIFFLAGS, &loopback) != 0)
        return 1;

    return RUN_ALL_TESTS();
}
