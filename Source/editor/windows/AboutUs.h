#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The about box: a desktop window that belongs to nobody and deletes itself when closed. Keep at
// most a SafePointer to it. One still open when JUCE shuts down (the last plug-in instance
// going) is deleted then. Message thread only.
class AboutUs : public juce::DocumentWindow,
                private juce::DeletedAtShutdown
{
public:
    AboutUs (juce::String title, juce::Colour background, juce::String serial, juce::String version,
             juce::String serialLabel);
    ~AboutUs() override;

    void closeButtonPressed() override;

    static constexpr int windowSize = 300;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutUs)
};
