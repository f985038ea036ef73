#pragma once

#include "core/PresetStatus.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace Service
{
// Reads a preset file as XML, checking the bytes first: JUCE's XML parser reads out of bounds on
// invalid UTF-8 and on character references cut short at the end of the text, recurses once per
// nesting level and expands declared entities. It only ever sees bounded, valid UTF-8 text,
// shallowly nested, with plain references and no declarations.
class PresetFileReader
{
public:
    static constexpr juce::int64 maxFileBytes = 1 << 20; // a preset is a few kilobytes
    static constexpr int maxNestingDepth = 32;           // a preset nests three levels

    // On success `xml` holds the document element with every text element removed.
    static PresetStatus read (const juce::File& file, std::unique_ptr<juce::XmlElement>& xml);
    // The same checks on bytes already in memory.
    static PresetStatus parse (const void* data, size_t size, std::unique_ptr<juce::XmlElement>& xml);

    // Exposed for tests.
    static bool isValidUtf8 (const void* data, size_t size) noexcept;
    static bool hasSafeMarkup (const juce::String& text, int maxDepth);
};
} // namespace Service
