#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace KAW
{
class PluginProcessor;
}

// The plug-in's editor window: shows the front panel scaled to the window.
class WrappedDVKEditor : public juce::AudioProcessorEditor
{
public:
    explicit WrappedDVKEditor (KAW::PluginProcessor& processor);
    ~WrappedDVKEditor() override;

    void paint (juce::Graphics& g) override;

    static constexpr int designWidth = 1600;
    static constexpr int designHeight = 487;
    static constexpr int designHeightDualMono = 924;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedDVKEditor)
};
