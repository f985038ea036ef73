#include "editor/images/DVKImageManager.h"

#include "BinaryData.h"

namespace
{
struct EmbeddedPng
{
    const char* data;
    int size;
};

#define DROVAMAT_FACE(n) EmbeddedPng { BinaryData::Meter##n##_png, BinaryData::Meter##n##_pngSize }
#define DROVAMAT_THUMB(n) EmbeddedPng { BinaryData::sMeter##n##_png, BinaryData::sMeter##n##_pngSize }

// Index i of both tables is the i-th face (the value i of the Meter Image parameter).
const EmbeddedPng faces[] = {
    DROVAMAT_FACE (1),  DROVAMAT_FACE (2),  DROVAMAT_FACE (3),  DROVAMAT_FACE (4),  DROVAMAT_FACE (5),
    DROVAMAT_FACE (6),  DROVAMAT_FACE (7),  DROVAMAT_FACE (8),  DROVAMAT_FACE (9),  DROVAMAT_FACE (10),
    DROVAMAT_FACE (11), DROVAMAT_FACE (12), DROVAMAT_FACE (13), DROVAMAT_FACE (14), DROVAMAT_FACE (15),
    DROVAMAT_FACE (16), DROVAMAT_FACE (17), DROVAMAT_FACE (18), DROVAMAT_FACE (19), DROVAMAT_FACE (20),
    DROVAMAT_FACE (21),
};

const EmbeddedPng thumbnails[] = {
    DROVAMAT_THUMB (1),  DROVAMAT_THUMB (2),  DROVAMAT_THUMB (3),  DROVAMAT_THUMB (4),  DROVAMAT_THUMB (5),
    DROVAMAT_THUMB (6),  DROVAMAT_THUMB (7),  DROVAMAT_THUMB (8),  DROVAMAT_THUMB (9),  DROVAMAT_THUMB (10),
    DROVAMAT_THUMB (11), DROVAMAT_THUMB (12), DROVAMAT_THUMB (13), DROVAMAT_THUMB (14), DROVAMAT_THUMB (15),
    DROVAMAT_THUMB (16), DROVAMAT_THUMB (17), DROVAMAT_THUMB (18), DROVAMAT_THUMB (19), DROVAMAT_THUMB (20),
    DROVAMAT_THUMB (21),
};

#undef DROVAMAT_FACE
#undef DROVAMAT_THUMB

template <typename Array>
juce::Image* imageAt (Array& images, int index)
{
    return (unsigned int) index < (unsigned int) images.size() ? images.getUnchecked (index) : nullptr;
}
} // namespace

DVKImageManager::DVKImageManager()
    : backgroundImage (loadImage (BinaryData::pground_png, BinaryData::pground_pngSize)),
      secondChannelBackgroundImage (loadImage (BinaryData::pground2_png, BinaryData::pground2_pngSize))
{
    for (const auto& face : faces)
        addMeterImage (face.data, face.size);

    for (const auto& thumbnail : thumbnails)
        addMeterThumbnail (thumbnail.data, thumbnail.size);
}

DVKImageManager::~DVKImageManager() = default;

juce::Image* DVKImageManager::getBackgroundImage() { return backgroundImage.get(); }
juce::Image* DVKImageManager::getMeterImage (int index) { return imageAt (meterImages, index); }
juce::Image* DVKImageManager::getMeterThumbnail (int index) { return imageAt (meterThumbnails, index); }
int DVKImageManager::getNumMeterImages() { return meterImages.size(); }

void DVKImageManager::addMeterImage (const void* data, int size)
{
    meterImages.add (loadImage (data, size).release());
}

void DVKImageManager::addMeterThumbnail (const void* data, int size)
{
    meterThumbnails.add (loadImage (data, size).release());
}
