// Editor timings: opening (construction to first paint), one full repaint at design size and at
// 1.5x, and the message thread's CPU share while the needles move.
// Run inside the private network namespace with a display:
//   scripts/netns.sh scripts/with-display.sh build/bench/editor_bench
#include "core/PluginProcessor.h"
#include "editor/WrappedDVKEditor.h"
#include "link/StateIdentifiers.h"
#include "support/ProcessorTestAccess.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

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

void BM_OpenEditorOffscreen (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto editor = bench->open();
        auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (image);
        state.PauseTiming();
        bench->close (editor);
        state.ResumeTiming();
    }
}

void BM_OpenEditorOnScreen (benchmark::State& state)
{
    for (auto _ : state)
    {
        PaintWatcher watcher;
        auto editor = bench->open();
        watcher.setSize (editor->getWidth(), editor->getHeight());
        watcher.addAndMakeVisible (*editor);
        watcher.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        watcher.setVisible (true);

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        while (! watcher.painted && juce::Time::getMillisecondCounterHiRes() < deadline)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (0);

        state.PauseTiming();
        if (! watcher.painted)
            state.SkipWithError ("no paint within 5 s");
        watcher.removeFromDesktop();
        watcher.removeChildComponent (editor.get());
        bench->close (editor);
        state.ResumeTiming();
    }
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

BENCHMARK (BM_OpenEditorOffscreen)->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_OpenEditorOnScreen)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (BM_FullRepaint)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_NeedlesMessageThreadShare)->ArgNames ({ "dual", "connected" })->Args ({ 0, 1 })->Args ({ 1, 1 })->Args ({ 0, 0 })->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    const juce::ScopedJuceInitialiser_GUI juce;
    {
        Bench b;
        bench = &b;
        benchmark::RunSpecifiedBenchmarks();
        bench = nullptr;
    }
    benchmark::Shutdown();
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
