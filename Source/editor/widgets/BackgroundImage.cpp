/*
 * Paints the panel picture, either stretched over the whole component or, in Dual Mono, twice
 * stacked at the picture's own size.
 */
#include "editor/widgets/BackgroundImage.h"

namespace KAW
{
BackgroundImage::BackgroundImage (const juce::Image& picture, const juce::Image& lowerPicture)
    : image (std::make_unique<juce::Image> (picture)),
      lowerImage (lowerPicture.isValid() ? lowerPicture : picture)
{
    setBufferedToImage (true);
}

BackgroundImage::~BackgroundImage() = default;

void BackgroundImage::setLowerPicture (const juce::Image& lowerPicture)
{
    // An invalid picture is ignored, so the current lower picture stays.
    if (lowerPicture.isValid())
        lowerImage = lowerPicture;
}

void BackgroundImage::paint (juce::Graphics& g)
{
    if (image == nullptr || image->isNull())
        return;

    if (! dualMono)
    {
        g.drawImage (*image, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        return;
    }

    // The halves are drawn at the panel's own size, not the component's: an 800 by 400 panel takes
    // rows 0 to 400, and the lower picture is scaled into rows 400 to 800.
    const auto w = image->getWidth();
    const auto h = image->getHeight();
    g.drawImage (*image, 0, 0, w, h, 0, 0, w, h);
    g.drawImage (lowerImage, 0, h, w, h, 0, 0, lowerImage.getWidth(), lowerImage.getHeight());
}
} // namespace KAW
