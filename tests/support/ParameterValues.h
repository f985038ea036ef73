#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace testsupport
{
// Sets a parameter by its plain (unnormalised) value, as a host or the editor would.
inline void setPlainValue (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, float plainValue)
{
    auto* parameter = apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

inline float plainValue (juce::AudioProcessorValueTreeState& apvts, const juce::String& id)
{
    return apvts.getRawParameterValue (id)->load();
}
} // namespace testsupport
