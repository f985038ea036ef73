#include "editor/widgets/VUMeterComponent.h"

VUMeterComponent::VUMeterComponent() = default;
VUMeterComponent::~VUMeterComponent() = default;

void VUMeterComponent::setImage (const juce::Image& newImage)
{
    image = newImage;
    repaint();
}

void VUMeterComponent::paint (juce::Graphics& g)
{
    if (image.isNull())
        return;

    g.drawImage (image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
}
