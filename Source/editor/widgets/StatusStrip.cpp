/*
 * Draws a one-line status: fill and text colours chosen by kind, and the text centred in the
 * strip's full height with a side inset. setStatus repaints only on a real change. A kind outside
 * the enum paints transparent fill and text, so the strip shows nothing.
 */
#include "editor/widgets/StatusStrip.h"

namespace
{
constexpr float fontHeightFactor = 0.7f;
constexpr float textInset = 8.0f;
} // namespace

StatusStrip::StatusStrip()
{
    setInterceptsMouseClicks (false, false);
}

StatusStrip::~StatusStrip() = default;

void StatusStrip::setStatus (int newKind, const juce::String& newText)
{
    // Repeating the same status costs no repaint.
    if (newKind == kind && newText == text)
        return;

    kind = newKind;
    text = newText;
    repaint();
}

juce::Colour StatusStrip::fillColourFor (int k)
{
    switch (k)
    {
        case normal:    return juce::Colour (0xffffffff);
        case searching: return juce::Colour (0xffffd54f);
        case fault:     return juce::Colour (0xffd32f2f);
        default:        return juce::Colour (0x00000000);
    }
}

juce::Colour StatusStrip::textColourFor (int k)
{
    switch (k)
    {
        case normal:
        case searching: return juce::Colour (0xff000000);
        case fault:     return juce::Colour (0xffffffff);
        default:        return juce::Colour (0x00000000);
    }
}

void StatusStrip::paint (juce::Graphics& g)
{
    g.fillAll (fillColourFor (kind));
    g.setColour (textColourFor (kind));
    // The font scales with the strip: a 20 px strip gets a 14 px font.
    g.setFont ((float) getHeight() * fontHeightFactor);

    // The 8 px inset is taken from both sides; jmax stops a strip under 16 px wide from getting a
    // negative text width.
    const juce::Rectangle<float> area (textInset, 0.0f,
                                       juce::jmax (0.0f, (float) getWidth() - 2.0f * textInset),
                                       (float) getHeight());
    g.drawText (text, area, juce::Justification::centred, true);
}
