#include "editor/widgets/VUMeterComponent.h"

// The face is scaled down from a large picture; keeping the scaled result spares that work on
// every needle tick, which repaints the area above the face.
VUMeterComponent::VUMeterComponent()
{
    setBufferedToImage (true);
}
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
