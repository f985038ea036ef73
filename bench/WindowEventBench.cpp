// Timed tool: how long X events wait for the message loop while the editor is at rest beside a
// streaming unit. A probe on an X connection of its own sends 10,000 close requests (client
// messages a window manager sends; JUCE hands them to the window on its message thread) to the
// editor's window, each alone (after the last one's answer and a short random pause), and times
// each answer. The loop is the program's own: it sleeps in poll() between events. The probe
// thread's own lateness in waking for each request tells machine noise apart from waits in the
// loop.
// Run inside scripts/netns.sh under a display (it adds its own test hosts):
//   scripts/netns.sh scripts/with-display.sh build/release/bench/window_event_bench
#include "core/PluginProcessor.h"
#include "editor/WrappedDVKEditor.h"
#include "link/StateIdentifiers.h"
#include "support/MessageLoop.h"
#include "support/NetworkGuard.h"
#include "support/ProcessorTestAccess.h"
#include "support/SubnetAdapterSource.h"
#include "support/WindowEventProbe.h"

#include <unitsim/Simulator.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace juce
{
// JUCE's Linux message loop step: with `false` it sleeps in poll() until something arrives.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace StateIdentifiers;
using KAW::ProcessorTestAccess;

namespace
{
constexpr const char* hostIp = "10.78.0.1";
constexpr const char* unitIp = "10.78.0.2";
constexpr int bindTimeoutMs = 60000;
constexpr int startupMs = 600;
constexpr int settleMs = 2000;
constexpr int requestCount = 10000;
constexpr double maxPauseMs = 4.0;
constexpr int stopAfterUnanswered = 10;
constexpr double answerTimeoutMs = 10000.0;
constexpr double lateAnswerMs = 50.0;
constexpr int streamIntervalMs = 50;

// The editor in a top-level window of its own, as the standalone program shows it; the window
// passes close requests to the probe.
class ProbedWindow : public juce::Component
{
public:
    explicit ProbedWindow (juce::Component& editor)
    {
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
    }

    void userTriedToCloseWindow() override
    {
        if (probe != nullptr)
            probe->answered();
    }

    unsigned long windowId() const { return (unsigned long) (juce::pointer_sized_uint) getWindowHandle(); }

    WindowEventProbe* probe = nullptr;
};

double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[std::min (values.size() - 1, (size_t) (fraction * (double) values.size()))];
}

void report (const char* what, const std::vector<double>& values)
{
    const auto longest = values.empty() ? 0.0 : *std::max_element (values.begin(), values.end());
    const auto late = std::count_if (values.begin(), values.end(), [] (double ms) { return ms > lateAnswerMs; });
    std::printf ("%-28s median %6.2f ms  p99 %6.2f ms  max %7.2f ms  > %.0f ms: %ld\n", what,
                 percentile (values, 0.5), percentile (values, 0.99), longest, lateAnswerMs, (long) late);
}

bool probeAtRest()
{
    unitsim::UnitConfig unit;
    unit.address = unitIp;
    unit.streamIntervalMs = streamIntervalMs;
    unitsim::Simulator sim;
    sim.addUnit (unit);

    std::unique_ptr<KAW::PluginProcessor> processor (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
    ProcessorTestAccess access (*processor);
    access.setAdapterSource (std::make_unique<testsupport::SubnetAdapterSource> (hostIp));
    testsupport::pumpFor (startupMs);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    bool ok = false;

    {
        ProbedWindow window (*editor);
        ok = testsupport::pumpUntil ([&] { return access.unitBound() && (bool) access.state()[UDP_CONNECTED]; }, bindTimeoutMs);
        testsupport::pumpFor (settleMs);

        if (ok)
        {
            WindowEventProbe::Options options;
            options.count = requestCount;
            options.maxPauseMs = maxPauseMs;
            options.answerTimeoutMs = answerTimeoutMs;
            options.stopAfterUnanswered = stopAfterUnanswered;
            WindowEventProbe probe (window.windowId(), options);
            window.probe = &probe;

            while (! probe.finished())
                juce::dispatchNextMessageOnSystemQueue (false);

            window.probe = nullptr;
            const auto result = probe.result();
            std::vector<double> answered;
            std::copy_if (result.answerMs.begin(), result.answerMs.end(), std::back_inserter (answered),
                          [] (double ms) { return ms >= 0.0; });

            std::printf ("%d of %d requests sent, each alone after a pause of up to %.0f ms; editor at rest, "
                         "unit streaming every %d ms\n",
                         (int) result.answerMs.size(), requestCount, maxPauseMs, streamIntervalMs);
            std::printf ("unanswered within %.0f s: %d (the probe stops after %d)\n", answerTimeoutMs / 1000.0,
                         result.unanswered(), stopAfterUnanswered);
            report ("answer", answered);
            report ("probe thread's own lateness", result.latenessMs);
        }
        else
        {
            std::printf ("the editor never connected to the simulated unit\n");
        }
    }

    processor->editorBeingDeleted (editor.get());
    editor.reset();
    processor.reset();
    testsupport::pumpFor (50);
    return ok;
}
} // namespace

int main()
{
    if (testsupport::refusesToRunOutsideANamespace())
        return 2;

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    if (! testsupport::addTestHostPair ("v", "10.78.0.1/24", "10.78.0.2/24"))
        return 1;

    const bool ok = probeAtRest();
    juce::DeletedAtShutdown::deleteAll();
    return ok ? 0 : 1;
}
