#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAW
{
// A meter needle drawn over a VU face. The pivot lies below the component, so only the upper part
// of the needle shows. Every tick the needle covers `smoothing` of the remaining way to its target
// and repaints the strip it swept. The ticks run only while the needle moves: a needle at rest
// wakes nothing until it is given a new target. Message thread only (the editor sets the target
// there).
class MeterNeedle : public juce::Component,
                    public juce::Timer
{
public:
    explicit MeterNeedle (juce::Colour needleColour);
    ~MeterNeedle() override;

    // Needle angle in radians for a meter value: 0 straight up, positive to the right.
    virtual float valueToAngle (float value) const = 0;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    // The value to move to; the next tick (at most one interval away) starts the move.
    void setTargetValue (float value);
    float getTargetValue() const noexcept { return targetValue; }

    // Where the needle's tip lies for the current value, in component coordinates.
    juce::Point<float> getPivot() const;
    juce::Point<float> getTip() const;

    static constexpr int tickIntervalMs = 110;

    juce::Colour colour;
    float currentValue = 0.0f;
    float smoothing = 0.15f;
    float lineWidth = 1.5f;

    // The area the needle and its shadow cover at the current value, in component coordinates.
    juce::Rectangle<float> getNeedleArea() const;

private:
    float targetValue = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterNeedle)
};
} // namespace KAW
