/*
 * Maps the unit's meter value to a needle angle in three steps. levelFor turns the value into a
 * level from -20 to 0, scalePosition places that level on the face's three-part scale, and
 * valueToAngle turns the position into an angle.
 */
#include "editor/widgets/DVKMeterNeedle.h"

#include <cmath>

namespace KAW
{
namespace
{
constexpr float floorValue = -16000.0f;    // at and below: the left end of the scale
constexpr float levelPerUnit = 0.00125f;   // the unit's value to scale level
constexpr float scaleBottom = -20.0f;
constexpr float firstJoint = -9.0f;
constexpr float secondJoint = -4.0f;
constexpr float oneEleventh = 0.0909090936f;
constexpr float firstJointPosition = 0.15f;
constexpr float secondJointPosition = 0.35f;
constexpr float rangeInterval = 0.001f;
constexpr float topSkew = 1.5f;
constexpr float angleSpan = 1.0187668800354004f;
constexpr float angleAtBottom = -0.6159985661506653f;

float levelFor (float value)
{
    // NaN and values below the floor go to the left end; the floor itself gives -16000 * 0.00125 =
    // -20, so the mapping stays continuous there.
    if (std::isnan (value) || value < floorValue)
        return scaleBottom;

    // Positive values are clamped to 0, the right end.
    return juce::jmin (value, 0.0f) * levelPerUnit;
}
} // namespace

DVKMeterNeedle::DVKMeterNeedle()
    : MeterNeedle (juce::Colours::white)
{
    // A smoothing of 1 makes each timer tick move the needle the whole way to its target.
    currentValue = 0.0f;
    smoothing = 1.0f;
    setTargetValue (0.0f);
}

DVKMeterNeedle::~DVKMeterNeedle() = default;

float DVKMeterNeedle::scalePosition (float value)
{
    const auto level = levelFor (value);

    // Linear from -20 to -9 over the first 0.15 of the scale: level -10 gives 0.15 * 10/11 ≈
    // 0.136.
    if (level <= firstJoint)
        return firstJointPosition * juce::jlimit (0.0f, 1.0f, (level - scaleBottom) * oneEleventh);

    if (level <= secondJoint)
    {
        // Linear from -9 to -4 over 0.15 to 0.35: level -6 gives 0.15 + 0.2 * 0.6 = 0.27.
        const juce::NormalisableRange<float> middle (firstJoint, secondJoint, rangeInterval, 1.0f);
        return firstJointPosition + (secondJointPosition - firstJointPosition) * middle.convertTo0to1 (level);
    }

    // Skewed from -4 to 0 over the rest of the scale; level 0 gives position 1.
    const juce::NormalisableRange<float> top (secondJoint, 0.0f, rangeInterval, topSkew);
    return secondJointPosition + (1.0f - secondJointPosition) * top.convertTo0to1 (level);
}

float DVKMeterNeedle::valueToAngle (float value) const
{
    // Position 0 gives angleAtBottom, and position 1 gives angleAtBottom plus angleSpan.
    return scalePosition (value) * angleSpan + angleAtBottom;
}
} // namespace KAW
