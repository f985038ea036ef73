#pragma once

#include <juce_graphics/juce_graphics.h>

class FontSet;

// The front panel behind the editor's controls: brushed dark metal with knob scales, legends,
// switch mounts and the meter window. It is also stacked twice for the two-channel view, so
// its top and bottom edges are finished like the edges of a separate rack panel.
class PanelArt
{
public:
    // The panel of the second channel, stacked below the first in the two-channel view, has no
    // controls that only the first channel carries (Mode, the switches, the address display).
    enum class Channel { first, second };

    static juce::Image render (const FontSet& fonts, Channel channel = Channel::first);

    // Centre of a knob scale on the panel, in panel units.
    static juce::Point<float> knobCentre (int knobIndex);

    // Radius (panel units) of the inner edge of a knob scale and of its numbers.
    static constexpr float scaleInner = 47.0f;
    static constexpr float scaleMajorOuter = 54.5f;
    static constexpr float scaleMinorOuter = 51.0f;
    static constexpr float numberRadius = 63.0f;
    static constexpr float legendOffset = 81.0f;

private:
    static void paintFirstChannelSwitches (juce::Graphics& g, const FontSet& fonts);
    static juce::Image brushedMetal (int width, int height, juce::int64 seed);
};
