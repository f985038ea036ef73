#include "editor/EditorScale.h"

#include <algorithm>
#include <cmath>

int EditorScale::designHeightFor (bool dualMono) noexcept
{
    return dualMono ? designHeightDualMono : designHeight;
}

double EditorScale::sanitise (double storedScale) noexcept
{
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
    return std::max (minimumScale, std::min (scale, fitting));
}

int EditorScale::widthForScale (double scale) noexcept
{
    return (int) std::lround ((double) designWidth * scale);
}

int EditorScale::heightForWidth (int width, bool dualMono) noexcept
{
    // Integer arithmetic: exact, truncating like the design's own rule (487 x 0.7 = 340.9 -> 340).
    return (int) ((juce::int64) width * designHeightFor (dualMono) / designWidth);
}
