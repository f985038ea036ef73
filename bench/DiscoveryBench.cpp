// Timed tool: how long the plug-in takes to find a simulated unit and to find it again after it
// restarts on another address. The first run of the process opens the first editor (cold), the
// others reopen it (warm); they are reported apart. The editor is closed right after opening, as
// a user may: the plug-in keeps connecting, and no window needs a display.
// Run inside scripts/netns.sh (it adds its own test hosts).
#include "core/PluginProcessor.h"
#include "discovery/DiscoveryTestHosts.h"
#include "link/StateIdentifiers.h"
#include "support/MessageLoop.h"
#include "support/NetworkGuard.h"
#include "support/ProcessorTestAccess.h"

#include <unitsim/Simulator.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace StateIdentifiers;

namespace
{
constexpr int runs = 6;
constexpr int timeoutMs = 60000;

unitsim::UnitConfig unitAt (int index, bool streamsOnceAskedForPort = false)
{
    unitsim::UnitConfig config;
    config.streamsOnceAskedForPort = streamsOnceAskedForPort;
    config.address = testsupport::unitIps[index];
    config.serial = "DV00000001";
    config.streamPort = 50010;
    config.streamIntervalMs = 50;
    return config;
}

bool receivingFrom (KAW::PluginProcessor& processor, const char* ip)
{
    const auto state = KAW::ProcessorTestAccess (processor).state();
    return state[DEVICE_IP].toString() == ip && (bool) state[UDP_CONNECTED] && ! (bool) state[PLUGIN_INIT];
}

void report (const char* what, std::vector<double> ms)
{
    std::sort (ms.begin(), ms.end());
    std::printf ("%-58s median %7.0f ms  min %7.0f ms  max %7.0f ms  (%d runs)\n", what, ms[ms.size() / 2], ms.front(), ms.back(), (int) ms.size());
}
} // namespace

int main()
{
    if (testsupport::refusesToRunOutsideANamespace())
        return 2;

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    testsupport::ensureDiscoveryTestHosts();

    std::vector<double> coldFirstReport, firstReport, afterRestart;

    for (int run = 0; run < runs; ++run)
    {
        unitsim::Simulator sim;
        auto& unitA = sim.addUnit (unitAt (0));

        std::unique_ptr<KAW::PluginProcessor> processor (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
        KAW::ProcessorTestAccess (*processor).setAdapterSource (testsupport::FixedAdapterSource::testSubnet());
        testsupport::pumpFor (600); // settled, as in a host before the user opens the editor

        auto start = juce::Time::getMillisecondCounterHiRes();
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            processor->editorBeingDeleted (editor.get());
        }

        if (! testsupport::pumpUntil ([&] { return receivingFrom (*processor, "10.77.0.2"); }, timeoutMs))
            return 1;
        (run == 0 ? coldFirstReport : firstReport).push_back (juce::Time::getMillisecondCounterHiRes() - start);

        // Let the sweep that follows binding end, so the restart meets the plug-in at rest.
        KAW::ProcessorTestAccess access (*processor);
        testsupport::pumpUntil ([&] { return access.lastSweepTime() != 0 && ! access.sweepRunning(); }, timeoutMs);
        testsupport::pumpFor (1000);

        // The unit restarts on another address: the old one falls silent, the new one appears.
        auto faults = unitA.faults();
        faults.http = unitsim::HttpDelivery::refuse;
        faults.discoverySilent = true;
        unitA.setFaults (faults);
        unitA.setStreaming (false);
        start = juce::Time::getMillisecondCounterHiRes();
        sim.addUnit (unitAt (1));
        if (! testsupport::pumpUntil ([&] { return receivingFrom (*processor, "10.77.0.3"); }, timeoutMs))
            return 1;
        afterRestart.push_back (juce::Time::getMillisecondCounterHiRes() - start);

        processor.reset();
        testsupport::pumpFor (50);
    }

    // A unit that streams only once asked for its port, to whoever asked, and stops when its
    // datagrams are refused (some units do; the simulator above streams to its latest peer).
    std::vector<double> askedUnitFirstReport;

    for (int run = 0; run < runs; ++run)
    {
        unitsim::Simulator sim;
        sim.addUnit (unitAt (0, true));

        std::unique_ptr<KAW::PluginProcessor> processor (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
        KAW::ProcessorTestAccess (*processor).setAdapterSource (testsupport::FixedAdapterSource::testSubnet());
        testsupport::pumpFor (600);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            processor->editorBeingDeleted (editor.get());
        }

        if (! testsupport::pumpUntil ([&] { return receivingFrom (*processor, "10.77.0.2"); }, timeoutMs))
            return 1;
        askedUnitFirstReport.push_back (juce::Time::getMillisecondCounterHiRes() - start);

        processor.reset();
        testsupport::pumpFor (50);
    }

    report ("first editor of the process opened -> first applied report", coldFirstReport);
    report ("a later editor opened -> first applied report", firstReport);
    report ("unit restarted on a new address -> its reports again", afterRestart);
    report ("a unit that streams once asked for its port -> first report", askedUnitFirstReport);
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
