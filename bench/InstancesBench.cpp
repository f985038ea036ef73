// Timed tool: N plug-in instances in one process (a small plug-in host) on one simulated unit,
// for N = 1, 4, 16 and 64 (or the counts given as arguments):
// - connection: from each instance's editor opening to the first report it applies;
// - lost reports: of the unit's reports sent after an instance applied its first, how many it
//   never applied, while the others connected and for a few seconds after;
// - rest: what the N instances cost with their editors closed and nothing to send (CPU, wake-ups,
//   threads; the simulator's own threads are left out);
// - playing: the same while a stand-in for the host's audio thread runs 512-frame blocks at 48 kHz
//   in real time through every instance, nothing changing; that thread itself is left out, so
//   what is left is what the plug-in's own threads pay for a playing host;
// - sweeps: once all are bound, two more units that only answer (no stream, no announcements)
//   join; of the discovery searches that the bound instances then make, how many heard all
//   three units, and how many sweeps gave up waiting for their turn at the discovery port (the
//   searches of a process take turns there). Their sweeps line up, since each sweeps on its
//   first bound tick.
// The unit streams to the port it announces on, every 100 ms, and announces every second, as it
// does out of the box. Each editor is closed right after it opened, as a user may: the instance
// keeps connecting, and no window needs a display. Run inside scripts/netns.sh (it adds its own
// test hosts):
//   scripts/netns.sh build/release/bench/instances_bench [N ...]
#include "core/PluginProcessor.h"
#include "discovery/DiscoveryTestHosts.h"
#include "link/StateIdentifiers.h"
#include "support/MessageLoop.h"
#include "support/NetworkGuard.h"
#include "support/ProcessLoad.h"
#include "support/ProcessorTestAccess.h"

#include <unitsim/NetUtil.h>
#include <unitsim/Simulator.h>

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using namespace StateIdentifiers;

namespace
{
constexpr const char* unitIp = "10.77.0.2";
constexpr int connectTimeoutMs = 120000;
constexpr int settleMs = 600;
constexpr int afterConnectMs = 5000;
constexpr int inFlightMs = 300;
constexpr int restSettleMs = 3000;
constexpr double restMeasureMs = 10000.0;
constexpr double playSettleMs = 1000.0;
constexpr double playMeasureMs = 15000.0;
constexpr int blockFrames = 512;
constexpr double sampleRate = 48000.0;
constexpr int steadyFirstMeter = -4000;
constexpr int steadySecondMeter = -800;
constexpr const char* quietUnitIps[] = { "10.77.0.3", "10.77.0.4" };
constexpr int everyUnit = 1 + (int) std::size (quietUnitIps);
constexpr double sweepWatchMs = 25000.0; // past one sweep period after the rest measurement

// One instance and what the bench notes about it (message thread only).
struct Instance : juce::ValueTree::Listener
{
    Instance()
        : processor (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter())),
          tree (KAW::ProcessorTestAccess (*processor).state())
    {
        KAW::ProcessorTestAccess (*processor).setAdapterSource (testsupport::FixedAdapterSource::testSubnet());
        tree.addListener (this); // on the member: a ValueTree's listeners belong to that handle
    }

    ~Instance() override
    {
        tree.removeListener (this);
    }

    void openAndCloseEditor()
    {
        openedAt = juce::Time::getMillisecondCounterHiRes();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        processor->editorBeingDeleted (editor.get());
    }

    bool applyingReports()
    {
        return tree[DEVICE_IP].toString() == unitIp && (bool) tree[UDP_CONNECTED] && ! (bool) tree[PLUGIN_INIT];
    }

    void startCountingSearches()
    {
        countingSearches = true;
        unitsPerSearch.clear();
        givenUpBefore = KAW::ProcessorTestAccess (*processor).searchesGivenUp();
    }

    int searchesGivenUp() { return KAW::ProcessorTestAccess (*processor).searchesGivenUp() - givenUpBefore; }

    // Searches that ended, and how many of them heard every unit. The last one counts only
    // once no sweep is queued or running any more.
    std::pair<int, int> searchesEndedAndComplete()
    {
        auto ended = (int) unitsPerSearch.size();
        if (ended > 0 && KAW::ProcessorTestAccess (*processor).sweepRunning())
            --ended;

        const auto complete = (int) std::count (unitsPerSearch.begin(), unitsPerSearch.begin() + ended, everyUnit);
        return { ended, complete };
    }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        if (property == UDP_JSON_DATA_COMP)
            ++reportsApplied;

        // A search publishes BROADCAST true as it begins and DEVICE_COUNT as it finds units.
        if (countingSearches && property == BROADCAST && (bool) tree[BROADCAST])
            unitsPerSearch.push_back (0);

        if (property == DEVICE_COUNT && ! unitsPerSearch.empty())
            unitsPerSearch.back() = std::max (unitsPerSearch.back(), (int) tree[DEVICE_COUNT]);

        if (property == UDP_CONNECTED && connectedAt > 0.0 && ! (bool) tree[UDP_CONNECTED])
            ++streamLosses;
    }

    std::unique_ptr<KAW::PluginProcessor> processor;
    juce::ValueTree tree;
    double openedAt = 0.0, connectedAt = 0.0;
    long long reportsApplied = 0, reportsAtConnect = 0;
    std::uint64_t sentAtConnect = 0;
    int streamLosses = 0;
    bool countingSearches = false;
    int givenUpBefore = 0;
    std::vector<int> unitsPerSearch;
};

// A host's audio thread: a block through every instance, paced in real time.
class HostAudio
{
public:
    explicit HostAudio (std::vector<std::unique_ptr<Instance>>& playing) : instances (playing)
    {
        for (auto& instance : instances)
            instance->processor->prepareToPlay (sampleRate, blockFrames);

        thread = std::thread ([this] { run(); });
        while (threadId.load() == 0)
            std::this_thread::yield();
    }

    ~HostAudio()
    {
        stop = true;
        thread.join();

        for (auto& instance : instances)
            instance->processor->releaseResources();
    }

    int tid() const { return threadId.load(); }

private:
    void run()
    {
        ::pthread_setname_np (::pthread_self(), "Host Audio");
        threadId = (int) ::syscall (SYS_gettid);

        juce::AudioBuffer<float> buffer (2, blockFrames);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (blockFrames / sampleRate));
        auto next = std::chrono::steady_clock::now();

        while (! stop)
        {
            for (auto& instance : instances)
            {
                buffer.clear();
                instance->processor->processBlock (buffer, midi);
            }

            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    std::vector<std::unique_ptr<Instance>>& instances;
    std::atomic<bool> stop { false };
    std::atomic<int> threadId { 0 };
    std::thread thread;
};

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Runs the message loop the way a host's loop does, blocking between events, for a while.
void runMessageLoopFor (double milliseconds)
{
    bool done = false;
    juce::Timer::callAfterDelay ((int) milliseconds, [&done] { done = true; });

    while (! done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

bool runOnce (int count)
{
    unitsim::Simulator sim;
    unitsim::UnitConfig config;
    config.address = unitIp;
    config.serial = "DV00000001";
    config.announceTarget = testsupport::pluginHostIp;
    auto& unit = sim.addUnit (config);

    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < count; ++i)
        instances.push_back (std::make_unique<Instance>());

    testsupport::pumpFor (settleMs); // settled, as in a host before the user opens the editors

    const auto start = juce::Time::getMillisecondCounterHiRes();
    for (auto& instance : instances)
        instance->openAndCloseEditor();

    const auto noteConnections = [&]
    {
        bool all = true;

        for (auto& instance : instances)
        {
            if (instance->connectedAt == 0.0 && instance->applyingReports())
            {
                instance->connectedAt = juce::Time::getMillisecondCounterHiRes();
                instance->reportsAtConnect = instance->reportsApplied;
                instance->sentAtConnect = unit.datagramsSent();
            }

            all = all && instance->connectedAt > 0.0;
        }

        return all;
    };

    const bool allConnected = testsupport::pumpUntil (noteConnections, connectTimeoutMs);
    const auto lastConnected = juce::Time::getMillisecondCounterHiRes();

    for (const auto* ip : quietUnitIps)
    {
        unitsim::UnitConfig quiet;
        quiet.address = ip;
        quiet.serial = std::string ("DV0000000") + ip[std::strlen (ip) - 1];
        quiet.streaming = false;
        sim.addUnit (quiet);
    }

    for (auto& instance : instances)
        instance->startCountingSearches();
    testsupport::pumpFor (afterConnectMs);
    const auto sentAtEnd = unit.datagramsSent();
    testsupport::pumpFor (inFlightMs); // the last datagrams sent land before counting

    std::vector<double> connectMs;
    long long lost = 0, worstLost = 0;
    int losses = 0;

    for (auto& instance : instances)
    {
        if (instance->connectedAt == 0.0)
            continue;

        connectMs.push_back (instance->connectedAt - instance->openedAt);
        const auto expected = (long long) (sentAtEnd - instance->sentAtConnect);
        const auto missed = std::max (0LL, expected - (instance->reportsApplied - instance->reportsAtConnect));
        lost += missed;
        worstLost = std::max (worstLost, missed);
        losses += instance->streamLosses;
    }

    std::printf ("N = %d\n", count);
    std::printf ("  connected: %d of %d; editor opened -> first applied report: median %.0f ms, max %.0f ms;"
                 " all connected %.0f ms after the first editor opened\n",
                 (int) connectMs.size(), count, median (connectMs),
                 connectMs.empty() ? 0.0 : *std::max_element (connectMs.begin(), connectMs.end()),
                 lastConnected - start);
    std::printf ("  reports missed by bound instances: %lld in all, at most %lld by one; heartbeat losses: %d\n", lost,
                 worstLost, losses);

    // At rest: the unit's meters steady, so that no report changes anything.
    unit.setMeters (steadyFirstMeter, steadySecondMeter);
    runMessageLoopFor (restSettleMs);

    const auto before = benchsupport::snapshotOf (::getpid());
    runMessageLoopFor (restMeasureMs);
    const auto after = benchsupport::snapshotOf (::getpid());
    benchsupport::printLoad ("  at rest, editors closed:", benchsupport::loadBetween (before, after, unitsim::net::threadNamePrefix));

    {
        HostAudio audio (instances);
        runMessageLoopFor (playSettleMs);
        const auto playBefore = benchsupport::snapshotOf (::getpid());
        runMessageLoopFor (playMeasureMs);
        const auto playAfter = benchsupport::snapshotOf (::getpid());
        benchsupport::printLoad ("  playing, host's audio thread left out:",
                                 benchsupport::loadBetween (playBefore, playAfter, unitsim::net::threadNamePrefix, { audio.tid() }));
    }

    runMessageLoopFor (sweepWatchMs);
    int ended = 0, complete = 0, pending = 0, givenUp = 0;

    for (auto& instance : instances)
    {
        const auto [instanceEnded, instanceComplete] = instance->searchesEndedAndComplete();
        ended += instanceEnded;
        complete += instanceComplete;
        pending += KAW::ProcessorTestAccess (*instance->processor).sweepRunning() ? 1 : 0;
        givenUp += instance->searchesGivenUp();
    }

    std::printf ("  sweeps of the bound instances in %.0f s: %d ended, %d of them heard all %d units;"
                 " %d gave up waiting for their turn at the discovery port; %d still queued or running at the end\n",
                 (juce::Time::getMillisecondCounterHiRes() - lastConnected) / 1000.0, ended, complete, everyUnit, givenUp, pending);

    instances.clear();
    testsupport::pumpFor (50);
    return allConnected;
}
} // namespace

int main (int argc, char** argv)
{
    if (testsupport::refusesToRunOutsideANamespace())
        return 2;

    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back (std::max (1, std::atoi (argv[i])));
    if (counts.empty())
        counts = { 1, 4, 16, 64 };

    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    testsupport::ensureDiscoveryTestHosts();

    bool allConnected = true;
    for (const auto count : counts)
        allConnected = runOnce (count) && allConnected;

    juce::DeletedAtShutdown::deleteAll();
    return allConnected ? 0 : 1;
}
