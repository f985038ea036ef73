/*
 * A needle drawn as a line from a pivot below the component to a tip, with a thin shadow. A timer
 * moves currentValue toward targetValue by the fraction smoothing on each tick, repaints the area
 * swept and stops once the needle has settled; setTargetValue starts it again. Derived classes
 * give the angle for a value through valueToAngle.
 */
#include "editor/widgets/MeterNeedle.h"

#include <cmath>

namespace KAW
{
namespace
{
// With a height of 100, the pivot is at y 130 and the needle is 113 long, so at angle 0 the tip is
// at y 17.
constexpr float pivotHeightFactor = 1.3f;
constexpr float lengthFactor = 1.13f;
constexpr float needleOpacity = 0.9f;
constexpr juce::uint8 shadowAlpha = 76; // black at 0.3 opacity
constexpr float shadowOffset = 1.0f;
constexpr float shadowWidthFactor = 0.8f;
} // namespace

MeterNeedle::MeterNeedle (juce::Colour needleColour)
    : colour (needleColour)
{
    startTimer (tickIntervalMs);
}

MeterNeedle::~MeterNeedle()
{
    stopTimer();
}

void MeterNeedle::setTargetValue (float value)
{
    targetValue = value;

    // Restarts only when the needle has somewhere to go and is not already moving.
    if (currentValue != targetValue && ! isTimerRunning())
        startTimer (tickIntervalMs);
}

void MeterNeedle::timerCallback()
{
    const auto previousValue = currentValue;
    const auto oldArea = getNeedleArea();
    // With a smoothing of 0.5 and a move from 0 to 10, the needle reads 5, then 7.5, then 8.75,
    // and so on.
    currentValue += (targetValue - currentValue) * smoothing;
    const auto newArea = getNeedleArea();

    // Only the strip the needle swept needs drawing again.
    if (newArea != oldArea)
        repaint (oldArea.getUnion (newArea).getSmallestIntegerContainer().getIntersection (getLocalBounds()));

    // Arrived, or so close that a step no longer changes the value: rest until the next target.
    if (currentValue == targetValue || currentValue == previousValue)
        stopTimer();
}

juce::Rectangle<float> MeterNeedle::getNeedleArea() const
{
    // The margin covers the stroke, the shadow's offset and one more pixel, so the repaint takes
    // in everything the needle drew.
    const auto margin = lineWidth + shadowOffset + 1.0f;
    return juce::Rectangle<float> (getPivot(), getTip()).expanded (margin);
}

juce::Point<float> MeterNeedle::getPivot() const
{
    // The pivot is at the horizontal centre, 1.3 heights down, which is outside the component.
    return { (float) getWidth() * 0.5f, (float) getHeight() * pivotHeightFactor };
}

juce::Point<float> MeterNeedle::getTip() const
{
    const auto pivot = getPivot();
    const auto length = (float) getHeight() * lengthFactor;
    const auto angle = valueToAngle (currentValue);
    // Angle 0 points straight up, and positive angles lean right.
    return { pivot.x + length * std::sin (angle), pivot.y - length * std::cos (angle) };
}

void MeterNeedle::paint (juce::Graphics& g)
{
    const auto pivot = getPivot();
    const auto tip = getTip();
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path needle;
    needle.startNewSubPath (pivot);
    needle.lineTo (tip);
    g.setColour (colour);
    // The 0.9 opacity applies to the needle colour set just before.
    g.setOpacity (needleOpacity);
    g.strokePath (needle, stroke);

    juce::Path shadow;
    // The shadow is drawn after the needle, 1 pixel down and right, at 0.8 of the line width.
    shadow.startNewSubPath (pivot.translated (shadowOffset, shadowOffset));
    shadow.lineTo (tip.translated (shadowOffset, shadowOffset));
    g.setColour (juce::Colours::black.withAlpha (shadowAlpha));
    g.strokePath (shadow, juce::PathStrokeType (lineWidth * shadowWidthFactor, juce::PathStrokeType::curved,
                                                juce::PathStrokeType::rounded));
}
} // namespace KAW
