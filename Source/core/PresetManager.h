#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace Service
{
// Placeholder: the preset service lands with the presets.
class PresetManager
{
public:
    PresetManager (juce::AudioProcessorValueTreeState&, const juce::String&, const juce::String&) {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetManager)
};
} // namespace Service
