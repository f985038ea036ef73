#pragma once

#include <juce_core/juce_core.h>

namespace KAW
{
// Reads the text of a unit report (one part of a stream datagram) into juce::var values, the way
// juce::JSON::parse reads well-formed JSON: the first object of the text, anything after it
// ignored; objects as DynamicObjects, arrays as var arrays, whole numbers as int (int64 beyond
// the int range), other numbers as double. Unlike JUCE's parser it is safe for any text: the
// input is read within its length only, digit runs of any length become doubles (1e23, not an
// overflowed integer), and nesting is bounded. Text that is not well-formed JSON, or whose first
// value is not an object, gives a void var; so does a member name that is empty or a text that
// holds a NUL escape, which JUCE's parser refused as well.
// Stateless; safe on any thread.
class UnitReportParser
{
public:
    static juce::var parse (const juce::String& text);

    // The unit's reports nest three levels deep.
    static constexpr int maxNesting = 32;

private:
    UnitReportParser() = delete;
};
} // namespace KAW
