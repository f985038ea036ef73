#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's size rules for every resize that goes through a constrainer (the resize corner, a
// host or window that resizes the editor constrained): the layout's shape, and a largest size
// whose width and height both fit the room its window has on the screen. JUCE's own rules bound
// the height but not the width the aspect ratio then asks for.
// Threads: message thread only.
class EditorSizeConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    EditorSizeConstrainer();

    void setLayout (bool dualMono);

    // The room in editor units; an empty room leaves the limits as they were.
    void setRoom (juce::Rectangle<int> room);

    // True while a size that passed these rules is being given to the editor.
    bool isApplyingBounds() const noexcept { return applying; }

    // The size these rules make of a wanted width: shaped and within the room.
    juce::Point<int> sizeForWidth (int width) const noexcept;

    void applyBoundsToComponent (juce::Component& component, juce::Rectangle<int> bounds) override;

private:
    void updateLimits();

    bool dualMono = false;
    int roomWidth = 0;
    int roomHeight = 0;
    bool applying = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorSizeConstrainer)
};
