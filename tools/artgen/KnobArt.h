#pragma once

#include <juce_graphics/juce_graphics.h>

// The machined control knob: a black knurled skirt, a spun aluminium cap and a white pointer.
// A knob is drawn in "screen" units, the size at which the editor shows a frame, so that a
// frame stretched non-uniformly into its control still shows a round knob.
class KnobArt
{
public:
    struct View
    {
        int frameWidth;      // pixel size of one frame
        int frameHeight;
        float screenWidth;   // size the editor shows the frame at
        float screenHeight;
    };

    static constexpr float startDegrees = -135.0f;
    static constexpr float endDegrees = 135.0f;

    // Body radius as a fraction of the smaller screen side.
    static constexpr float radiusFactor = 0.372f;

    // Pointer angle of a frame, in radians, 0 pointing up, positive clockwise.
    static float pointerAngle (int frame, int frameCount);

    // Frames stacked top to bottom; frame i shows the pointer at pointerAngle (i, frameCount).
    static juce::Image filmstrip (const View& view, int frameCount);

    // The knob without its pointer, and the pointer alone on a clear background.
    static juce::Image plainFace (const View& view);
    static juce::Image pointerOverlay (const View& view);

private:
    struct Layers;
    static Layers makeLayers (const View& view);
    static juce::Image frame (const View& view, const Layers& layers, float angle, bool body,
                              bool pointer);
};
