#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace KAW
{
// Placeholder: the unit stream receiver lands with the unit reports.
class UDPReceiver
{
public:
    explicit UDPReceiver (juce::AudioProcessorValueTreeState&) {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UDPReceiver)
};
} // namespace KAW
