#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor window's size arithmetic. The scale is the window width over the design width 1600;
// the height follows from the width and the design height (487, or 924 in Dual Mono).
struct EditorScale
{
    static constexpr int designWidth = 1600;
    static constexpr int designHeight = 487;
    static constexpr int designHeightDualMono = 924;

    // Beyond these the window is unusable or larger than any screen.
    static constexpr double minimumScale = 0.25;
    static constexpr double maximumScale = 4.0;
    static constexpr double defaultScale = 1.0;

    static int designHeightFor (bool dualMono) noexcept;

    // A stored scale as it is used: zero, negative, not-a-number or infinite values give the
    // default; others are held to the usable range.
    static double sanitise (double storedScale) noexcept;

    static double scaleForWidth (int width) noexcept;

    // The scale, reduced where needed so that the window fits the area (a screen's usable part);
    // never below the minimum. An empty area leaves the scale alone.
    static double fitToArea (double scale, juce::Rectangle<int> area, bool dualMono) noexcept;

    // The widest window whose height (by the rule below) fits the area; never below the minimum
    // scale's width.
    static int largestWidthWithin (juce::Rectangle<int> area, bool dualMono) noexcept;

    // Width and height of the window for a scale; the width is rounded, so that a stored
    // width / 1600 reopens at the same width.
    static int widthForScale (double scale) noexcept;
    static int heightForWidth (int width, bool dualMono) noexcept;
};
