/*
 * Builds the common pictures from the process-wide ImageStore. The knob filmstrip is the store's
 * shared FilmstripFrames, so every editor draws from the same decoded frames.
 */
#include "editor/images/ImageManager.h"

#include "BinaryData.h"
#include "editor/images/ImageStore.h"

ImageManager::ImageManager()
    : knobFrames (ImageStore::filmstrip (BinaryData::Potiv2_zip, BinaryData::Potiv2_zipSize)),
      lampOnImage (loadImage (BinaryData::KnobOn_png, BinaryData::KnobOn_pngSize)),
      lampOffImage (loadImage (BinaryData::KnobOff_png, BinaryData::KnobOff_pngSize)),
      toggleUpImage (loadImage (BinaryData::OnKnob_png, BinaryData::OnKnob_pngSize)),
      toggleDownImage (loadImage (BinaryData::OffKnob_png, BinaryData::OffKnob_pngSize))
{
}

ImageManager::~ImageManager() = default;

std::unique_ptr<juce::Image> ImageManager::loadImage (const void* data, int size)
{
    // Wraps the store's image in a new juce::Image held only by this manager, while the pixels
    // stay the store's.
    return std::make_unique<juce::Image> (ImageStore::picture (data, size));
}
