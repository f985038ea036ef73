// Timed tool: the longest stall of the message thread (the largest gap between two calls of a
// 10 ms timer) while the plug-in waits on the network: a bound unit's host vanishes, "Set IP
// Manually" tries an address where nobody is, and a discovery sweep hears 200 answering units.
// Run inside scripts/netns.sh under a display (it adds its own test hosts):
//   scripts/netns.sh scripts/with-display.sh build/release/bench/message_stall_bench
#include "core/PluginProcessor.h"
#include "discovery/DiscoveryTestHosts.h"
#include "discovery/FakeDiscoveryUnit.h"
#include "editor/WrappedDVKEditor.h"
#include "link/StateIdentifiers.h"
#include "support/DVKEditorTestAccess.h"
#include "support/MessageLoop.h"
#include "support/NetworkGuard.h"
#include "support/ProcessorTestAccess.h"
#include "support/SubnetAdapterSource.h"
#include "support/TimerGapMeter.h"

#include <unitsim/Simulator.h>

#include <cstdio>
#include <cstdlib>

using namespace StateIdentifiers;
using KAW::ProcessorTestAccess;

namespace
{
constexpr int timeoutMs = 60000;
constexpr int runs = 3;
constexpr int sweepRuns = 3;
constexpr int idleSpanMs = 10000;
constexpr const char* vanishingUnitIp = "10.78.0.2";
constexpr const char* absentIp = "10.78.0.77";

// One plug-in instance with its editor open and on screen, as a host shows it.
struct Plugin
{
    explicit Plugin (const char* hostAddress)
        : processor (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter())), access (*processor)
    {
        access.setAdapterSource (std::make_unique<testsupport::SubnetAdapterSource> (hostAddress));
        testsupport::pumpFor (600);
        editor.reset (dynamic_cast<WrappedDVKEditor*> (processor->createEditorIfNeeded()));

        // On screen, so that what the changes cost to paint counts too.
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    ~Plugin()
    {
        processor->editorBeingDeleted (editor.get());
        editor.reset();
        processor.reset();
        testsupport::pumpFor (50);
    }

    bool bindsTo (const char* ip)
    {
        return testsupport::pumpUntil ([&] { return access.unitBound() && access.state()[DEVICE_IP].toString() == ip
                                                    && (bool) access.state()[UDP_CONNECTED]; }, timeoutMs)
               && testsupport::pumpUntil ([&] { return access.lastSweepTime() != 0 && ! access.sweepRunning(); }, timeoutMs);
    }

    std::unique_ptr<KAW::PluginProcessor> processor;
    ProcessorTestAccess access;
    std::unique_ptr<WrappedDVKEditor> editor;
};

unitsim::UnitConfig unitAt (const char* ip)
{
    unitsim::UnitConfig config;
    config.address = ip;
    config.serial = "DV00000001";
    config.streamPort = 50010;
    config.streamIntervalMs = 50;
    return config;
}

void report (const char* what, double longestGapMs, double spanMs)
{
    std::printf ("%-52s longest stall %6.1f ms  (over %6.0f ms)\n", what, longestGapMs, spanMs);
}

// The noise floor on this machine: the same timer over an idle editor.
bool idleEditor()
{
    Plugin plugin ("10.78.0.1");
    testsupport::TimerGapMeter meter;
    testsupport::pumpFor (idleSpanMs);
    report ("idle editor, nothing on the network (noise floor)", meter.longestGapMs(), idleSpanMs);
    return true;
}

bool unitVanishes()
{
    unitsim::Simulator sim;
    sim.addUnit (unitAt (vanishingUnitIp));
    Plugin plugin ("10.78.0.1");

    // No sweep after the first: the heartbeat, not a sweep's port query, ends the stream.
    plugin.access.setWallClock ([now = juce::Time::currentTimeMillis()] { return now; });
    if (! plugin.bindsTo (vanishingUnitIp))
        return false;

    testsupport::pumpFor (2000); // the stream-port query after the sweep
    testsupport::runCommand (std::string ("ip addr del ") + vanishingUnitIp + "/24 dev dvkv1 && ip link set dvkv1 down");
    testsupport::TimerGapMeter meter;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const bool dropped = testsupport::pumpUntil ([&] { return ! plugin.access.unitBound(); }, timeoutMs);
    report ("bound unit's host vanishes -> unit dropped", meter.longestGapMs(), juce::Time::getMillisecondCounterHiRes() - start);
    testsupport::runCommand (std::string ("ip link set dvkv1 up && ip addr add ") + vanishingUnitIp + "/24 brd + dev dvkv1");
    return dropped;
}

bool manualAddressNobodyAnswers()
{
    Plugin plugin ("10.78.0.1");
    DVKEditorTestAccess editor (*plugin.editor);

    testsupport::TimerGapMeter meter;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    editor.content().applyManualIp (absentIp);
    const bool ended = testsupport::pumpUntil ([&] { return ! editor.content().isConnecting(); }, timeoutMs);
    report ("\"Set IP Manually\" with an absent address (6 tries)", meter.longestGapMs(), juce::Time::getMillisecondCounterHiRes() - start);

    for (auto i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (juce::Desktop::getInstance().getComponent (i)))
            window->closeButtonPressed();
    return ended;
}

bool sweepWithTwoHundredUnits()
{
    unitsim::Simulator sim;
    sim.addUnit (unitAt (testsupport::unitIps[0]));

    Plugin plugin (testsupport::pluginHostIp);
    if (! plugin.bindsTo (testsupport::unitIps[0]))
        return false;

    // Then 50 replies from each of four more addresses: 200 units as discovery counts them.
    std::vector<std::unique_ptr<testsupport::FakeDiscoveryUnit>> crowd;
    const char* crowdIps[] = { testsupport::unitIps[1], testsupport::unitIps[2], testsupport::unitIps[3], "10.77.0.9" };
    for (int i = 0; i < 4; ++i)
    {
        std::vector<std::string> replies;
        for (int r = 0; r < 50; ++r)
            replies.push_back (testsupport::FakeDiscoveryUnit::reply ("SN-" + std::to_string (1000000 + i * 100 + r)));
        crowd.push_back (std::make_unique<testsupport::FakeDiscoveryUnit> (testsupport::FakeDiscoveryUnit::Options { crowdIps[i], replies }));
    }


    std::atomic<juce::int64> now { juce::Time::currentTimeMillis() };
    plugin.access.setWallClock ([&] { return now.load(); });

    for (int run = 0; run < sweepRuns; ++run)
    {
        now += 30000;
        testsupport::TimerGapMeter meter;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        if (! testsupport::pumpUntil ([&] { return plugin.access.sweepRunning(); }, timeoutMs)
            || ! testsupport::pumpUntil ([&] { return ! plugin.access.sweepRunning(); }, timeoutMs))
            return false;
        testsupport::pumpFor (2000); // the list rebuild and the stream-port query that follow
        report ("discovery sweep with 200 answering units", meter.longestGapMs(), juce::Time::getMillisecondCounterHiRes() - start);
    }

    return true;
}
} // namespace

int main()
{
    if (testsupport::refusesToRunOutsideANamespace())
        return 2;

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    testsupport::ensureDiscoveryTestHosts();
    if (! testsupport::addTestHostPair ("v", "10.78.0.1/24", "10.78.0.2/24"))
        return 1;

    bool ok = idleEditor();

    for (int run = 0; ok && run < runs; ++run)
        ok = unitVanishes() && manualAddressNobodyAnswers();

    ok = ok && sweepWithTwoHundredUnits() && idleEditor();
    juce::DeletedAtShutdown::deleteAll();
    return ok ? 0 : 1;
}
