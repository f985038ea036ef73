#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the editor's meter needle points for a gain-reduction level, and the needle geometry
// relative to the face component. The face marks must sit exactly where the needle lands.
class NeedleCurve
{
public:
    // The component the faces are stretched into.
    static constexpr float faceWidth = 310.0f;
    static constexpr float faceHeight = 183.0f;

    static constexpr float pivotXFactor = 0.5f;
    static constexpr float pivotYFactor = 1.3f;
    static constexpr float lengthFactor = 1.13f;

    // Lowest part of the face hidden by the status strip, in component units.
    static constexpr float coveredBottom = 30.0f;

    // Level in dB (-20 .. 0) to angle in radians, 0 straight up, positive to the right.
    static float angleForLevel (float level);

    static juce::Point<float> pivot();
    static float needleLength();

    // Point at distance radius from the pivot along the needle for this level.
    static juce::Point<float> pointAt (float level, float radius);
};
