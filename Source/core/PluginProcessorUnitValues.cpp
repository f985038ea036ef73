/*
 * Converts between the numbers the unit uses for each knob and the host parameter whose id is that
 * knob number. toUnitValue scales or offsets a parameter value into the unit's numbering and
 * rounds it. applyDeviceKnobValue goes the other way: it reduces switch knobs to 0 or 1, undoes
 * the meter-image and mode offsets, and leaves the rest to setParameterFromDevice to snap into the
 * parameter's range. The mode offset depends on dual mono: the caller passes that flag into
 * toUnitValue, while the reverse direction reads the processor's dualMono member.
 */
#include "core/PluginProcessor.h"

#include <cmath>

namespace KAW
{
namespace
{
constexpr int autogainKnob = 5;
constexpr int meterImageKnob = 6;
constexpr int modeKnob = 10;
constexpr float autogainOnValue = 255.0f;
constexpr float meterImageOffset = 1.0f;
constexpr float dualMonoModeOffset = 12.0f;

// Knob 5 is both the autogain knob and a switch, so its parameter is 0 or 1 and the unit sees 0 or
// 255.
bool isSwitchKnob (int knob) { return knob == 5 || knob == 14 || knob == 22; }
// These knobs, and any number outside 0..22, have no host parameter, so reports for them are
// dropped.
bool hasNoParameter (int knob) { return knob == 4 || knob == 9 || knob == 13 || knob < 0 || knob > 22; }
} // namespace

float PluginProcessor::toUnitValue (int knob, float parameterValue, bool dualMonoOn)
{
    auto value = parameterValue;

    if (knob == autogainKnob)
        value *= autogainOnValue;
    else if (knob == meterImageKnob)
        value += meterImageOffset;
    else if (knob == modeKnob && dualMonoOn)
        value += dualMonoModeOffset;

    // Example: mode 3 with dual mono on becomes 15 for the unit; a meter image of 2.5 becomes 3.5
    // and then 4.
    return std::round (value); // halves away from zero
}

float PluginProcessor::modeFromUnitValue (float unitValue, bool dualMonoOn)
{
    return dualMonoOn ? unitValue - dualMonoModeOffset : unitValue;
}

void PluginProcessor::applyDeviceKnobValue (int knob, float unitValue)
{
    if (hasNoParameter (knob))
        return;

    if (isSwitchKnob (knob))
    {
        // Hosts see a switch as 0 or 1; the unit may report 255 for on.
        auto* parameter = apvts.getParameter (juce::String (knob));
        // Any report of 0.5 or more counts as on, so 1 and 255 both become 1.
        const auto normalised = unitValue >= 0.5f ? 1.0f : 0.0f;

        // Only a real change is sent on, so a repeated report produces no automation event in the
        // host.
        if (parameter != nullptr && ! juce::approximatelyEqual (normalised, parameter->getValue()))
            parameter->setValueNotifyingHost (normalised);

        return;
    }

    // Mirrors toUnitValue: meter image 1 from the unit becomes 0, and mode 15 with dual mono on
    // becomes 3.
    if (knob == meterImageKnob)
        setParameterFromDevice (knob, unitValue - meterImageOffset);
    else if (knob == modeKnob)
        setParameterFromDevice (knob, modeFromUnitValue (unitValue, dualMono));
    else
        setParameterFromDevice (knob, unitValue);
}

void PluginProcessor::setParameterFromDevice (int knob, float parameterValue)
{
    auto* parameter = apvts.getParameter (juce::String (knob));

    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    const auto normalised = range.convertTo0to1 (range.snapToLegalValue (parameterValue));

    if (! juce::approximatelyEqual (normalised, parameter->getValue()))
        parameter->setValueNotifyingHost (normalised);
}
} // namespace KAW
