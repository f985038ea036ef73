#pragma once

#include "editor/widgets/NumericEntrySlider.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A horizontal slider in a titled frame, bound either to a host parameter or to a plain property
// of the state tree. Threads: lives on the message thread; tree notifications from other threads
// are posted there.
class LabeledSlider : public juce::GroupComponent,
                      public juce::ValueTree::Listener
{
public:
    // Bound to a parameter; the slider takes its range and value.
    LabeledSlider (juce::RangedAudioParameter& parameter, juce::AudioProcessorValueTreeState& valueTreeState,
                   const juce::String& title);

    // Bound to a state property named after the identifier (also the title); range 0 to 10.
    LabeledSlider (const juce::Identifier& property, juce::AudioProcessorValueTreeState& valueTreeState);

    ~LabeledSlider() override;

    void resized() override;

    NumericEntrySlider slider;

private:
    void setUpSlider (const juce::String& title);
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::AudioProcessorValueTreeState& valueTreeState;
    juce::String propertyName;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    juce::Component::SafePointer<LabeledSlider> self { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledSlider)
};
