/*
 * Checks the plugin's parameter layout as a host sees it, against fixed tables. The fixture builds
 * a fresh default KAW::PluginProcessor for each test. The first test walks getParameters() in host
 * order against expectedParameters. The second checks parameter kinds, unused IDs and linear
 * mapping through the value tree state. The third checks the knob and switch descriptors,
 * including that every knob ID resolves to a registered parameter, so any change to an ID, order,
 * range, default or rectangle needs the matching row here.
 */
#include "core/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One expected host parameter. Rows sit in host order, not ID order (ID 17 comes before 15), so
// row i must match getParameters()[i].
struct ParameterRow
{
    const char* id;
    const char* name;
    float end;      // 1 for switches
    float interval;
    // Plain value expected once the normalised default is mapped back through the range: 8 for
    // Display Brightness, 0 for every other row.
    float defaultValue;
    bool automatable;
};

// Host order, IDs, names, ranges, steps and defaults as the host must see them.
const ParameterRow expectedParameters[] = {
    { "0", "Attack", 255, 0.01f, 0, true },     { "1", "Release", 255, 0.01f, 0, true },
    { "2", "Input", 255, 0.01f, 0, true },      { "3", "Output", 255, 0.01f, 0, true },
    { "8", "Threshold", 255, 0.01f, 0, true },  { "10", "Mode", 10, 0.01f, 0, true },
    { "11", "ScFilter", 255, 0.01f, 0, true },  { "12", "Mix", 255, 0.01f, 0, true },
    { "17", "Input2", 255, 0.01f, 0, true },    { "15", "Attack2", 255, 0.01f, 0, true },
    { "18", "Output2", 255, 0.01f, 0, true },   { "19", "Threshold2", 255, 0.01f, 0, true },
    { "16", "Release2", 255, 0.01f, 0, true },  { "20", "ScFilter2", 255, 0.01f, 0, true },
    { "21", "Mix2", 255, 0.01f, 0, true },      { "14", "Bypass", 1, 1, 0, true },
    { "5", "Autogain", 1, 1, 0, true },         { "22", "Dual Mono", 1, 1, 0, true },
    { "6", "Meter Image", 20, 1, 0, false },    { "7", "Display Brightness", 15, 1, 8, false },
};
} // namespace

// A new processor for each test, so a value changed in one test cannot leak into another.
class ParameterLayout : public ::testing::Test
{
protected:
    KAW::PluginProcessor processor;
};

TEST_F (ParameterLayout, HostSeesTwentyParametersInOrder)
{
    const auto& parameters = processor.getParameters();
    // Ends the test before indexing expectedParameters, which has exactly 20 rows, if the count
    // differs.
    ASSERT_EQ (parameters.size(), 20);

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);

        // Every parameter must be ranged so its ID, range and default can be read; ASSERT_NE ends
        // the test at the first one that is not.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), expected.id);
        // 100 is the maximum string length given to getName, long enough that no expected name is
        // cut.
        EXPECT_EQ (ranged->getName (100), expected.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->isAutomatable(), expected.automatable);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, 0.0f);
        EXPECT_FLOAT_EQ (range.end, expected.end);
        EXPECT_FLOAT_EQ (range.interval, expected.interval);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        // The default and the current value are both normalised, so each is mapped back through
        // the range; matching results show a fresh processor starts at its default.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected.defaultValue);
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getValue()), expected.defaultValue);
    }
}

TEST_F (ParameterLayout, KindsAndLinearRanges)
{
    auto& apvts = processor.getValueTreeState();
    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (apvts.getParameter ("10")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (apvts.getParameter ("22")), nullptr);
    EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (apvts.getParameter ("7")), nullptr);

    // IDs 4, 9 and 13 are gaps in the numbering and must stay unregistered.
    for (auto* id : { "4", "9", "13" })
        EXPECT_EQ (apvts.getParameter (id), nullptr) << id;

    // With skew 1 the mapping is linear: 0.5 of 0..255 gives 127.5, and 0.5 of Mode's 0..10 gives
    // 5.
    EXPECT_FLOAT_EQ (apvts.getParameter ("0")->convertFrom0to1 (0.5f), 127.5f);
    EXPECT_FLOAT_EQ (apvts.getParameter ("10")->convertFrom0to1 (0.5f), 5.0f);
    // getValue is normalised, so the int default 8 on 0..15 reads as 8/15.
    EXPECT_FLOAT_EQ (apvts.getParameter ("7")->getValue(), 8.0f / 15.0f);
    // Checks by position rather than ID: index 5 holds Mode (ID 10) and index 8 holds Input2 (ID
    // 17).
    EXPECT_EQ (processor.getParameters()[5]->getName (100), "Mode");
    EXPECT_EQ (processor.getParameters()[8]->getName (100), "Input2");
}

TEST_F (ParameterLayout, KnobAndSwitchDescriptors)
{
    // max is read only for knobs; the switch rows carry 0 there.
    struct Rect { const char* id; const char* name; float max; int x, y, w, h; };

    const Rect knobs[] = {
        { "0", "Attack", 255, 424, 94, 128, 113 },     { "1", "Release", 255, 424, 326, 128, 113 },
        { "2", "Input", 255, 190, 127, 128, 113 },     { "3", "Output", 255, 1282, 127, 128, 113 },
        { "8", "Threshold", 255, 190, 293, 128, 113 }, { "10", "Mode", 10, 1048, 94, 128, 113 },
        { "11", "ScFilter", 255, 1048, 327, 128, 113 }, { "12", "Mix", 255, 1282, 293, 128, 113 },
        { "17", "Input2", 255, 190, 564, 128, 113 },   { "15", "Attack2", 255, 424, 531, 128, 113 },
        { "18", "Output2", 255, 1282, 564, 128, 113 }, { "19", "Threshold2", 255, 190, 730, 128, 113 },
        { "16", "Release2", 255, 424, 763, 128, 113 }, { "20", "ScFilter2", 255, 1048, 764, 128, 113 },
        { "21", "Mix2", 255, 1282, 730, 128, 113 },
    };
    const Rect switches[] = {
        { "14", "Bypass", 0, 643, 385, 60, 60 },
        { "5", "Autogain", 0, 1510, 223, 80, 80 },
        { "22", "Dual Mono", 0, 9, 223, 80, 80 },
    };

    const auto& knobDescriptors = processor.getKnobDescriptors();
    ASSERT_EQ (knobDescriptors.size(), 15);
    for (int i = 0; i < 15; ++i)
    {
        const auto& d = *knobDescriptors[i];
        const auto& e = knobs[i];
        SCOPED_TRACE (e.id);
        EXPECT_EQ (d.paramId.getParamID(), e.id);
        EXPECT_EQ (d.paramId.getVersionHint(), 1);
        EXPECT_EQ (d.name, e.name);
        EXPECT_FLOAT_EQ (d.minValue, 0.0f);
        EXPECT_FLOAT_EQ (d.maxValue, e.max);
        // Comparing whole rectangles makes a failure print all four bounds at once.
        EXPECT_EQ (juce::Rectangle<int> (d.x, d.y, d.width, d.height), juce::Rectangle<int> (e.x, e.y, e.w, e.h));
        // Each knob must drive a parameter registered in the value tree state.
        EXPECT_NE (processor.getValueTreeState().getParameter (e.id), nullptr);
    }

    const auto& switchDescriptors = processor.getSwitchDescriptors();
    ASSERT_EQ (switchDescriptors.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        const auto& d = *switchDescriptors[i];
        const auto& e = switches[i];
        SCOPED_TRACE (e.id);
        EXPECT_EQ (d.paramId.getParamID(), e.id);
        EXPECT_EQ (d.name, e.name);
        // All three switches start off, matching their default of 0 in expectedParameters.
        EXPECT_FALSE (d.defaultState);
        EXPECT_EQ (juce::Rectangle<int> (d.x, d.y, d.width, d.height), juce::Rectangle<int> (e.x, e.y, e.w, e.h));
    }
}
