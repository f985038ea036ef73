#pragma once

#include <juce_graphics/juce_graphics.h>

// Push-button lamps and the bat-handle toggle switch.
class LampArt
{
public:
    // A round lamp button in a chrome bezel, lit (warm glow) or dark.
    static juce::Image lampButton (int size, bool lit);

    // A toggle switch seen from the front, lever up or down.
    static juce::Image toggleSwitch (int size, bool leverUp);
};
