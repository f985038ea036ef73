/*
 * Serves the Drovamat's pictures from ImageStore. The panel is fetched when the manager is built;
 * the second panel, each face and each thumbnail are fetched on first request and then kept. Faces
 * and thumbnails share one lookup, pictureAt, which reads a slot array together with the matching
 * pair of data and size tables built below.
 */
#include "editor/images/DVKImageManager.h"

#include "BinaryData.h"

namespace
{
constexpr int numFaces = 21;

// The macros build the four tables from the embedded resource names and are undefined after use,
// so they stay local to this file.
#define DROVAMAT_FACE(n) BinaryData::Meter##n##_png
#define DROVAMAT_FACE_SIZE(n) BinaryData::Meter##n##_pngSize
#define DROVAMAT_THUMB(n) BinaryData::sMeter##n##_png
#define DROVAMAT_THUMB_SIZE(n) BinaryData::sMeter##n##_pngSize
// Lists 1 to 21 in order, so table index 0 holds the resources numbered 1: getMeterImage (0) reads
// Meter1.
#define DROVAMAT_ALL_21(m) \
    m (1), m (2), m (3), m (4), m (5), m (6), m (7), m (8), m (9), m (10), m (11), m (12), m (13), m (14), m (15), \
    m (16), m (17), m (18), m (19), m (20), m (21)

// Index i of these tables is the i-th face (the value i of the Meter Image parameter).
const char* const faceData[numFaces] = { DROVAMAT_ALL_21 (DROVAMAT_FACE) };
const int faceSizes[numFaces] = { DROVAMAT_ALL_21 (DROVAMAT_FACE_SIZE) };
const char* const thumbnailData[numFaces] = { DROVAMAT_ALL_21 (DROVAMAT_THUMB) };
const int thumbnailSizes[numFaces] = { DROVAMAT_ALL_21 (DROVAMAT_THUMB_SIZE) };

#undef DROVAMAT_FACE
#undef DROVAMAT_FACE_SIZE
#undef DROVAMAT_THUMB
#undef DROVAMAT_THUMB_SIZE
#undef DROVAMAT_ALL_21
} // namespace

DVKImageManager::DVKImageManager()
    : backgroundImage (loadImage (BinaryData::pground_png, BinaryData::pground_pngSize))
{
    // One empty slot per face in each array, so getNumMeterImages reports 21 before any face is
    // loaded, and pictureAt can tell a loaded slot from an empty one.
    for (int i = 0; i < numFaces; ++i)
    {
        meterImages.add (nullptr);
        meterThumbnails.add (nullptr);
    }
}

DVKImageManager::~DVKImageManager() = default;

juce::Image* DVKImageManager::getBackgroundImage() { return backgroundImage.get(); }
juce::Image* DVKImageManager::getSecondChannelBackgroundImage()
{
    if (secondChannelBackgroundImage == nullptr)
        secondChannelBackgroundImage = loadImage (BinaryData::pground2_png, BinaryData::pground2_pngSize);

    return secondChannelBackgroundImage.get();
}

juce::Image* DVKImageManager::getMeterImage (int index) { return pictureAt (meterImages, index, faceData, faceSizes); }
juce::Image* DVKImageManager::getMeterThumbnail (int index) { return pictureAt (meterThumbnails, index, thumbnailData, thumbnailSizes); }
int DVKImageManager::getNumMeterImages() { return meterImages.size(); }

juce::Image* DVKImageManager::pictureAt (juce::OwnedArray<juce::Image>& slots, int index, const char* const* data, const int* sizes)
{
    // The unsigned casts turn a negative index such as -1 into a huge value, so one comparison
    // rejects both negative and too-large indices.
    if ((unsigned int) index >= (unsigned int) slots.size())
        return nullptr;

    if (slots.getUnchecked (index) == nullptr)
        slots.set (index, loadImage (data[index], sizes[index]).release());

    return slots.getUnchecked (index);
}
