#include "core/PluginProcessor.h"
#include "discovery/DiscoveryTestHosts.h"
#include "discovery/FakeDiscoveryUnit.h"
#include "link/StateIdentifiers.h"
#include "stream/StreamTestSupport.h"
#include "support/MessageLoop.h"
#include "support/ProcessorTestAccess.h"

#include <unitsim/Simulator.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace StateIdentifiers;
using KAW::ProcessorTestAccess;

namespace
{
constexpr int streamPort = 50010;
constexpr int connectTimeoutMs = 20000;

unitsim::UnitConfig unitConfig (int index, const std::string& serial = "DV00000001")
{
    unitsim::UnitConfig config;
    config.address = testsupport::unitIps[index];
    config.serial = serial;
    config.streamPort = streamPort;
    config.streamIntervalMs = 50;
    return config;
}

// Counts discovery searches by their start (BROADCAST turning true).
struct SearchCounter : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override
    {
        if (property == BROADCAST && (bool) tree[property])
            ++starts;
    }

    int starts = 0;
};

class ConnectionControlTest : public ::testing::Test
{
protected:
    void SetUp() override { testsupport::ensureDiscoveryTestHosts(); }

    void TearDown() override
    {
        closeEditors();
        processors.clear();
        testsupport::pumpFor (20);
    }

    // As a host does: tell the processor first, then delete the editor.
    void closeEditors()
    {
        for (auto& editor : editors)
            editor->getAudioProcessor()->editorBeingDeleted (editor.get());

        editors.clear();
    }

    KAW::PluginProcessor& addProcessor (std::unique_ptr<KAW::Platform::AdapterSource> adapters = testsupport::FixedAdapterSource::testSubnet())
    {
        processors.emplace_back (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
        auto& processor = *processors.back();
        ProcessorTestAccess access (processor);
        access.setAdapterSource (std::move (adapters));
        access.setWallClock ([this] { return now.load(); });
        return processor;
    }

    void openEditor (KAW::PluginProcessor& processor) { editors.emplace_back (processor.createEditorIfNeeded()); }

    static juce::ValueTree stateOf (KAW::PluginProcessor& processor) { return ProcessorTestAccess (processor).state(); }

    static bool receivingFrom (KAW::PluginProcessor& processor, const char* ip)
    {
        const auto state = stateOf (processor);
        return state[DEVICE_IP].toString() == ip && (bool) state[UDP_CONNECTED] && ! (bool) state[PLUGIN_INIT]
               && ProcessorTestAccess (processor).unitBound();
    }

    // Lets the timer retry (5 s apart on the processor's clock) until the condition holds.
    bool retryUntil (const std::function<bool()>& condition, int attempts = 8)
    {
        for (int i = 0; i < attempts; ++i)
        {
            now += 5000;
            if (testsupport::pumpUntil (condition, 6000))
                return true;
        }

        return false;
    }

    static std::string describe (KAW::PluginProcessor& processor, unitsim::Simulator& sim)
    {
        auto copy = stateOf (processor).createCopy();
        for (int i = copy.getNumChildren(); --i >= 0;)
            if (copy.getChild (i).hasType ("PARAM"))
                copy.removeChild (i, nullptr);

        std::string text = copy.toXmlString().toStdString() + "bound " + std::to_string (ProcessorTestAccess (processor).unitBound()) + "\n";
        for (const auto& entry : sim.log().entries())
            text += unitsim::describe (entry) + "\n";
        return text;
    }

    static void takeOffTheNetwork (unitsim::Unit& unit)
    {
        auto faults = unit.faults();
        faults.http = unitsim::HttpDelivery::refuse;
        faults.discoverySilent = true;
        unit.setFaults (faults);
        unit.setStreaming (false);
    }

    std::atomic<juce::int64> now { 1000000 };
    std::vector<std::unique_ptr<KAW::PluginProcessor>> processors;
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
};
} // namespace

TEST_F (ConnectionControlTest, FindsKeepsAndRefindsAUnitOnceTheEditorHasOpened)
{
    unitsim::Simulator sim;
    auto& unitA = sim.addUnit (unitConfig (0));
    auto& processor = addProcessor();
    const auto state = stateOf (processor);

    // Loaded, settled, time passing: nothing goes out before the editor opens.
    testsupport::pumpFor (1200);
    now += 60000;
    testsupport::pumpFor (1200);
    EXPECT_TRUE (sim.log().entries().empty());
    EXPECT_FALSE (ProcessorTestAccess (processor).reconnectPending());

    openEditor (processor);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return receivingFrom (processor, "10.77.0.2"); }, connectTimeoutMs)) << describe (processor, sim);
    EXPECT_EQ ((int) state[DEVICE_PORT], streamPort);
    EXPECT_EQ (state[SERIAL].toString(), "DV00000001");
    EXPECT_TRUE ((bool) state[CONNECTION]);
    EXPECT_EQ (processor.getCurrentDeviceIp(), "10.77.0.2");

    // The unit vanishes: the heartbeat times out, the reachability check drops it.
    takeOffTheNetwork (unitA);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! ProcessorTestAccess (processor).unitBound(); }, 10000));
    EXPECT_FALSE ((bool) state[UDP_CONNECTED]);
    EXPECT_FALSE ((bool) state[CONNECTION]);
    EXPECT_TRUE ((bool) state[DEVICE_FINDER_SEARCHING]);
    EXPECT_TRUE (processor.getCurrentDeviceIp().isEmpty());

    // It comes back at the same address: the timer's retries find it again.
    unitA.setFaults ({});
    unitA.setStreaming (true);
    ASSERT_TRUE (retryUntil ([&] { return receivingFrom (processor, "10.77.0.2"); }));

    // It comes back at another address with the same serial.
    takeOffTheNetwork (unitA);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! ProcessorTestAccess (processor).unitBound(); }, 10000));
    sim.addUnit (unitConfig (1));
    ASSERT_TRUE (retryUntil ([&] { return receivingFrom (processor, "10.77.0.3"); }));
    EXPECT_EQ (state[SERIAL].toString(), "DV00000001");
}

// A unit that streams only once asked for its stream port, to whoever asked, and stops when a
// datagram is refused: binding asks it once the port is open, so its first report is applied
// without waiting for a sweep's port query. No sweep runs here: the processor's clock stands
// still and its last sweep is stamped now.
TEST_F (ConnectionControlTest, AUnitThatStreamsOnlyOnceAskedForItsPortIsHeardWithoutASweep)
{
    constexpr int reportedKnob = 3;
    constexpr int reportedValue = 77;

    unitsim::Simulator sim;
    auto config = unitConfig (0);
    config.streamsOnceAskedForPort = true;
    config.knobs[reportedKnob] = reportedValue;
    sim.addUnit (config);

    auto& processor = addProcessor();
    ProcessorTestAccess access (processor);
    access.setLastSweepTime (now);
    SearchCounter searches;
    auto state = stateOf (processor);
    state.addListener (&searches);

    openEditor (processor);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return receivingFrom (processor, "10.77.0.2"); }, connectTimeoutMs)) << describe (processor, sim);
    state.removeListener (&searches);

    EXPECT_EQ (searches.starts, 1) << "the reconnection's search alone, no sweep";
    auto& parameter = *processor.getValueTreeState().getParameter (juce::String (reportedKnob));
    const auto shown = KAW::PluginProcessor::toUnitValue (reportedKnob, parameter.convertFrom0to1 (parameter.getValue()), access.dualMono());
    EXPECT_EQ (juce::roundToInt (shown), reportedValue);
}

TEST_F (ConnectionControlTest, SweepsEvery15SecondsPlusJitterWhileBound)
{
    unitsim::Simulator sim;
    sim.addUnit (unitConfig (0));
    auto& processor = addProcessor();
    ProcessorTestAccess access (processor);
    openEditor (processor);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return receivingFrom (processor, "10.77.0.2"); }, connectTimeoutMs));

    // The first bound tick sweeps at once (the stamp starts at 0).
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return access.lastSweepTime() == now && ! access.sweepRunning(); }, 10000));
    const auto sweptAt = access.lastSweepTime();
    const auto jitter = access.sweepJitter();
    EXPECT_GE (jitter, 0);
    EXPECT_LT (jitter, 5000);

    SearchCounter searches;
    auto state = stateOf (processor);
    state.addListener (&searches);

    now = sweptAt + 15000 + jitter - 1;
    testsupport::pumpFor (1200);
    EXPECT_EQ (searches.starts, 0);
    EXPECT_EQ (access.lastSweepTime(), sweptAt);

    now = sweptAt + 15000 + jitter;
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return searches.starts == 1 && ! access.sweepRunning(); }, 10000));
    EXPECT_EQ (access.lastSweepTime(), now);
    EXPECT_TRUE (receivingFrom (processor, "10.77.0.2")) << "a sweep leaves the bound unit alone";
    state.removeListener (&searches);
}

TEST_F (ConnectionControlTest, SeveralInstancesListenForAnnouncementsInsteadOfBroadcasting)
{
    unitsim::Simulator sim;
    auto config = unitConfig (0);
    config.announceTarget = testsupport::pluginHostIp;
    config.announceIntervalMs = 200;
    sim.addUnit (config);

    auto& first = addProcessor();
    addProcessor(); // a second instance in the same process, editor never opened

    // Counted until the unit is bound: the sweeps of a bound unit broadcast, and the first may
    // start at once.
    const auto countProbes = [&] { return sim.log().count ([] (const auto& entry) { return entry.kind == unitsim::LogEntry::Kind::discoveryProbe; }); };
    size_t probesBeforeBinding = 0;

    openEditor (first);
    ASSERT_TRUE (testsupport::pumpUntil ([&]
                                         {
                                             if (! ProcessorTestAccess (first).unitBound())
                                                 probesBeforeBinding = countProbes();
                                             return receivingFrom (first, "10.77.0.2");
                                         },
                                         connectTimeoutMs));

    EXPECT_EQ (probesBeforeBinding, 0u) << "a reconnection with several instances never broadcasts";

    const auto list = stateOf (first).getChildWithName (DEVICE_IP_LIST);
    ASSERT_EQ (list.getNumChildren(), 1);
    EXPECT_EQ (list.getChild (0)[DEVICE_IP].toString(), "10.77.0.2");
    EXPECT_EQ (list.getChild (0)[SERIAL].toString(), "DV00000001");
}

// Stamps every knob report that an instance stores, to find the longest silence between two.
struct ReportGaps : juce::ValueTree::Listener
{
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        if (property != UDP_JSON_DATA_COMP)
            return;

        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (last > 0.0)
            longest = juce::jmax (longest, now - last);
        last = now;
        ++reports;
    }

    double last = 0.0, longest = 0.0;
    int reports = 0;
};

TEST_F (ConnectionControlTest, InstancesOnOneUnitConnectInOneRoundAndTheBoundOnesLoseNoReports)
{
    // The unit streams to the port it announces on, as it does out of the box.
    constexpr int sharedPort = 50001;
    constexpr int streamIntervalMs = 50;
    constexpr int numInstances = 4;

    unitsim::Simulator sim;
    auto config = unitConfig (0);
    config.streamPort = sharedPort;
    config.streamIntervalMs = streamIntervalMs;
    config.announceTarget = testsupport::pluginHostIp;
    config.announceIntervalMs = 500;
    sim.addUnit (config);

    for (int i = 0; i < numInstances; ++i)
        addProcessor();

    testsupport::pumpFor (600); // settled, as in a host before the user opens the editors

    auto& first = *processors.front();
    openEditor (first);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return receivingFrom (first, "10.77.0.2"); }, connectTimeoutMs)) << describe (first, sim);

    ReportGaps gaps;
    auto firstState = stateOf (first);
    firstState.addListener (&gaps);

    // The others listen for the unit while the first is bound to it. The processors' clock stands
    // still, so a second round never comes: all must connect from their first attempt.
    for (int i = 1; i < numInstances; ++i)
        openEditor (*processors[(size_t) i]);

    int mostSocketsOnPort = 0;
    const auto allBound = [&]
    {
        mostSocketsOnPort = std::max (mostSocketsOnPort, streamtest::countUdpSocketsOnPort (sharedPort));
        return std::all_of (processors.begin(), processors.end(), [] (auto& p) { return receivingFrom (*p, "10.77.0.2"); });
    };

    EXPECT_TRUE (testsupport::pumpUntil (allBound, connectTimeoutMs)) << describe (*processors.back(), sim);
    testsupport::pumpFor (200);
    firstState.removeListener (&gaps);

    // Linux hands a unicast datagram to one socket of a port only: a second one would take the
    // bound instance's reports (which of them gets it is up to the kernel).
    EXPECT_EQ (mostSocketsOnPort, 1);
    EXPECT_GT (gaps.reports, 0);
    EXPECT_LT (gaps.longest, 1000.0) << "the bound instance lost the unit's reports while the others listened";
    EXPECT_TRUE ((bool) firstState[UDP_CONNECTED]);
}

TEST_F (ConnectionControlTest, ReconnectionsStartFiveSecondsApartWhileNoUnitIsBound)
{
    constexpr juce::int64 spacingMs = 5000;
    auto& processor = addProcessor (testsupport::FixedAdapterSource::none());
    ProcessorTestAccess access (processor);
    openEditor (processor);

    // The first attempt starts on the first tick at the clock's current time, and finds nothing.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return access.reconnectPending(); }, 10000));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! access.reconnectPending(); }, 10000));
    const auto firstAttempt = now.load();

    for (const auto offset : { juce::int64 { 1 }, spacingMs / 2, spacingMs - 1 })
    {
        now = firstAttempt + offset;
        access.timerTick();
        EXPECT_FALSE (access.reconnectPending()) << offset << " ms after the last attempt";
    }

    now = firstAttempt + spacingMs;
    access.timerTick();
    EXPECT_TRUE (access.reconnectPending());
    testsupport::pumpUntil ([&] { return ! access.reconnectPending(); }, 10000);
}

TEST_F (ConnectionControlTest, ConnectedMeansAUnitIsBoundNotThatAProbeHeardSomething)
{
    auto& processor = addProcessor (testsupport::FixedAdapterSource::none());
    ProcessorTestAccess access (processor);
    openEditor (processor);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return access.stateSettled() && ! access.reconnectPending(); }, 10000));

    // What a discovery probe writes whenever it hears any datagram.
    stateOf (processor).setProperty (CONNECTION, 1, nullptr);
    now += 5000;
    access.timerTick();

    EXPECT_TRUE (access.reconnectPending()) << "not bound: the timer reconnects";
    EXPECT_FALSE (access.sweepRunning());
    testsupport::pumpUntil ([&] { return ! access.reconnectPending(); }, 10000);
}

TEST_F (ConnectionControlTest, AChoiceLandingAfterBypassBeganIsDropped)
{
    unitsim::Simulator sim;
    sim.addUnit (unitConfig (0));
    auto& processor = addProcessor();
    ProcessorTestAccess access (processor);

    access.applyBypassChange (true);
    access.carryOutReconnectChoice ("10.77.0.2", "DV00000001", streamPort, {});

    EXPECT_FALSE (access.reconnectPending());
    EXPECT_EQ (stateOf (processor)[DEVICE_IP].toString(), "");
    EXPECT_FALSE (access.unitBound());
}

TEST_F (ConnectionControlTest, DeletingTheProcessorDuringAReconnectionEndsItsJobs)
{
    // Nobody answers: the reconnection sits in its probe waits when the processor goes.
    auto& processor = addProcessor();
    ProcessorTestAccess access (processor);
    openEditor (processor);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return access.reconnectPending(); }, 5000));
    testsupport::pumpFor (300);

    // The destructor gives the pool's jobs at most 10 s; stopped, they need far less.
    constexpr double poolWaitLimitMs = 10000.0;
    closeEditors();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    processors.clear();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, poolWaitLimitMs);
}

// Bound instances sweep on their first bound tick and 15 to 20 s apart after that, so their
// sweeps line up: every instance must still list every unit, every time.
TEST_F (ConnectionControlTest, SweepsOfSeveralInstancesAtOnceEachListEveryUnit)
{
    constexpr int numUnits = 3;
    constexpr int numInstances = 3;
    constexpr int rounds = 3;

    unitsim::Simulator sim;
    std::set<std::pair<juce::String, juce::String>> everyUnit;
    for (int i = 0; i < numUnits; ++i)
    {
        auto config = unitConfig (i, "DV0000000" + std::to_string (i + 1));
        config.streaming = false;
        sim.addUnit (config);
        everyUnit.insert ({ config.address.c_str(), config.serial.c_str() });
    }

    for (int i = 0; i < numInstances; ++i)
        addProcessor();

    const auto listed = [] (KAW::PluginProcessor& processor)
    {
        std::set<std::pair<juce::String, juce::String>> units;
        for (const auto& child : stateOf (processor).getChildWithName (DEVICE_IP_LIST))
            units.insert ({ child[DEVICE_IP].toString(), child[SERIAL].toString() });
        return units;
    };

    for (int round = 0; round < rounds; ++round)
    {
        for (auto& processor : processors)
            stateOf (*processor).getChildWithName (DEVICE_IP_LIST).removeAllChildren (nullptr);

        for (auto& processor : processors)
            ProcessorTestAccess (*processor).runDiscoverySweep();

        ASSERT_TRUE (testsupport::pumpUntil ([&]
                                             { return std::none_of (processors.begin(), processors.end(), [] (auto& p) { return ProcessorTestAccess (*p).sweepRunning(); }); },
                                             30000));
        testsupport::pumpFor (50); // the lists posted at each sweep's end land

        for (size_t i = 0; i < processors.size(); ++i)
        {
            SCOPED_TRACE ("round " + std::to_string (round) + ", instance " + std::to_string (i));
            EXPECT_EQ (listed (*processors[i]), everyUnit);
            EXPECT_EQ ((int) stateOf (*processors[i])[DEVICE_COUNT], numUnits);
        }
    }
}

TEST_F (ConnectionControlTest, AProcessorDestroyedWhileItsSweepWaitsForItsTurnEndsAtOnce)
{
    // Nobody answers on four subnets: the first instance's search holds the discovery port for a
    // reply window each, plus one for the fallback address.
    std::vector<KAW::Platform::AdapterAddress> silentSubnets;
    for (juce::uint32 subnet = 0; subnet < 4; ++subnet)
    {
        KAW::Platform::AdapterAddress adapter;
        adapter.address = (10u << 24) | (77u << 16) | (subnet << 8) | 1u;
        adapter.mask = 0xffffff00u;
        adapter.hasBroadcast = true;
        silentSubnets.push_back (adapter);
    }

    auto& holder = addProcessor (std::make_unique<testsupport::FixedAdapterSource> (silentSubnets));
    auto& waiter = addProcessor();
    SearchCounter holderSearches, waiterSearches;
    auto holderState = stateOf (holder);
    auto waiterState = stateOf (waiter);
    holderState.addListener (&holderSearches);
    waiterState.addListener (&waiterSearches);

    ProcessorTestAccess (holder).runDiscoverySweep();
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return holderSearches.starts == 1; }, 5000));
    ProcessorTestAccess (waiter).runDiscoverySweep();
    testsupport::pumpFor (200);
    EXPECT_EQ (waiterSearches.starts, 0) << "the second search waits for the first";
    EXPECT_TRUE (ProcessorTestAccess (waiter).sweepRunning());

    waiterState.removeListener (&waiterSearches);
    processors.pop_back();
    holderState.removeListener (&holderSearches);

    EXPECT_TRUE (ProcessorTestAccess (holder).sweepRunning()) << "the destroyed instance waited for the other's search";
}
