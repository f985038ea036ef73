#include "editor/widgets/LookAndFeelSlider.h"

LookAndFeelSlider::LookAndFeelSlider() = default;
LookAndFeelSlider::~LookAndFeelSlider() = default;

void LookAndFeelSlider::setFilmstripImage (juce::Image image)
{
    filmstrip = std::move (image);

    if (filmstrip.isNull())
    {
        frameCount = 0;
        return;
    }

    frameCount = filmstrip.getHeight() / filmstrip.getWidth();

    if (frameCount > 0)
    {
        frameHeight = filmstrip.getHeight() / frameCount;
        frameWidth = filmstrip.getWidth();
    }
}

int LookAndFeelSlider::frameIndexFor (double value, double minimum, double maximum) const
{
    if (filmstrip.isNull() || frameCount <= 0)
        return -1;

    const auto v = (float) value;
    const auto lo = (float) minimum;
    const auto hi = (float) maximum;
    return (int) ((v - lo) / (hi - lo) * (float) (frameCount - 1));
}

void LookAndFeelSlider::drawRotarySlider (juce::Graphics& g, int, int, int width, int height,
                                          float, float, float, juce::Slider& slider)
{
    const auto index = frameIndexFor (slider.getValue(), slider.getMinimum(), slider.getMaximum());

    if (index < 0)
        return;

    g.drawImage (filmstrip, 0, 0, width, height, 0, index * frameHeight, frameWidth, frameHeight, false);
}
