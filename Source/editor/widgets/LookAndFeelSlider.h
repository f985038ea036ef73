#pragma once

#include "editor/images/FilmstripFrames.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Draws a rotary slider as one frame of a filmstrip; the frame follows the slider's value
// linearly. Frames are decoded as they are first drawn. Message thread only.
class LookAndFeelSlider : public juce::LookAndFeel_V4
{
public:
    LookAndFeelSlider();
    ~LookAndFeelSlider() override;

    void setFilmstrip (std::shared_ptr<FilmstripFrames> frames);

    // A vertical strip: frames stacked top to bottom, each as high as the image is wide.
    void setFilmstripImage (const juce::Image& image);

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

    // The frame shown for a value of the range; -1 when there is nothing to draw.
    int frameIndexFor (double value, double minimum, double maximum) const;

    int getFrameCount() const noexcept { return filmstrip != nullptr ? filmstrip->getFrameCount() : 0; }
    int getFrameWidth() const noexcept { return filmstrip != nullptr ? filmstrip->getFrameWidth() : 0; }
    int getFrameHeight() const noexcept { return filmstrip != nullptr ? filmstrip->getFrameHeight() : 0; }

private:
    std::shared_ptr<FilmstripFrames> filmstrip;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeelSlider)
};
