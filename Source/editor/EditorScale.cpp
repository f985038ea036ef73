/*
 * Pure static arithmetic for the editor window's size: cleaning a stored scale, fitting it to
 * screen room and turning scale and width into width and height.
 */
#include "editor/EditorScale.h"

#include <algorithm>
#include <cmath>

int EditorScale::designHeightFor (bool dualMono) noexcept
{
    return dualMono ? designHeightDualMono : designHeight;
}

double EditorScale::sanitise (double storedScale) noexcept
{
    // 0, -1, NaN or infinity give 1.0; 5.0 becomes 4.0 and 0.1 becomes 0.25.
    if (! std::isfinite (storedScale) || storedScale <= 0.0)
        return defaultScale;

    return juce::jlimit (minimumScale, maximumScale, storedScale);
}

double EditorScale::scaleForWidth (int width) noexcept
{
    return (double) width / (double) designWidth;
}

double EditorScale::fitToArea (double scale, juce::Rectangle<int> area, bool dualMono) noexcept
{
    if (area.isEmpty())
        return scale;

    const auto fitting = std::min ((double) area.getWidth() / designWidth,
                                   (double) area.getHeight() / designHeightFor (dualMono));
    // Scale 1.0 in a 1280 x 800 area gives min(0.8, 1.64) = 0.8; tiny areas still give 0.25.
    return std::max (minimumScale, std::min (scale, fitting));
}

int EditorScale::largestWidthWithin (juce::Rectangle<int> area, bool dualMono) noexcept
{
    // heightForWidth truncates, so any width with width * designHeight < (height + 1) * 1600 fits.
    const auto byHeight = ((juce::int64) area.getHeight() + 1) * designWidth - 1;
    // For a 1920 x 400 area: (401 x 1600 - 1) / 487 = 1317, whose height 400 fits, while 1318
    // would be 401 high.
    const auto widest = std::min ((juce::int64) area.getWidth(), byHeight / designHeightFor (dualMono));
    // Never narrower than 400, the width at scale 0.25.
    return (int) std::max ((juce::int64) widthForScale (minimumScale), widest);
}

int EditorScale::widthForScale (double scale) noexcept
{
    // Scale 0.7 gives 1120.
    return (int) std::lround ((double) designWidth * scale);
}

int EditorScale::heightForWidth (int width, bool dualMono) noexcept
{
    // Integer arithmetic: exact, truncating like the design's own rule (487 x 0.7 = 340.9 -> 340).
    return (int) ((juce::int64) width * designHeightFor (dualMono) / designWidth);
}
