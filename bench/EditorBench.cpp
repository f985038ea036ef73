// Editor timings: the host thread's time for the first opening in a process (cold, each in a new
// copy of this program) and for later reopenings (warm), from construction to the first paint on
// screen; one full repaint at design size and at 1.5x; the message thread's CPU share while the
// needles move.
// Run inside the private network namespace with a display:
//   scripts/netns.sh scripts/with-display.sh build/bench/editor_bench
#include "core/PluginProcessor.h"
#include "editor/WrappedDVKEditor.h"
#include "link/StateIdentifiers.h"
#include "support/ProcessorTestAccess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using namespace StateIdentifiers;

namespace
{
void pumpFor (double milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// One processor with connected state and a properties folder of its own for the whole run.
struct Bench
{
    Bench()
    {
        processor.reset (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));

        // No unit answers here: keep the processor from dropping the connected state set below.
        KAW::ProcessorTestAccess (*processor).detachStateListener();
        auto state = processor->getValueTreeState().state;
        state.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
        state.setProperty (DEVICE_IP, "10.77.0.2", nullptr);
        state.setProperty (CONNECTION, true, nullptr);
        state.setProperty (UDP_CONNECTED, true, nullptr);
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("drovamat-bench-" + juce::Uuid().toString());
        folder.createDirectory();
    }

    ~Bench()
    {
        processor.reset();
        folder.deleteRecursively();
    }

    std::unique_ptr<WrappedDVKEditor> open()
    {
        return std::make_unique<WrappedDVKEditor> (*processor, folder);
    }

    void close (std::unique_ptr<WrappedDVKEditor>& editor)
    {
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    std::unique_ptr<KAW::PluginProcessor> processor;
    juce::File folder;
};

Bench* bench = nullptr;

// A desktop window around the editor that notices when the editor has been painted on screen.
struct PaintWatcher : juce::Component
{
    void paintOverChildren (juce::Graphics&) override { painted = true; }
    bool painted = false;
};

struct OpeningTimes
{
    double constructMs = 0.0, paintedMs = 0.0, threadCpuMs = 0.0;
};

// What a host's thread spends on one opening: the editor's construction, then its window up and
// painted once (the loop blocks between events, as a host's does).
OpeningTimes openOnScreen()
{
    OpeningTimes times;
    const auto startCpu = threadCpuSeconds();
    const auto start = juce::Time::getMillisecondCounterHiRes();

    auto editor = bench->open();
    times.constructMs = juce::Time::getMillisecondCounterHiRes() - start;

    PaintWatcher watcher;
    watcher.setSize (editor->getWidth(), editor->getHeight());
    watcher.addAndMakeVisible (*editor);
    watcher.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    watcher.setVisible (true);

    const auto deadline = start + 10000.0;
    while (! watcher.painted && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::dispatchNextMessageOnSystemQueue (false);

    times.paintedMs = watcher.painted ? juce::Time::getMillisecondCounterHiRes() - start : -1.0;
    times.threadCpuMs = (threadCpuSeconds() - startCpu) * 1000.0;

    watcher.removeFromDesktop();
    watcher.removeChildComponent (editor.get());
    bench->close (editor);
    return times;
}

void printOpening (const char* what, const std::vector<OpeningTimes>& runs)
{
    if (runs.empty())
    {
        std::printf ("%-20s no run completed\n", what);
        return;
    }

    const auto medianAndMax = [&runs] (double OpeningTimes::*field)
    {
        std::vector<double> values;
        for (const auto& run : runs)
            values.push_back (run.*field);
        std::sort (values.begin(), values.end());
        return std::make_pair (values[values.size() / 2], values.back());
    };

    const auto construct = medianAndMax (&OpeningTimes::constructMs);
    const auto painted = medianAndMax (&OpeningTimes::paintedMs);
    const auto cpu = medianAndMax (&OpeningTimes::threadCpuMs);
    std::printf ("%-20s construct %6.1f ms (max %6.1f)  to first paint %6.1f ms (max %6.1f)"
                 "  thread CPU %6.1f ms  (median of %d)\n",
                 what, construct.first, construct.second, painted.first, painted.second, cpu.first, (int) runs.size());
}

constexpr const char* coldOpeningFlag = "--cold-opening";
constexpr int coldRuns = 5;
constexpr int warmRuns = 10;

// The first opening in a process: each run is a fresh copy of this program.
std::vector<OpeningTimes> measureColdOpenings()
{
    std::vector<OpeningTimes> runs;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    for (int i = 0; i < coldRuns; ++i)
    {
        juce::ChildProcess child;
        if (! child.start (juce::StringArray { self, coldOpeningFlag }))
            continue;

        const auto reply = child.readAllProcessOutput().fromFirstOccurrenceOf ("opening:", false, false);
        auto numbers = juce::StringArray::fromTokens (reply.upToFirstOccurrenceOf ("\n", false, false), " ", "");
        numbers.removeEmptyStrings();

        if (numbers.size() == 3 && numbers[1].getDoubleValue() >= 0.0)
            runs.push_back ({ numbers[0].getDoubleValue(), numbers[1].getDoubleValue(), numbers[2].getDoubleValue() });
    }

    return runs;
}

// Reopenings after every editor had closed and JUCE's image cache had let go of unused pictures,
// as it does some seconds after the last close.
std::vector<OpeningTimes> measureWarmOpenings()
{
    std::vector<OpeningTimes> runs;
    openOnScreen();

    for (int i = 0; i < warmRuns; ++i)
    {
        juce::ImageCache::releaseUnusedImages();
        runs.push_back (openOnScreen());
    }

    return runs;
}

void BM_FullRepaint (benchmark::State& state)
{
    const auto scale = (double) state.range (0) / 100.0;
    auto editor = bench->open();
    const auto width = (int) (1600 * scale);
    editor->setSize (width, width * 487 / 1600);

    juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor->paintEntireComponent (g, true);
    }

    state.counters["width"] = editor->getWidth();
    state.counters["height"] = editor->getHeight();
    bench->close (editor);
}

// Stands in for the unit's meter reports, which the receiver posts to the message thread.
struct MeterReports : juce::Timer
{
    explicit MeterReports (juce::ValueTree treeToWrite) : tree (std::move (treeToWrite)) {}

    void timerCallback() override
    {
        ++step;
        tree.setProperty (COMP, -200 * (step % 60), nullptr);
        tree.setProperty ("COMP_R", -150 * (step % 80), nullptr);
    }

    juce::ValueTree tree;
    int step = 0;
};

// The needles tick every 110 ms and repaint; meter values arrive every 100 ms. Disconnected, the
// dimmed needles and faces are drawn through transparency layers. Measured on a real
// window under the X server, with the loop blocking between events as a host's loop does.
void BM_NeedlesMessageThreadShare (benchmark::State& state)
{
    constexpr double runMs = 5000.0;
    constexpr int reportIntervalMs = 100;

    for (auto _ : state)
    {
        auto tree = bench->processor->getValueTreeState().state;
        tree.setProperty (DUAL_MONO, state.range (0) != 0, nullptr);
        tree.setProperty (CONNECTION, state.range (1) != 0, nullptr);
        auto editor = bench->open();
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
        pumpFor (500.0);

        MeterReports reports (bench->processor->getValueTreeState().state);
        reports.startTimer (reportIntervalMs);

        const auto startWall = juce::Time::getMillisecondCounterHiRes();
        const auto startCpu = threadCpuSeconds();

        while (juce::Time::getMillisecondCounterHiRes() - startWall < runMs)
            juce::dispatchNextMessageOnSystemQueue (false);

        const auto cpu = threadCpuSeconds() - startCpu;
        const auto wall = (juce::Time::getMillisecondCounterHiRes() - startWall) / 1000.0;
        reports.stopTimer();
        state.counters["cpu_share_pct"] = 100.0 * cpu / wall;
        state.counters["reports"] = reports.step;

        editor->removeFromDesktop();
        bench->close (editor);
    }
}

BENCHMARK (BM_FullRepaint)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_NeedlesMessageThreadShare)->ArgNames ({ "dual", "connected" })->Args ({ 0, 1 })->Args ({ 1, 1 })->Args ({ 0, 0 })->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace

int main (int argc, char** argv)
{
    const bool coldChild = argc > 1 && juce::String (argv[1]) == coldOpeningFlag;

    if (! coldChild)
        benchmark::Initialize (&argc, argv);

    const juce::ScopedJuceInitialiser_GUI juce;
    {
        Bench b;
        bench = &b;

        if (coldChild)
        {
            const auto times = openOnScreen();
            std::printf ("opening: %.2f %.2f %.2f\n", times.constructMs, times.paintedMs, times.threadCpuMs);
        }
        else
        {
            printOpening ("cold editor opening", measureColdOpenings());
            printOpening ("warm editor opening", measureWarmOpenings());
            benchmark::RunSpecifiedBenchmarks();
        }

        bench = nullptr;
    }
    benchmark::Shutdown();
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
