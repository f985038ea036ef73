#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A VU face: one of the meter pictures, stretched over the component. Message thread only.
class VUMeterComponent : public juce::Component
{
public:
    VUMeterComponent();
    ~VUMeterComponent() override;

    void setImage (const juce::Image& newImage);
    const juce::Image& getImage() const noexcept { return image; }

    void paint (juce::Graphics& g) override;

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VUMeterComponent)
};
