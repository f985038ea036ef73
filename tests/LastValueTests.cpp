// The user's last value wins: against a unit whose reports lag behind what it was sent, and
// against requests that the unit drops, refuses or resets. Real sockets, the simulated unit and
// the real message loop.

#include "core/HostStateBlob.h"
#include "core/PluginProcessor.h"
#include "editor/WrappedDVKEditor.h"
#include "link/StateIdentifiers.h"
#include "support/DVKEditorTestAccess.h"
#include "support/MessageLoop.h"
#include "support/ParameterValues.h"
#include "support/ProcessorTestAccess.h"
#include "support/TempFolder.h"

#include <unitsim/Simulator.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <map>
#include <thread>

using namespace StateIdentifiers;
using testsupport::pumpFor;
using testsupport::pumpUntil;
using unitsim::LogEntry;

namespace
{
constexpr const char* unitIp = "127.0.0.2";
constexpr const char* hubIp = "127.0.0.1";
constexpr int streamPort = 50012;
constexpr int streamIntervalMs = 100;
constexpr int waitMs = 8000;
// After the holds are over, long enough for any report still on its way to arrive and be applied.
constexpr int watchMs = 4 * streamIntervalMs;
constexpr int roundsPerCase = 8;
constexpr int bypassKnob = 14;
constexpr int blinkIntervalMs = 300;

using KnobValues = std::map<int, int>; // knob -> unit value

// What a host sees of the parameters: the last value each one announced, from any thread.
class HostView : public juce::AudioProcessorListener
{
public:
    float last (int index) const { return values[(size_t) index].load(); }

private:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        if (index >= 0 && index < (int) values.size())
            values[(size_t) index] = value;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::array<std::atomic<float>, 32> values {};
};

// One processor bound to one simulated unit that streams to it every 100 ms.
class LastValue : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unitsim::UnitConfig config;
        config.address = unitIp;
        config.streamTarget = hubIp;
        config.streamPort = streamPort;
        config.streamIntervalMs = streamIntervalMs;
        ASSERT_NO_THROW (unit = &sim.addUnit (config));

        processor->addListener (&host);
        state.setProperty (DEVICE_IP, unitIp, nullptr);
        state.setProperty (DEVICE_PORT, streamPort, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return ! (bool) state[PLUGIN_INIT]; }, waitMs)) << "no report arrived";
    }

    void TearDown() override
    {
        closeEditor();
        if (processor != nullptr)
            processor->removeListener (&host);
        processor.reset();
    }

    void setLag (int periods)
    {
        auto faults = unit->faults();
        faults.streamLagPeriods = periods;
        ASSERT_TRUE (unit->setFaults (faults));
    }

    juce::RangedAudioParameter& parameter (int knob) const { return *processor->getValueTreeState().getParameter (juce::String (knob)); }

    void set (int knob, float plainValue) { testsupport::setPlainValue (processor->getValueTreeState(), juce::String (knob), plainValue); }

    int parameterIndex (int knob) const { return parameter (knob).getParameterIndex(); }

    int unitValueOf (int knob, float normalised) const
    {
        return (int) KAW::PluginProcessor::toUnitValue (knob, parameter (knob).convertFrom0to1 (normalised), access.dualMono());
    }

    // The unit, the parameter and the host agree on the value, and no hold is running.
    bool agree (int knob, int expected) const
    {
        return unit->knob (knob) == expected && unitValueOf (knob, parameter (knob).getValue()) == expected
               && unitValueOf (knob, host.last (parameterIndex (knob))) == expected && ! access.sentValueHeld (knob);
    }

    bool allAgree (const KnobValues& expected) const
    {
        for (const auto& [knob, value] : expected)
            if (! agree (knob, value))
                return false;
        return true;
    }

    std::string describe (const KnobValues& expected)
    {
        const auto received = receivedSince (seriesStart);
        std::string text;
        for (const auto& [knob, value] : expected)
        {
            text += "knob " + std::to_string (knob) + ": wanted " + std::to_string (value) + ", unit " + std::to_string (unit->knob (knob))
                    + ", parameter " + std::to_string (unitValueOf (knob, parameter (knob).getValue())) + ", host "
                    + std::to_string (unitValueOf (knob, host.last (parameterIndex (knob))))
                    + (access.sentValueHeld (knob) ? ", held" : "") + "; the unit received";
            if (received.count (knob) != 0)
                for (auto v : received.at (knob))
                    text += " " + std::to_string (v);
            text += "\n";
        }
        return text;
    }

    // Waits until everything agrees, then watches that it stays so.
    ::testing::AssertionResult settlesOn (const KnobValues& expected)
    {
        if (! pumpUntil ([&] { return allAgree (expected); }, waitMs))
            return ::testing::AssertionFailure() << "never agreed:\n" << describe (expected);

        pumpFor (watchMs);

        if (! allAgree (expected))
            return ::testing::AssertionFailure() << "went back:\n" << describe (expected);

        return ::testing::AssertionSuccess();
    }

    // Gives knobs a value through the knob road and waits until the unit and the plug-in hold it.
    void prepare (const KnobValues& values)
    {
        for (const auto& [knob, value] : values)
            set (knob, (float) value);
        ASSERT_TRUE (settlesOn (values));
    }

    // The values each knob received from the log position on.
    std::map<int, std::vector<int>> receivedSince (std::size_t from)
    {
        std::map<int, std::vector<int>> received;
        const auto entries = sim.log().entries();
        for (auto i = from; i < entries.size(); ++i)
            if (entries[i].kind == LogEntry::Kind::knobChange)
                received[entries[i].knob].push_back (entries[i].value);
        return received;
    }

    std::size_t knobRequestsWith (int knob, int value)
    {
        const auto pair = "/knob?" + std::to_string (knob) + "/" + std::to_string (value);
        return sim.log().count ([&] (const LogEntry& e)
                                { return e.kind == LogEntry::Kind::httpRequest && e.path.rfind (pair, 0) == 0; });
    }

    // The knob's value in the last knob report the plug-in stored.
    int reportedValue (int knob) const
    {
        const auto report = juce::JSON::parse (state[UDP_JSON_DATA_KNOBS].toString());
        return (int) report["knobs"][knob][0];
    }

public:
    // The series proper starts here: what came before only prepared it.
    void beginSeries() { seriesStart = sim.log().entries().size(); }

protected:
    std::size_t seriesStart = 0;

    DVKEditorTestAccess openEditor()
    {
        // Made directly, not through createEditor: the test binds the unit itself, so no
        // reconnection may start.
        editor = std::make_unique<WrappedDVKEditor> (*processor, propertiesFolder.folder);
        state.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
        state.setProperty (CONNECTION, true, nullptr);
        return DVKEditorTestAccess (*editor);
    }

    void closeEditor()
    {
        if (editor == nullptr)
            return;
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }

    unitsim::Simulator sim { unitsim::SimulatorConfig { false } };
    unitsim::Unit* unit = nullptr;
    std::unique_ptr<KAW::PluginProcessor> processor { dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()) };
    KAW::ProcessorTestAccess access { *processor };
    juce::ValueTree state { access.state() };
    HostView host;
    testsupport::TempFolder propertiesFolder;
    std::unique_ptr<WrappedDVKEditor> editor;
};

//==============================================================================
// A series of changes made the way users, hosts and presets make them; it returns the values the
// unit must end on.
struct SeriesCase
{
    const char* name;
    KnobValues (*run) (LastValue& test, int round);
};

class ChangeSeries : public LastValue, public ::testing::WithParamInterface<SeriesCase>
{
public:
    using LastValue::openEditor;
    using LastValue::parameter;
    using LastValue::prepare;
    using LastValue::processor;
    using LastValue::set;
    using LastValue::settlesOn;
    using LastValue::unitValueOf;
};

int startOf (int round) { return 20 + (round * 37) % 120; }

KnobValues dragInTheEditor (LastValue& baseTest, int round)
{
    auto& test = static_cast<ChangeSeries&> (baseTest);
    test.prepare ({ { 0, startOf (round) } });
    auto access = test.openEditor();
    test.beginSeries();
    auto& slider = access.knobs()[0]->slider; // knob "0", the first descriptor
    EXPECT_TRUE (slider.isEnabled());

    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> down { 60.0f, 100.0f };
    const auto downTime = juce::Time::getCurrentTime();
    const auto event = [&] (float rise, bool dragged)
    {
        return juce::MouseEvent (source, down.translated (0.0f, -rise), juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &slider, &slider, juce::Time::getCurrentTime(), down, downTime, 1, dragged);
    };

    slider.mouseDown (event (0.0f, false));
    for (int step = 1; step <= 8; ++step)
    {
        pumpFor (20);
        slider.mouseDrag (event (6.0f * (float) step, true));
    }
    slider.mouseUp (event (48.0f, true));

    return { { 0, test.unitValueOf (0, test.parameter (0).getValue()) } };
}

KnobValues changesFromTheHost (LastValue& baseTest, int round, int knob, int spacingMs)
{
    auto& test = static_cast<ChangeSeries&> (baseTest);
    const auto start = startOf (round);
    test.prepare ({ { knob, start } });
    test.beginSeries();

    // The host's own thread, as automation, a control surface or a script changes a parameter.
    std::atomic<bool> done { false };
    std::thread hostThread ([&]
    {
        for (int step = 1; step <= 5; ++step)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (spacingMs));
            auto& p = test.parameter (knob);
            p.setValueNotifyingHost (p.convertTo0to1 ((float) (start + 6 * step)));
        }
        done = true;
    });

    pumpUntil ([&] { return done.load(); }, waitMs);
    hostThread.join();
    return { { knob, start + 30 } };
}

KnobValues hostEvery20Ms (LastValue& test, int round) { return changesFromTheHost (test, round, 1, 20); }
KnobValues hostEvery40Ms (LastValue& test, int round) { return changesFromTheHost (test, round, 2, 40); }

// The unit's reports only move the plug-in when their text changes, so each of the next two
// series starts while the reports still change: right after other values were sent.
KnobValues presetLoad (LastValue& baseTest, int round)
{
    auto& test = static_cast<ChangeSeries&> (baseTest);
    KnobValues preset;
    for (int knob : { 0, 1, 2, 3, 8, 11, 12 })
        preset[knob] = startOf (round) + 10 * knob;

    test.prepare (preset);
    auto& presets = test.processor->getPresetManager();
    EXPECT_EQ (presets.savePreset ("series"), Service::PresetStatus::ok);

    test.beginSeries();
    for (const auto& [knob, value] : preset)
        test.set (knob, (float) (value / 2));
    pumpFor (30);
    EXPECT_EQ (presets.loadPreset ("series"), Service::PresetStatus::ok);
    return preset;
}

KnobValues dualMonoOn (LastValue& baseTest, int round)
{
    auto& test = static_cast<ChangeSeries&> (baseTest);
    constexpr std::pair<int, int> partners[] = { { 0, 15 }, { 1, 16 }, { 2, 17 }, { 3, 18 }, { 8, 19 }, { 11, 20 }, { 12, 21 } };
    const auto mode = round % 10;
    KnobValues channels { { 22, 0 }, { 10, mode } };
    for (const auto& [first, second] : partners)
    {
        channels[first] = startOf (round) + first;
        channels[second] = 200 - first;
    }
    test.prepare (channels);

    test.beginSeries();
    for (const auto& [first, second] : partners)
        test.set (first, (float) (channels[first] + 5));
    pumpFor (20);
    test.set (22, 1.0f);

    auto expected = channels;
    for (const auto& [first, second] : partners)
        expected[first] = expected[second] = channels[first] + 5;
    expected[22] = 1;
    expected[10] = mode + 12;
    return expected;
}

KnobValues modeInDualMono (LastValue& baseTest, int round)
{
    auto& test = static_cast<ChangeSeries&> (baseTest);
    test.prepare ({ { 22, 1 } });
    test.set (10, 0.0f);
    EXPECT_TRUE (test.settlesOn ({ { 10, 12 } }));
    test.beginSeries();

    const auto last = 4 + round % 6;
    for (int mode = 1; mode <= last; ++mode)
    {
        pumpFor (20);
        test.set (10, (float) mode);
    }
    return { { 10, last + 12 } };
}
} // namespace

TEST_P (ChangeSeries, EndsOnTheLastValueAndNeverSendsAnOlderOne)
{
    const auto& series = GetParam();

    for (int round = 0; round < roundsPerCase; ++round)
    {
        SCOPED_TRACE (std::string (series.name) + ", round " + std::to_string (round));
        setLag (1 + round % 2);
        closeEditor();

        const auto expected = series.run (*this, round);
        ASSERT_FALSE (HasFatalFailure());
        ASSERT_TRUE (settlesOn (expected));

        // Every knob's values reached the unit in order: never back to one it had left.
        for (const auto& [knob, values] : receivedSince (seriesStart))
        {
            if (expected.count (knob) == 0)
                continue;

            std::vector<int> sorted (values);
            if (values.front() <= values.back())
                std::sort (sorted.begin(), sorted.end());
            else
                std::sort (sorted.rbegin(), sorted.rend());

            EXPECT_EQ (values, sorted) << "knob " << knob;
            EXPECT_EQ (values.back(), expected.at (knob)) << "knob " << knob;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (LaggingUnit, ChangeSeries,
                          ::testing::Values (SeriesCase { "dragInTheEditor", dragInTheEditor },
                                             SeriesCase { "hostEvery20Ms", hostEvery20Ms },
                                             SeriesCase { "hostEvery40Ms", hostEvery40Ms },
                                             SeriesCase { "presetLoad", presetLoad },
                                             SeriesCase { "dualMonoOn", dualMonoOn },
                                             SeriesCase { "modeInDualMono", modeInDualMono }),
                          [] (const ::testing::TestParamInfo<SeriesCase>& info) { return std::string (info.param.name); });

//==============================================================================
struct FaultCase
{
    const char* name;
    unitsim::KnobRequestFault fault;
};

class FailingRequests : public LastValue, public ::testing::WithParamInterface<FaultCase>
{
};

// Retries: 4 tries of at most 1 s each plus 850 ms of pauses; what counts is that it is bounded.
constexpr int agreementBoundMs = 6000;
// Once the retries are over, a front-panel turn is held back by the longest hold at most, then
// seen in the unit's next report (one period late here); plus room for a loaded machine.
constexpr int frontPanelBoundMs = KAW::PluginProcessor::unconfirmedHoldMs + 2 * streamIntervalMs + 1000;

TEST_P (FailingRequests, UnitAndParameterAgreeAgainAndTheUnitStaysHeard)
{
    setLag (1);
    prepare ({ { 0, 100 } });

    // Caught once: the retry brings the user's value.
    auto faults = unit->faults();
    faults.knobRequests = GetParam().fault;
    faults.knobFaultsLeft = 1;
    ASSERT_TRUE (unit->setFaults (faults));
    set (0, 120.0f);
    EXPECT_TRUE (pumpUntil ([&] { return agree (0, 120); }, agreementBoundMs)) << describe ({ { 0, 120 } });

    // Caught every time: the unit keeps its value, and so does the parameter in the end.
    faults.knobFaultsLeft = -1;
    ASSERT_TRUE (unit->setFaults (faults));
    set (0, 140.0f);
    EXPECT_TRUE (pumpUntil ([&] { return agree (0, 120); }, agreementBoundMs)) << describe ({ { 0, 120 } });
    EXPECT_EQ (knobRequestsWith (0, 140), (std::size_t) KnobBatchProcessor::maxAttempts) << "followed the unit before every try failed";

    // Not deaf: a change on the unit's front panel reaches the parameter.
    unit->setKnob (0, 90);
    EXPECT_TRUE (pumpUntil ([&] { return agree (0, 90); }, frontPanelBoundMs)) << describe ({ { 0, 90 } });
}

INSTANTIATE_TEST_SUITE_P (Unit, FailingRequests,
                          ::testing::Values (FaultCase { "dropped", unitsim::KnobRequestFault::drop },
                                             FaultCase { "refused", unitsim::KnobRequestFault::status },
                                             FaultCase { "reset", unitsim::KnobRequestFault::reset }),
                          [] (const ::testing::TestParamInfo<FaultCase>& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (LastValue, TheUnitsOwnChangesStillReachTheParameter)
{
    setLag (2);
    prepare ({ { 3, 60 } });

    // A front-panel change once the hold is over; it is not sent back to the unit.
    beginSeries();
    unit->setKnob (3, 75);
    EXPECT_TRUE (pumpUntil ([&] { return agree (3, 75); }, waitMs)) << describe ({ { 3, 75 } });
    pumpFor (watchMs);
    EXPECT_EQ (receivedSince (seriesStart).count (3), 0u);

    // An overridden knob follows the unit even while it is held and a drag is under way.
    state.setProperty (MOUSE_DRAG, true, nullptr);
    set (3, 80.0f);
    ASSERT_TRUE (pumpUntil ([&] { return unit->knob (3) == 80; }, waitMs));
    unit->setOverride (3, true);
    unit->setKnob (3, 30);
    EXPECT_TRUE (pumpUntil ([&] { return agree (3, 30); }, waitMs)) << describe ({ { 3, 30 } });
    state.setProperty (MOUSE_DRAG, false, nullptr);
}

//==============================================================================
TEST_F (LastValue, IdentifyLeavesTheBypassValueFromBeforeTheBlink)
{
    prepare ({ { bypassKnob, 0 } });
    const auto toggles = [&] { return sim.log().count ([] (const LogEntry& e) { return e.kind == LogEntry::Kind::knobChange && e.knob == bypassKnob; }); };
    const auto before = toggles();
    processor->startIdentify();

    // The toggled key has come back in the unit's reports by the fifth toggle.
    ASSERT_TRUE (pumpUntil ([&] { return toggles() >= before + 5; }, waitMs));
    ASSERT_TRUE (pumpUntil ([&] { return reportedValue (bypassKnob) == 1; }, waitMs));
    EXPECT_FLOAT_EQ (testsupport::plainValue (processor->getValueTreeState(), "14"), 0.0f);

    // A host state and a preset saved now hold Bypass off.
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    const auto xml = KAW::HostStateBlob::decode (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "14")->getDoubleAttribute ("value"), 0.0);

    ASSERT_EQ (processor->getPresetManager().savePreset ("mid-blink"), Service::PresetStatus::ok);
    const auto preset = juce::XmlDocument::parse (processor->getPresetManager().getPresetFile ("mid-blink"));
    ASSERT_NE (preset, nullptr);
    EXPECT_EQ (preset->getChildByAttribute ("id", "14")->getDoubleAttribute ("value"), 0.0);

    // Closed mid-blink: the unit gets Bypass off back.
    ASSERT_TRUE (pumpUntil ([&] { return unit->knob (bypassKnob) == 1; }, waitMs));
    processor->removeListener (&host);
    processor.reset();
    EXPECT_EQ (unit->knob (bypassKnob), 0);
    pumpFor (2 * blinkIntervalMs);
    EXPECT_EQ (unit->knob (bypassKnob), 0) << "nothing toggles after the processor has gone";
}
