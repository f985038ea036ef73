#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Draws a rotary slider as one frame of a vertical filmstrip (frames stacked top to bottom, each
// as wide as the image); the frame follows the slider's value linearly. Message thread only.
class LookAndFeelSlider : public juce::LookAndFeel_V4
{
public:
    LookAndFeelSlider();
    ~LookAndFeelSlider() override;

    void setFilmstripImage (juce::Image image);

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

    // The frame shown for a value of the range; -1 when there is nothing to draw.
    int frameIndexFor (double value, double minimum, double maximum) const;

    int getFrameCount() const noexcept { return frameCount; }
    int getFrameWidth() const noexcept { return frameWidth; }
    int getFrameHeight() const noexcept { return frameHeight; }

private:
    juce::Image filmstrip;
    int frameCount = 0;
    int frameWidth = 0;
    int frameHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelSlider)
};
