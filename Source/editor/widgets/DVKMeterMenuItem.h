#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// One VU face in the face chooser's menu: its thumbnail, tinted while the mouse is over it.
// Message thread only.
class DVKMeterMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    explicit DVKMeterMenuItem (const juce::Image* thumbnail);
    ~DVKMeterMenuItem() override;

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

private:
    const juce::Image* thumbnail;
    bool highlighted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DVKMeterMenuItem)
};
