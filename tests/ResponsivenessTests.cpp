#include "core/PluginProcessor.h"
#include "editor/WrappedDVKEditor.h"
#include "editor/windows/InfoWindow.h"
#include "editor/windows/InfoWindowContent.h"
#include "link/StateIdentifiers.h"
#include "support/DVKEditorTestAccess.h"
#include "support/DesktopWindows.h"
#include "support/MessageLoop.h"
#include "support/NetworkGuard.h"
#include "support/ProcessorTestAccess.h"
#include "support/SubnetAdapterSource.h"
#include "support/ScriptedTcpPeer.h"
#include "support/SharedDisplay.h"
#include "support/TimerGapMeter.h"

#include <unitsim/Simulator.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace StateIdentifiers;
using KAW::ProcessorTestAccess;

// The message thread keeps serving while the plug-in waits on the network, and what it does once
// the waits end is what it did when it waited in place.
namespace
{
constexpr const char* hostIp = "10.78.0.1";
constexpr const char* unitIp = "10.78.0.2";
constexpr const char* silentIp = "10.79.0.2";
constexpr const char* absentIp = "10.78.0.77"; // on the unit's subnet, where no host has it
constexpr int streamPort = 50010;
constexpr int waitMs = 30000;

// Before, the message thread stood still for 2.5 to 15 s at a time in these situations; a single
// 300 ms connect made on it would break this bound. Served as it should be, the longest gap is
// 14-46 ms on a quiet machine, and up to 118 ms with eight debug runs at once on an 8-core
// machine loaded to 37 by other builds.
constexpr double servingBoundMs = 300.0;

// Well under one 5 s probe of a silent address: what holds nothing up ends in this.
constexpr double promptBoundMs = 2500.0;

// Subnets of their own: the unit's, whose host a test takes away, and the silent host's.
void ensureTestHosts()
{
    static const bool ready = []
    {
        setenv ("KAW_DEVICE_FALLBACK_IP", "10.78.0.9", 1);
        return testsupport::addTestHostPair ("v", "10.78.0.1/24", "10.78.0.2/24")
               && testsupport::addTestHostPair ("s", "10.79.0.1/24", "10.79.0.2/24");
    }();

    ASSERT_TRUE (ready);
}

// The unit's host is gone while this lives: its link is down and its address no longer exists
// (the test's hosts share one namespace, where a local address would still answer).
struct HostVanished
{
    HostVanished() { gone = testsupport::runCommand (std::string ("ip addr del ") + unitIp + "/24 dev dvkv1 && ip link set dvkv1 down"); }
    ~HostVanished() { testsupport::runCommand (std::string ("ip link set dvkv1 up && ip addr add ") + unitIp + "/24 brd + dev dvkv1"); }
    bool gone;
};

InfoWindow* infoWindowTitled (const juce::String& title)
{
    for (auto* window : testsupport::desktopWindows<InfoWindow>())
        if (window->getName() == title)
            return window;
    return nullptr;
}

class Responsiveness : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureTestHosts();
        testsupport::tolerateErrorsFromSharedDisplay();
        ProcessorTestAccess (*processor).setAdapterSource (std::make_unique<testsupport::SubnetAdapterSource> (hostIp));
    }

    void TearDown() override
    {
        for (auto* window : testsupport::desktopWindows<InfoWindow>())
            window->closeButtonPressed();

        if (processor != nullptr)
            processor->editorBeingDeleted (editor.get());

        editor.reset();
        processor.reset();
        testsupport::pumpFor (20);
    }

    DVKEditorTestAccess openEditor()
    {
        editor.reset (dynamic_cast<WrappedDVKEditor*> (processor->createEditorIfNeeded()));
        return DVKEditorTestAccess (*editor);
    }

    juce::ValueTree state() const { return ProcessorTestAccess (*processor).state(); }

    // A host's saved project with the unit's serial and one knob set.
    static juce::MemoryBlock savedProject()
    {
        juce::MemoryBlock project;
        std::unique_ptr<KAW::PluginProcessor> source (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
        auto& attack = *source->getValueTreeState().getParameter ("0");
        attack.setValueNotifyingHost (attack.convertTo0to1 (12.0f));
        ProcessorTestAccess (*source).state().setProperty (SERIAL, "DV00000001", nullptr);
        source->getStateInformation (project);
        return project;
    }

    static double now() { return juce::Time::getMillisecondCounterHiRes(); }

    // The gap is kept in the test's record, to see how close a loaded machine comes.
    static void expectServed (const testsupport::TimerGapMeter& meter, const char* name = "longestGapMs")
    {
        const auto gap = meter.longestGapMs();
        RecordProperty (name, juce::roundToInt (gap));
        EXPECT_LT (gap, servingBoundMs);
    }

    std::unique_ptr<KAW::PluginProcessor> processor { dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()) };
    std::unique_ptr<WrappedDVKEditor> editor;
};
} // namespace

// The unit's host drops off the network: the heartbeat times out and the reachability probes
// find nobody, as before, but they run while the editor keeps being served.
TEST_F (Responsiveness, AUnitWhoseHostVanishes)
{
    unitsim::UnitConfig config;
    config.address = unitIp;
    config.serial = "DV00000001";
    config.streamPort = streamPort;
    config.streamIntervalMs = 50;
    unitsim::Simulator sim;
    sim.addUnit (config);

    // The processor's clock stands still: the sweep after binding is its last, so the stream
    // ends by the heartbeat, not by a sweep's port query meeting the vanished host.
    ProcessorTestAccess access (*processor);
    access.setWallClock ([now = juce::Time::currentTimeMillis()] { return now; });
    openEditor();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return access.unitBound() && (bool) state()[UDP_CONNECTED]; }, waitMs));
    // The sweep after binding, and the stream-port query that follows it, end first.
    const auto portQueries = [&sim]
    {
        return sim.log().count ([] (const unitsim::LogEntry& entry)
                                { return entry.kind == unitsim::LogEntry::Kind::httpRequest && entry.path == "/info"; });
    };
    const auto queriesBefore = portQueries();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return access.lastSweepTime() != 0 && ! access.sweepRunning(); }, waitMs));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return portQueries() > queriesBefore; }, waitMs));
    testsupport::pumpFor (500);

    const HostVanished vanished;
    ASSERT_TRUE (vanished.gone);
    testsupport::TimerGapMeter meter;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! access.unitBound(); }, waitMs));
    expectServed (meter);

    EXPECT_FALSE ((bool) state()[UDP_CONNECTED]);
    EXPECT_EQ (state()[UDP_CONNECTION_REASON].toString(), "Heartbeat timeout");
    EXPECT_FALSE ((bool) state()[CONNECTION]);
    EXPECT_TRUE ((bool) state()[DEVICE_FINDER_SEARCHING]);
    EXPECT_EQ (state()[DEVICE_IP].toString(), unitIp) << "the address stays the reconnection's first candidate";
    EXPECT_TRUE (processor->getCurrentDeviceIp().isEmpty());
    EXPECT_TRUE (access.reconnectPending()) << "a reconnection starts at once";

    auto* lost = infoWindowTitled ("Connection lost");
    ASSERT_NE (lost, nullptr);
    EXPECT_EQ (dynamic_cast<InfoWindowContent*> (lost->getContentComponent())->getMessage(), "Heartbeat timeout.\nReconnecting...");
}

// "Set IP Manually" with a host that accepts connections and never answers: it is selected (it
// answers the probe), and the stream-port query of the search that follows waits on it without
// holding the message thread.
TEST_F (Responsiveness, AnAddressThatAcceptsAndNeverAnswers)
{
    testsupport::ScriptedTcpPeer silent (silentIp, 80);
    ASSERT_TRUE (silent.isListening());
    silent.setBehaviour (testsupport::ScriptedTcpPeer::Behaviour::silent);

    auto a = openEditor();
    testsupport::TimerGapMeter meter;
    a.content().applyManualIp (silentIp);

    const auto askedForPort = [&]
    {
        for (const auto& request : silent.requests())
            if (request.rfind ("GET /info ", 0) == 0)
                return true;
        return false;
    };

    ASSERT_TRUE (testsupport::pumpUntil (askedForPort, waitMs));
    testsupport::pumpFor (KAW::TcpIp::exchangeDeadlineMs + 500);
    expectServed (meter);

    EXPECT_FALSE (a.content().isConnecting());
    EXPECT_EQ (processor->getCurrentDeviceIp(), silentIp);
    EXPECT_EQ (state()[DEVICE_IP].toString(), silentIp);
    EXPECT_EQ ((int) state()[DEVICE_PORT], 0) << "a page without a port changes nothing";
    EXPECT_FALSE ((bool) state()[CONNECTION]);
    EXPECT_EQ (infoWindowTitled ("No device"), nullptr);
}

// "Set IP Manually" with an address where nothing listens: six tries 500 ms apart, then the
// window, and the message thread runs throughout (it used to sleep between the tries).
TEST_F (Responsiveness, SetIpManuallyWithNobodyListening)
{
    auto a = openEditor();
    testsupport::TimerGapMeter meter;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    a.content().applyManualIp (silentIp);

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! a.content().isConnecting(); }, waitMs));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 5 * 500.0 - 100.0) << "five pauses (JUCE's timers may fire a few ms early)";
    expectServed (meter);

    auto* window = infoWindowTitled ("No device");
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (dynamic_cast<InfoWindowContent*> (window->getContentComponent())->getMessage(),
               juce::String ("No device responded at ") + silentIp + ".\nStaying on the current device.");
    EXPECT_TRUE (state()[DEVICE_IP].toString().isEmpty());
}

// A host restores its project on the message thread while the bound unit is gone: the host
// gets the parameters at once, the unit's check runs off the message thread, and the restore
// then completes as before (no unit confirmed: the values wait for their unit).
TEST_F (Responsiveness, AHostStateRestoredWhileTheBoundUnitIsGone)
{
    const auto project = savedProject();
    ProcessorTestAccess access (*processor);
    state().setProperty (DEVICE_IP, absentIp, nullptr);
    state().setProperty (SERIAL, "DV00000001", nullptr);

    testsupport::TimerGapMeter meter;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    processor->setStateInformation (project.getData(), (int) project.getSize());
    const auto restoreMs = juce::Time::getMillisecondCounterHiRes() - start;
    RecordProperty ("restoreMs", juce::roundToInt (restoreMs));
    EXPECT_LT (restoreMs, servingBoundMs);

    auto& attack = *processor->getValueTreeState().getParameter ("0");
    EXPECT_FLOAT_EQ (attack.convertFrom0to1 (attack.getValue()), 12.0f) << "the host reads the restored values at once";

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! access.restoreInFlight(); }, waitMs));
    expectServed (meter, "longestGapWhileCheckingMs");
    EXPECT_EQ (access.restoredSerial(), "DV00000001");
    EXPECT_TRUE (access.restoredValuesPending());
    EXPECT_TRUE (access.restoreHoldActive());
    EXPECT_TRUE (access.stateSettled());
    EXPECT_FLOAT_EQ (attack.convertFrom0to1 (attack.getValue()), 12.0f);
}

// The stream of a unit whose HTTP port never answers comes and goes: every change asks whether
// the unit is still there, each answer up to three 5 s probes. Only the newest question probes,
// and the port queries and restore checks behind it wait for none of them.
TEST_F (Responsiveness, AFlappingStreamHoldsUpNoPortQueryNorRestoreCheck)
{
    unitsim::UnitConfig config;
    config.address = unitIp;
    config.serial = "DV00000001";
    config.streamPort = streamPort;
    unitsim::Simulator sim;
    sim.addUnit (config);
    const auto portQueries = [&sim]
    {
        return sim.log().count ([] (const unitsim::LogEntry& entry)
                                { return entry.kind == unitsim::LogEntry::Kind::httpRequest && entry.path == "/info"; });
    };

    ProcessorTestAccess access (*processor);
    state().setProperty (DEVICE_IP, absentIp, nullptr);

    for (const bool streaming : { true, false, true, false, true, false })
        state().setProperty (UDP_CONNECTED, streaming, nullptr);

    auto start = now();
    access.queuePortQuery (unitIp);
    ASSERT_TRUE (testsupport::pumpUntil ([&]
                                         { return portQueries() > 0; },
                                         waitMs));
    EXPECT_LT (now() - start, promptBoundMs) << "the port query waited for reachability probes";

    // The unit comes back at another address and the host restores its project: the checks
    // still queued for the old address are stale, and the restore's check goes at once.
    for (const bool streaming : { true, false, true })
        state().setProperty (UDP_CONNECTED, streaming, nullptr);

    state().setProperty (DEVICE_IP, unitIp, nullptr);
    const auto project = savedProject();
    start = now();
    processor->setStateInformation (project.getData(), (int) project.getSize());
    ASSERT_TRUE (testsupport::pumpUntil ([&]
                                         { return ! access.restoreInFlight(); },
                                         waitMs));
    EXPECT_LT (now() - start, promptBoundMs) << "the restore's check waited for reachability probes";
}

// The processor goes while it waits on the network in every way it can at once: a probe of an
// address where nobody is, a reconnection listening for announcements, a discovery sweep, and a
// knob request to a unit that never answers. Every wait ends on the stop request; none is waited
// out, and no thread is killed (the test run's logger fails the run if one is).
TEST_F (Responsiveness, DestructionWithEveryKindOfWaitInProgress)
{
    testsupport::ScriptedTcpPeer slowUnit (silentIp, 80);
    ASSERT_TRUE (slowUnit.isListening());
    slowUnit.setBehaviour (testsupport::ScriptedTcpPeer::Behaviour::silent);

    // A second instance: reconnections then listen for announcements instead of broadcasting.
    std::unique_ptr<KAW::PluginProcessor> other (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
    ProcessorTestAccess access (*processor);

    openEditor();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return access.reconnectPending(); }, waitMs));

    state().setProperty (DEVICE_IP, silentIp, nullptr);
    state().setProperty (PLUGIN_INIT, false, nullptr); // knob changes go to the unit
    auto& attack = *processor->getValueTreeState().getParameter ("0");
    attack.setValueNotifyingHost (attack.convertTo0to1 (40.0f));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return access.knobRequestInFlight() && slowUnit.connectionCount() > 0; }, waitMs));

    access.runDiscoverySweep();
    access.switchToDevice (absentIp, "DV00000009", streamPort);
    testsupport::pumpFor (50);

    processor->editorBeingDeleted (editor.get());
    editor.reset();
    const auto start = now();
    processor.reset();
    EXPECT_LT (now() - start, promptBoundMs);

    const auto otherStart = now();
    other.reset();
    EXPECT_LT (now() - otherStart, promptBoundMs);
}
