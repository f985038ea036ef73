#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class LabeledSlider;

// The "Device Settings" tab: the display brightness slider plus the controls the editor adds
// (VU face chooser, balance), stacked in one column. Message thread only.
class DeviceSettingsComponent : public juce::Component
{
public:
    explicit DeviceSettingsComponent (juce::AudioProcessorValueTreeState& valueTreeState);
    ~DeviceSettingsComponent() override;

    void addControl (std::unique_ptr<juce::Component> control);

    void paint (juce::Graphics& g) override;
    void resized() override;

    LabeledSlider* getBrightnessSlider() const noexcept { return brightnessSlider.get(); }
    const juce::OwnedArray<juce::Component>& getControls() const noexcept { return controls; }

private:
    juce::AudioProcessorValueTreeState& valueTreeState;
    std::unique_ptr<LabeledSlider> brightnessSlider;
    juce::OwnedArray<juce::Component> controls;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeviceSettingsComponent)
};
