#pragma once

#include "editor/widgets/MeterNeedle.h"

namespace KAW
{
// The Drovamat's needle: white, jumps to its target on the next tick, and maps the unit's meter
// value (gain reduction in 1/800 dB, 0 at rest) onto the face's scale from -20 to 0.
class DVKMeterNeedle : public MeterNeedle
{
public:
    DVKMeterNeedle();
    ~DVKMeterNeedle() override;

    float valueToAngle (float value) const override;

    // The position along the face's scale, 0 at its left end (-20) and 1 at its right end (0).
    static float scalePosition (float value);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DVKMeterNeedle)
};
} // namespace KAW
