#pragma once

#include "editor/widgets/OverrideLED.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KAW
{
// A front-panel knob: a rotary slider with a lamp in its lower right corner that lights, and
// blocks the slider, while the unit reports that its own knob is being turned by hand.
// The flag lives in a MANUAL_OVERRIDE child of the knob's "PARAM" child of the state tree.
// Threads: lives on the message thread; tree notifications from other threads are posted there.
class SliderWithOverrideLED : public juce::Component,
                              public juce::ValueTree::Listener
{
public:
    explicit SliderWithOverrideLED (juce::ValueTree paramTree);
    ~SliderWithOverrideLED() override;

    void resized() override;

    // Binds the knob to another "PARAM" child (after the whole state tree was replaced) and shows
    // that child's current override flag.
    void setParamTree (juce::ValueTree newParamTree);
    const juce::ValueTree& getParamTree() const noexcept { return paramTree; }

    bool isOverrideShown() const { return led.isVisible(); }
    const OverrideLED& getLed() const noexcept { return led; }

    // The unit's override flag as stored under a "PARAM" child; false when there is none.
    static bool readOverrideFlag (const juce::ValueTree& paramTree);

    juce::Slider slider;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    void refreshFromTree();
    void showOverride (bool flag);

    OverrideLED led;
    juce::ValueTree paramTree;
    juce::Component::SafePointer<SliderWithOverrideLED> self { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliderWithOverrideLED)
};
} // namespace KAW
