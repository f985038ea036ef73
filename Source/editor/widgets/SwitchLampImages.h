#pragma once

#include <juce_graphics/juce_graphics.h>

// Which lamp picture a switch shows. A JUCE image button shows its down image while pressed and
// while its toggle is on: Autogain and Dual Mono light up when on, Bypass is lit while the unit
// is not bypassed.
struct SwitchLampImages
{
    juce::Image normal;
    juce::Image over;
    juce::Image down;

    static bool litWhenOn (int knobNumber);
    static SwitchLampImages forKnob (int knobNumber, const juce::Image& lit, const juce::Image& dark);
};
