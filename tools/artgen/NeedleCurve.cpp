/*
 * Maps a gain-reduction level to a needle angle through a three-part curve, and places the pivot,
 * the needle length and points along the needle from the face component's size.
 */
#include "NeedleCurve.h"

#include <cmath>

float NeedleCurve::angleForLevel (float level)
{
    static constexpr float kneeLow = -9.0f;
    static constexpr float kneeHigh = -4.0f;
    static constexpr float bottom = -20.0f;
    static constexpr float angleSpan = 1.0187668800354004f;
    static constexpr float angleStart = -0.6159985661506653f;

    level = juce::jlimit (bottom, 0.0f, level);
    float p = 0.0f;

    // Level is turned into a fraction p that is then scaled into the angle range. From -20 to -9
    // dB, p runs 0 to 0.15 (0.0909 is 1/11). From -9 to -4 it runs 0.15 to 0.35 linearly. From -4
    // to 0 it runs 0.35 to 1 with skew 1.5. Example, -2 dB: 0.5^1.5 = 0.354, so p = 0.58.
    if (level <= kneeLow)
    {
        p = 0.15f * juce::jlimit (0.0f, 1.0f, (level - bottom) * 0.0909090936f);
    }
    else if (level <= kneeHigh)
    {
        const juce::NormalisableRange<float> range (kneeLow, kneeHigh, 0.001f, 1.0f);
        p = 0.15f + 0.2f * range.convertTo0to1 (level);
    }
    else
    {
        const juce::NormalisableRange<float> range (kneeHigh, 0.0f, 0.001f, 1.5f);
        p = 0.35f + 0.65f * range.convertTo0to1 (level);
    }

    return p * angleSpan + angleStart;
}

juce::Point<float> NeedleCurve::pivot()
{
    return { faceWidth * pivotXFactor, faceHeight * pivotYFactor };
}

float NeedleCurve::needleLength()
{
    return faceHeight * lengthFactor;
}

juce::Point<float> NeedleCurve::pointAt (float level, float radius)
{
    const auto angle = angleForLevel (level);
    const auto p = pivot();
    // Screen y grows downward, so angle 0 points straight up and positive angles lean right.
    return { p.x + radius * std::sin (angle), p.y - radius * std::cos (angle) };
}
