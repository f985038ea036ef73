#pragma once

#include "editor/windows/InfoWindow.h"

// A handle on one message window whose cause its owner watches: when the cause is gone (the
// stream is back, the unit asked about changed) the owner dismisses it, and it closes without
// an answer. The window still belongs to nobody and outlives the slot. Message thread only.
class InfoWindowSlot
{
public:
    InfoWindowSlot() = default;

    // Takes a window just made with `new`; one still held is dismissed first.
    void hold (InfoWindow* window);
    void dismiss();

    bool isOpen() const { return window != nullptr; }
    InfoWindow* get() const { return window.getComponent(); }

private:
    juce::Component::SafePointer<InfoWindow> window;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoWindowSlot)
};
