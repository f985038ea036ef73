#pragma once

#include <juce_graphics/juce_graphics.h>

// Verifies a folder of generated pictures, and composes a preview of the assembled panel.
class ArtChecker
{
public:
    // Sizes of every file, thumbnails equal to the downscaled faces, the typeface readable.
    // Prints each fault; returns the number of faults.
    static int check (const juce::File& folder);

    // The panel with knobs, lamps and a face placed as the editor places them, plus needle
    // lines at known levels, so scales and pointers can be compared by eye.
    static juce::Image preview (const juce::File& folder, int faceIndex);

    // Some frames of the knob filmstrip at full size and as the editor stretches them.
    static juce::Image knobSheet (const juce::File& folder);
};
