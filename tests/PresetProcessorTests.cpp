/*
 * Tests that the real plugin processor and its own preset manager work together. They check that a
 * load raises the processor's restoring flag only while it sets parameters, and that channel 2's
 * knobs keep their saved values whatever Dual Mono ("22") is before or after the load. They also
 * check that every loaded value reaches a simulated unit bound by address. Each test builds a
 * fresh processor through createPluginFilter and reaches its value tree state and preset manager
 * through fixture references.
 */
#include "PresetTestSupport.h"

#include "support/MessageLoop.h"
#include "support/ProcessorTestAccess.h"

#include <unitsim/Simulator.h>

#include <gtest/gtest.h>

#include <map>

using presettest::plainValue;
using presettest::setParameter;
using Service::PresetStatus;

namespace
{
// First-channel knobs and their second-channel partners.
const std::pair<const char*, const char*> channelPairs[] = {
    { "0", "15" }, { "1", "16" }, { "2", "17" }, { "3", "18" }, { "8", "19" }, { "11", "20" }, { "12", "21" },
};

// Each test gets its own processor instance, so parameter values set in one test do not carry into
// the next in memory.
struct PresetsOnTheProcessor : ::testing::Test
{
    // The processor's own service works in the test run's private documents folder.
    std::unique_ptr<KAW::PluginProcessor> processor { dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()) };
    // These references point into the processor and must stay declared after it: members
    // initialise in declaration order, so the processor already exists when they are bound.
    juce::AudioProcessorValueTreeState& apvts = processor->getValueTreeState();
    Service::PresetManager& presets = processor->getPresetManager();

    void SetUp() override
    {
        // A fatal failure here skips the test body, so no preset is saved or deleted unless the
        // manager's folder lies under the per-run temporary home.
        ASSERT_TRUE (presets.presetsFolder.getFullPathName().startsWith ("/tmp/drovamat-test-home-"))
            << "the test run must have a home of its own";
    }

    // Each partner is set after its first-channel knob, so both ends of a pair hold exactly the
    // given values when the loop finishes.
    void setChannels (float first, float second)
    {
        for (const auto& [one, two] : channelPairs)
        {
            setParameter (apvts, one, first);
            setParameter (apvts, two, second);
        }
    }
};
} // namespace

// The probe records the restoring flag at each change of "22". A load that changes it must report
// true, and a later user change must report false.
TEST_F (PresetsOnTheProcessor, RestoringFlagIsRaisedExactlyWhileALoadSetsParameters)
{
    struct FlagProbe : juce::AudioProcessorValueTreeState::Listener
    {
        explicit FlagProbe (KAW::PluginProcessor& p) : access (p) {}
        // The flag is read at the moment of notification, which for the load falls inside
        // loadPreset.
        void parameterChanged (const juce::String&, float) override { seen.add (access.restoringState()); }
        KAW::ProcessorTestAccess access;
        juce::Array<bool> seen;
    } probe (*processor);

    // The preset stores Dual Mono on, and the live value is then set off, so the load must move
    // "22" from 0 to 1 and notify the probe.
    setParameter (apvts, "22", 1.0f);
    ASSERT_EQ (presets.savePreset ("On"), PresetStatus::ok);
    setParameter (apvts, "22", 0.0f);

    // Listening starts after the save, so the expected two entries are the load's change and the
    // manual reset to 0 on the following line.
    apvts.addParameterListener ("22", &probe);
    ASSERT_EQ (presets.loadPreset ("On"), PresetStatus::ok);
    setParameter (apvts, "22", 0.0f);
    apvts.removeParameterListener ("22", &probe);

    EXPECT_EQ (probe.seen, juce::Array<bool> ({ true, false }));
    // Once loadPreset has returned, the flag must be lowered again.
    EXPECT_FALSE (KAW::ProcessorTestAccess (*processor).restoringState());
}

// A preset gives channel 2 its own values whatever Dual Mono does during the load (the knob
// road copies channel 1 over channel 2 only when the user switches Dual Mono on).
TEST_F (PresetsOnTheProcessor, LoadGivesChannelTwoItsOwnValuesInAndOutOfDualMono)
{
    // The copy that a load must not make: the user's own switch makes it.
    setChannels (100.0f, 40.0f);
    // Switching Dual Mono on by hand copies 100 over each partner's 40, which is the copy a load
    // must not repeat.
    setParameter (apvts, "22", 1.0f);
    for (const auto& [one, two] : channelPairs)
        ASSERT_FLOAT_EQ (plainValue (apvts, two), 100.0f) << "switching Dual Mono on copies " << one << " to " << two;
    setParameter (apvts, "22", 0.0f);

    for (const bool liveDualMono : { false, true })
    {
        for (const bool presetDualMono : { false, true })
        {
            SCOPED_TRACE (juce::String ("live ") + (liveDualMono ? "on" : "off") + ", preset " + (presetDualMono ? "on" : "off"));
            setChannels (200.0f, 50.0f);
            // Switching the preset's Dual Mono on copies 200 into channel 2, so setChannels runs
            // again to restore 50 before saving.
            setParameter (apvts, "22", presetDualMono ? 1.0f : 0.0f);
            setChannels (200.0f, 50.0f); // a copy made by the switch is undone
            ASSERT_EQ (presets.savePreset ("Split"), PresetStatus::ok);

            // The live state differs from the preset in every checked value. Clearing the name
            // lets the final check prove that the load set it.
            setParameter (apvts, "22", liveDualMono ? 1.0f : 0.0f);
            setChannels (10.0f, 20.0f);
            presets.presetNameValue = "";

            ASSERT_EQ (presets.loadPreset ("Split"), PresetStatus::ok);

            // For every pairing of live and preset Dual Mono, the loaded switch and both channels
            // must match the file, e.g. live on with preset off still gives 200 and 50.
            EXPECT_FLOAT_EQ (plainValue (apvts, "22"), presetDualMono ? 1.0f : 0.0f);
            for (const auto& [one, two] : channelPairs)
            {
                EXPECT_FLOAT_EQ (plainValue (apvts, one), 200.0f) << one;
                EXPECT_FLOAT_EQ (plainValue (apvts, two), 50.0f) << two;
            }
            EXPECT_EQ (presets.presetNameValue.toString(), "Split");
        }
    }
}

// What a load changes goes to the bound unit like any other change: every value, and Mode as
// the unit reads it, 12 higher in Dual Mono.
TEST_F (PresetsOnTheProcessor, ALoadedPresetReachesTheUnit)
{
    // Mode is knob 10. In Dual Mono the unit is expected to read it 12 higher, so a plain Mode of
    // 5 arrives as 17.
    constexpr const char* unitIp = "127.0.0.2";
    constexpr int modeKnob = 10;
    constexpr int dualMonoModeOffset = 12;

    unitsim::Simulator sim (unitsim::SimulatorConfig { false });
    unitsim::UnitConfig config;
    config.address = unitIp;
    config.streaming = false;
    sim.addUnit (config);

    // Setting DEVICE_IP to the simulated unit's address binds the processor's state to that unit.
    auto state = KAW::ProcessorTestAccess (*processor).state();
    state.setProperty (StateIdentifiers::DEVICE_IP, unitIp, nullptr);
    state.setProperty (StateIdentifiers::PLUGIN_INIT, false, nullptr);

    // Replays the simulator's log and keeps only the latest value per knob, because later changes
    // to a knob overwrite earlier entries.
    const auto lastValues = [&]
    {
        std::map<int, int> values;
        for (const auto& e : sim.log().entries())
            if (e.kind == unitsim::LogEntry::Kind::knobChange)
                values[e.knob] = e.value;
        return values;
    };

    for (const bool presetDualMono : { false, true })
    {
        SCOPED_TRACE (presetDualMono ? "Dual Mono preset" : "stereo preset");
        setParameter (apvts, "22", presetDualMono ? 1.0f : 0.0f);
        setChannels (200.0f, 50.0f);
        setParameter (apvts, "10", 5.0f);
        ASSERT_EQ (presets.savePreset ("Sent"), PresetStatus::ok);

        // The live state is the opposite of the preset in Dual Mono, channels and Mode. The wait
        // confirms that the unit has caught up, e.g. a stereo preset leaves live Dual Mono on, so
        // Mode 2 arrives as 14.
        setParameter (apvts, "22", presetDualMono ? 0.0f : 1.0f);
        setChannels (10.0f, 20.0f);
        setParameter (apvts, "10", 2.0f);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return lastValues()[modeKnob] == (presetDualMono ? 2 : 2 + dualMonoModeOffset); }, 5000));
        // Clearing the log leaves only the changes sent by the load for the checks below.
        sim.log().clear();

        ASSERT_EQ (presets.loadPreset ("Sent"), PresetStatus::ok);

        // "22" is sent as 0 or 1 and Mode as 5 or 17, depending on the preset's Dual Mono.
        std::map<int, int> expected { { 22, presetDualMono ? 1 : 0 }, { modeKnob, 5 + (presetDualMono ? dualMonoModeOffset : 0) } };
        for (const auto& [one, two] : channelPairs)
        {
            // Knob numbers are the parameter ids read as integers, e.g. "8" becomes knob 8.
            expected[juce::String (one).getIntValue()] = 200;
            expected[juce::String (two).getIntValue()] = 50;
        }

        // Messages arrive while the message loop is pumped, so the test waits, with 5000 as
        // pumpUntil's limit, until every expected knob shows its value.
        EXPECT_TRUE (testsupport::pumpUntil ([&]
                                             {
                                                 auto values = lastValues();
                                                 return std::all_of (expected.begin(), expected.end(), [&] (const auto& e) { return values[e.first] == e.second; });
                                             },
                                             5000));

        // Checks each knob again by itself so that a failure names the knob that missed its value.
        for (const auto& [knob, value] : expected)
            EXPECT_EQ (lastValues()[knob], value) << "knob " << knob;
    }
}
