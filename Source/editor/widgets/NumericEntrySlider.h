#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// A slider whose text box takes numbers only: text that is not a number (letters, an empty box,
// "12x") leaves the value as it is, and the box shows it again. A number outside the range is
// clamped to it, and to the slider's steps. Message thread only.
class NumericEntrySlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    double getValueFromText (const juce::String& text) override;

    // The value of a plain decimal number ("12", "-3.5", "+.5", blanks around it, the slider's
    // suffix after it); nothing for any other text.
    std::optional<double> parseNumber (const juce::String& text) const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NumericEntrySlider)
};
