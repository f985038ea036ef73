/*
 * Picks a switch's normal, over and down pictures from a lit and a dark lamp, by knob number.
 */
#include "editor/widgets/SwitchLampImages.h"

namespace
{
constexpr int autogainKnob = 5;
constexpr int dualMonoKnob = 22;
} // namespace

bool SwitchLampImages::litWhenOn (int knobNumber)
{
    return knobNumber == autogainKnob || knobNumber == dualMonoKnob;
}

SwitchLampImages SwitchLampImages::forKnob (int knobNumber, const juce::Image& lit, const juce::Image& dark)
{
    // Autogain and Dual Mono are lit only when down or on; every other knob is the reverse.
    if (litWhenOn (knobNumber))
        return { dark, dark, lit };

    return { lit, lit, dark };
}
