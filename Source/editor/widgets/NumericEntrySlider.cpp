#include "editor/widgets/NumericEntrySlider.h"

#include <charconv>
#include <cmath>

// Returning the current value makes the slider keep it and show it again. JUCE's own reading
// (and a parameter's) takes the leading digits of any text, so "abc" became 0.
double NumericEntrySlider::getValueFromText (const juce::String& text)
{
    return parseNumber (text).value_or (getValue());
}

// std::from_chars: the host's locale must not change what a number is.
std::optional<double> NumericEntrySlider::parseNumber (const juce::String& text) const
{
    auto number = text.trim();
    const auto suffix = getTextValueSuffix().trim();

    if (suffix.isNotEmpty() && number.endsWith (suffix))
        number = number.dropLastCharacters (suffix.length()).trimEnd();

    if (number.startsWithChar ('+'))
        number = number.substring (1);

    if (number.isEmpty() || ! number.containsOnly ("0123456789.-") || ! number.containsAnyOf ("0123456789"))
        return std::nullopt;

    const auto utf8 = number.toStdString();
    double value = 0.0;
    const auto [end, error] = std::from_chars (utf8.data(), utf8.data() + utf8.size(), value);

    if (error != std::errc() || end != utf8.data() + utf8.size() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}
