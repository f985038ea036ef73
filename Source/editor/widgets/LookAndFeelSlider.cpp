/*
 * Picks and draws a filmstrip frame for a rotary slider: frameIndexFor maps the value linearly
 * onto the frame range, and drawRotarySlider stretches that frame over the slider.
 */
#include "editor/widgets/LookAndFeelSlider.h"

LookAndFeelSlider::LookAndFeelSlider() = default;
LookAndFeelSlider::~LookAndFeelSlider() = default;

void LookAndFeelSlider::setFilmstrip (std::shared_ptr<FilmstripFrames> frames)
{
    filmstrip = std::move (frames);
}

void LookAndFeelSlider::setFilmstripImage (const juce::Image& image)
{
    // The strip gets its own FilmstripFrames, not shared with other sliders.
    setFilmstrip (std::make_shared<FilmstripFrames> (image));
}

int LookAndFeelSlider::frameIndexFor (double value, double minimum, double maximum) const
{
    const auto frameCount = getFrameCount();

    if (frameCount <= 0)
        return -1;

    const auto v = (float) value;
    const auto lo = (float) minimum;
    const auto hi = (float) maximum;
    // Truncates toward zero: with a range of 0 to 10 and 101 frames, 2.5 lands on frame 25 and 10
    // on frame 100.
    return (int) ((v - lo) / (hi - lo) * (float) (frameCount - 1));
}

void LookAndFeelSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height,
                                          float, float, float, juce::Slider& slider)
{
    const auto index = frameIndexFor (slider.getValue(), slider.getMinimum(), slider.getMaximum());

    if (index < 0)
        return;

    const auto frame = filmstrip->getFrame (index);
    // Drawn at the slider's origin over its full width and height; the given x, y and angles are
    // not used.
    g.drawImage (frame, 0, 0, width, height, 0, 0, frame.getWidth(), frame.getHeight(), false);
}
