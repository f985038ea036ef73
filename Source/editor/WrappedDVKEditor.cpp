#include "editor/WrappedDVKEditor.h"

#include "core/PluginProcessor.h"

WrappedDVKEditor::WrappedDVKEditor (KAW::PluginProcessor& processor)
    : juce::AudioProcessorEditor (processor)
{
    setSize (designWidth, designHeight);
}

WrappedDVKEditor::~WrappedDVKEditor() = default;

void WrappedDVKEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}
