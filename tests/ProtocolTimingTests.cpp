// Timings that users and the unit rely on, written out here rather than taken from the code, so
// that a changed constant fails. Each bound is generous: the lower one catches a wait that ends
// too early, the upper one only a wait of another kind, so a loaded machine passes.
#include "link/KnobBatchProcessor.h"
#include "link/StateIdentifiers.h"
#include "state/StateTestSupport.h"
#include "support/MessageLoop.h"
#include "support/ScriptedTcpPeer.h"

#include <kaw_tcp_ip/kaw_tcp_ip.h>

#include <unitsim/Simulator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace StateIdentifiers;
using testsupport::ScriptedTcpPeer;

namespace
{
constexpr double httpSilenceLimitMs = 2000.0;
constexpr double httpExchangeDeadlineMs = 5000.0;
constexpr double knobAnswerDeadlineMs = 1000.0;
constexpr double identifyIntervalMs = 300.0;
constexpr int identifyToggles = 20;

double millisecondsSince (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}
} // namespace

// A unit that takes the request and then stays silent holds the HTTP client for its 2 s read
// limit, not less, and not for the whole exchange deadline.
TEST (ProtocolTiming, HttpClientWaitsTwoSecondsOfSilence)
{
    ScriptedTcpPeer peer;
    peer.setBehaviour (ScriptedTcpPeer::Behaviour::silent);

    juce::ValueTree state ("DROVAN");
    state.setProperty (HTTP_PORT, peer.port(), nullptr);
    KAW::TcpIp client ("DROVAN", state);
    juce::String address ("127.0.0.1");

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (client.httpGet ("/dinfo", address), "");
    const auto elapsed = millisecondsSince (start);

    EXPECT_GE (elapsed, httpSilenceLimitMs * 0.95);
    EXPECT_LT (elapsed, httpExchangeDeadlineMs);
}

// A knob request to a silent unit gives up at its 1 s exchange deadline: a unit that answers late
// has still taken the values, and sooner than the HTTP client's 2 s, so a dragged knob is not held
// up for long.
TEST (ProtocolTiming, KnobRequestWaitsOneSecondForAnAnswer)
{
    ScriptedTcpPeer peer;
    peer.setBehaviour (ScriptedTcpPeer::Behaviour::silent);
    KnobBatchProcessor sender;

    sender.enqueue ("0", 1.0f, "127.0.0.1", peer.port());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return sender.isRequestInFlight(); }, 5000));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (peer.waitForRequests (1, 5000));

    while (sender.isRequestInFlight() && millisecondsSince (start) < 5000.0)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const auto elapsed = millisecondsSince (start);
    EXPECT_GE (elapsed, knobAnswerDeadlineMs * 0.9);
    EXPECT_LT (elapsed, httpSilenceLimitMs * 0.9);
}

// The identify blink: 20 toggles of the Bypass key and then the held value, 300 ms apart, so
// that the blink lasts about 6 s.
TEST (ProtocolTiming, IdentifyTogglesEveryThreeHundredMilliseconds)
{
    constexpr const char* unitIp = "127.0.0.2";
    constexpr int toggles = identifyToggles;
    unitsim::Simulator sim (unitsim::SimulatorConfig { false });
    sim.addUnit (statetest::unitConfig (unitIp, "DV00000001"));

    statetest::Instance plugin;
    plugin.set ("14", 0.0f);
    plugin.state().setProperty (DEVICE_IP, unitIp, nullptr);
    plugin.state().setProperty (PLUGIN_INIT, false, nullptr);
    testsupport::pumpFor (50);
    sim.log().clear();

    const auto bypassChanges = [&]
    {
        std::vector<unitsim::LogEntry> changes;
        for (const auto& e : sim.log().entries())
            if (e.kind == unitsim::LogEntry::Kind::knobChange && e.knob == 14)
                changes.push_back (e);
        return changes;
    };

    plugin.processor->startIdentify();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return bypassChanges().size() >= toggles + 1; }, 20000));
    testsupport::pumpFor ((int) (2 * identifyIntervalMs));

    const auto changes = bypassChanges();
    ASSERT_EQ (changes.size(), (size_t) toggles + 1);

    // On a loaded machine two requests may reach the unit in either order; the count of each
    // value does not change.
    const auto lit = std::count_if (changes.begin(), changes.end(), [] (const auto& e) { return e.value == 1; });
    EXPECT_EQ (lit, toggles / 2);
    EXPECT_EQ (changes.back().value, 0) << "the held value comes last";

    const auto span = std::chrono::duration<double, std::milli> (changes.back().time - changes.front().time).count();
    const auto nominal = toggles * identifyIntervalMs;
    EXPECT_GE (span, nominal * 0.9);
    EXPECT_LT (span, nominal * 3.0);
}
