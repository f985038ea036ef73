#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAW
{
// The small red lamp that lights while the unit's own knob is being turned by hand.
class OverrideLED : public juce::Component
{
public:
    enum ColourIds
    {
        ledColourId = 0x2000000
    };

    static constexpr int size = 10;

    OverrideLED();
    ~OverrideLED() override;

    void paint (juce::Graphics& g) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverrideLED)
};
} // namespace KAW
