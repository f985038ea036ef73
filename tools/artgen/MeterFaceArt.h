#pragma once

#include "MeterStyles.h"

// Draws one meter face. The face is designed in the units of the component the editor
// stretches it into, so every mark lands where the needle points for that level.
class MeterFaceArt
{
public:
    static constexpr int imageWidth = 800;
    static constexpr int imageHeight = 480;
    static constexpr int thumbnailFactor = 4;

    // The scale marks: printed number and the gain-reduction level it stands for.
    struct Mark
    {
        const char* text;
        float level;
    };
    static constexpr Mark marks[] = { { "10", -10.0f }, { "7", -7.0f }, { "5", -5.0f }, { "3", -3.0f },
                                      { "2", -2.0f },   { "1", -1.0f }, { "0", 0.0f } };
    static constexpr float minorLevels[] = { -9.0f, -8.0f, -6.0f, -4.0f, -2.5f, -1.5f, -0.5f };

    // Radii from the needle pivot, in component units.
    static constexpr float arcRadius = 188.0f;
    static constexpr float tickInner = 180.0f;
    static constexpr float tickOuter = 196.0f;
    static constexpr float numberRadius = 211.0f;

    static juce::Image render (const MeterStyle& style, const FontSet& fonts, juce::int64 seed);
    static juce::Image thumbnail (const juce::Image& face);

    // Component units to image pixels.
    static juce::AffineTransform componentToImage();
};
