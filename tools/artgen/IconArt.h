#pragma once

#include <juce_graphics/juce_graphics.h>

class FontSet;

// Small pictures: the menu icon, the gear icon, the maker's logo and the loading animation.
class IconArt
{
public:
    static juce::Image menuIcon (int size, bool pressed);
    static juce::Image gearIcon (int size, bool pressed);

    // Designed for the about box, which squeezes it into 200 x 36 units.
    static juce::Image logo (const FontSet& fonts, int width, int height);

    // frameCount frames of width x frameHeight stacked vertically, padded to totalHeight.
    static juce::Image loadingStrip (const FontSet& fonts, int width, int frameHeight,
                                     int frameCount, int totalHeight);

    // The kestrel mark, drawn into the given box.
    static void paintMark (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour);
};
