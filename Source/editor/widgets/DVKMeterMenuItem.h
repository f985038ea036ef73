#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// One VU face in the face chooser's menu: its thumbnail, tinted while the mouse is over it. The
// thumbnail may be given as a source that is asked when the menu first needs it, so that building
// the chooser decodes no picture. Message thread only.
class DVKMeterMenuItem : public juce::PopupMenu::CustomComponent
{
public:
    using ThumbnailSource = std::function<const juce::Image*()>;

    explicit DVKMeterMenuItem (const juce::Image* thumbnail);
    explicit DVKMeterMenuItem (ThumbnailSource source);
    ~DVKMeterMenuItem() override;

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

private:
    const juce::Image* getThumbnail();

    ThumbnailSource source;
    const juce::Image* thumbnail = nullptr;
    bool highlighted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DVKMeterMenuItem)
};
