#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A combo box in a titled frame, bound to a host parameter (item index k is the value k).
// Message thread only.
class LabeledComboBox : public juce::GroupComponent
{
public:
    LabeledComboBox (const juce::String& title, juce::RangedAudioParameter& parameter);
    ~LabeledComboBox() override;

    void resized() override;

    juce::ComboBox comboBox;

private:
    std::unique_ptr<juce::ComboBoxParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LabeledComboBox)
};
