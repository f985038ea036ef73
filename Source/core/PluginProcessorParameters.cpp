/*
 * Builds the plug-in's parameters and the editor's control descriptors from the same two tables,
 * so each control's ID, name and range match its parameter. Every parameter ID is the knob number
 * as text with version 1; knob 10, for example, becomes "10". Knob rows become linear float
 * parameters running from 0 to their end value, and switch rows become bools that start off. Two
 * integer display settings are added separately and get no descriptor.
 */
#include "core/PluginProcessor.h"

namespace KAW
{
namespace
{
constexpr int parameterVersion = 1;
// Steps of 0.01 across 0 to end: a 255 knob has 25500 steps and Mode (0 to 10) has 1000.
constexpr float rangeInterval = 0.01f;
// A skew of 1 keeps the mapping linear: a normalised 0.5 on a 255 knob is 127.5.
constexpr float linearSkew = 1.0f;

juce::ParameterID idFor (int knob)
{
    return { juce::String (knob), parameterVersion };
}

void addFloatParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int knob, const juce::String& name, float end)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (idFor (knob), name,
                                                             juce::NormalisableRange<float> (0.0f, end, rangeInterval, linearSkew),
                                                             0.0f));
}

void addBoolParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int knob, const juce::String& name)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (idFor (knob), name, false));
}

// The two display settings: integers that the host may not automate (and presets leave out).
void addIntParameter (juce::AudioProcessorValueTreeState::ParameterLayout& layout, int knob, const juce::String& name, int maximum, int defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterInt> (idFor (knob), name, 0, maximum, defaultValue,
                                                           juce::AudioParameterIntAttributes().withAutomatable (false)));
}

// One float knob: its number, name, range end and top-left corner in the editor.
struct KnobRow
{
    int knob;
    const char* name;
    float end;
    int x, y;
};

struct SwitchRow
{
    int knob;
    const char* name;
    int x, y, size;
};

// Every knob descriptor gets this same box, whatever its row.
constexpr int knobWidth = 128;
constexpr int knobHeight = 113;

// Editor positions in design coordinates; second-channel knobs sit 437 lower (one panel height).
constexpr KnobRow knobRows[] = {
    { 0, "Attack", 255.0f, 424, 94 },     { 1, "Release", 255.0f, 424, 326 },
    { 2, "Input", 255.0f, 190, 127 },     { 3, "Output", 255.0f, 1282, 127 },
    { 8, "Threshold", 255.0f, 190, 293 }, { 10, "Mode", 10.0f, 1048, 94 },
    { 11, "ScFilter", 255.0f, 1048, 327 }, { 12, "Mix", 255.0f, 1282, 293 },
    { 17, "Input2", 255.0f, 190, 564 },   { 15, "Attack2", 255.0f, 424, 531 },
    { 18, "Output2", 255.0f, 1282, 564 }, { 19, "Threshold2", 255.0f, 190, 730 },
    { 16, "Release2", 255.0f, 424, 763 }, { 20, "ScFilter2", 255.0f, 1048, 764 },
    { 21, "Mix2", 255.0f, 1282, 730 },
};

// Switch positions; size serves as both width and height, so each switch is square.
constexpr SwitchRow switchRows[] = {
    { 14, "Bypass", 643, 385, 60 },
    { 5, "Autogain", 1510, 223, 80 },
    { 22, "Dual Mono", 9, 223, 80 },
};
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout PluginProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // The parameters are added in this order: knobs in table order, then switches, then the two
    // integers.
    for (const auto& row : knobRows)
        addFloatParameter (layout, row.knob, row.name, row.end);

    for (const auto& row : switchRows)
        addBoolParameter (layout, row.knob, row.name);

    addIntParameter (layout, 6, "Meter Image", 20, 0);
    addIntParameter (layout, 7, "Display Brightness", 15, 8);
    return layout;
}

void PluginProcessor::buildDescriptors()
{
    // Descriptors reuse the rows so each control's ID, name and range come from the same values as
    // its parameter.
    for (const auto& row : knobRows)
        knobDescriptors.add (new KnobDescriptor { idFor (row.knob), row.name, 0.0f, row.end,
                                                  row.x, row.y, knobWidth, knobHeight });

    for (const auto& row : switchRows)
        switchDescriptors.add (new SwitchDescriptor { idFor (row.knob), row.name, false,
                                                      row.x, row.y, row.size, row.size });
}
} // namespace KAW
