/*
 * Paints the override lamp: a rounded square in its ledColourId colour (red unless the owner sets
 * another) with a faint black outline.
 */
#include "editor/widgets/OverrideLED.h"

namespace KAW
{
namespace
{
constexpr float cornerSize = 2.0f;
constexpr float outlineThickness = 0.5f;
constexpr juce::uint8 outlineAlpha = 76; // black at 0.3 opacity
} // namespace

OverrideLED::OverrideLED()
{
    setColour (ledColourId, juce::Colours::red);
    setSize (size, size);
}

OverrideLED::~OverrideLED() = default;

void OverrideLED::paint (juce::Graphics& g)
{
    // Half a pixel in, so the outline stays inside the bounds; jmax keeps the size from going
    // negative when the component is under one pixel wide.
    const juce::Rectangle<float> r (0.5f, 0.5f,
                                    (float) juce::jmax (0, getWidth() - 1),
                                    (float) juce::jmax (0, getHeight() - 1));

    g.setColour (findColour (ledColourId, false));
    g.fillRoundedRectangle (r, cornerSize);

    g.setColour (juce::Colours::black.withAlpha (outlineAlpha));
    g.drawRoundedRectangle (r, cornerSize, outlineThickness);
}
} // namespace KAW
