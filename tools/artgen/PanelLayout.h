#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the editor puts its controls, in editor design units, and how that maps onto the
// front-panel picture (the editor draws the picture 50 units below its top).
namespace PanelLayout
{
constexpr int panelWidth = 1600;
constexpr int panelHeight = 437;
constexpr int panelTop = 50;

struct Control
{
    const char* legend;
    int x, y, w, h;
    const char* lowEnd;   // text at the start of the scale (nullptr: none)
    const char* highEnd;  // text at the end of the scale
};

// Knobs of the first channel; the second channel reuses the same picture one panel lower.
constexpr Control knobs[] = {
    { "ATTACK", 424, 94, 128, 113, "FAST", "SLOW" },
    { "RELEASE", 424, 326, 128, 113, "FAST", "SLOW" },
    { "INPUT", 190, 127, 128, 113, nullptr, nullptr },
    { "OUTPUT", 1282, 127, 128, 113, nullptr, nullptr },
    { "THRESHOLD", 190, 293, 128, 113, nullptr, nullptr },
    { "MODE", 1048, 94, 128, 113, nullptr, nullptr },
    { "SC FILTER", 1048, 327, 128, 113, "OFF", "MAX" },
    { "MIX", 1282, 293, 128, 113, "DRY", "WET" },
};

constexpr Control bypassSwitch { "BYPASS", 643, 385, 60, 60, nullptr, nullptr };
constexpr Control autogainSwitch { nullptr, 1510, 223, 80, 80, nullptr, nullptr };
constexpr Control dualMonoSwitch { nullptr, 9, 223, 80, 80, nullptr, nullptr };

constexpr int meterX = 645, meterY = 103, meterW = 310, meterH = 183;
constexpr int addressX = 1240, addressY = 55, addressW = 350, addressH = 40;

// The knob filmstrip: square frames, one per step of the pointer.
constexpr int frameSize = 250;
constexpr int knobFrames = 180;

inline juce::Rectangle<float> onPanel (const Control& c)
{
    return { (float) c.x, (float) (c.y - panelTop), (float) c.w, (float) c.h };
}

inline juce::Rectangle<float> meterOnPanel()
{
    return { (float) meterX, (float) (meterY - panelTop), (float) meterW, (float) meterH };
}

inline juce::Rectangle<float> addressOnPanel()
{
    return { (float) addressX, (float) (addressY - panelTop), (float) addressW, (float) addressH };
}
} // namespace PanelLayout
