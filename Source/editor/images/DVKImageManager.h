#pragma once

#include "editor/images/ImageManager.h"

// The Drovamat's pictures: the front panel and the 21 VU faces with their thumbnails
// (thumbnail i is face i at a quarter of the size). A face or thumbnail is taken from the
// process's store when first asked for: an editor shows one face, and the thumbnails only in its
// settings. Message thread only.
class DVKImageManager : public ImageManager
{
public:
    DVKImageManager();
    ~DVKImageManager() override;

    juce::Image* getBackgroundImage() override;
    // The second channel's panel: the same picture without the controls only the first has.
    // Taken from the store when first asked for (Dual Mono only).
    juce::Image* getSecondChannelBackgroundImage();
    juce::Image* getMeterImage (int index) override;
    juce::Image* getMeterThumbnail (int index) override;
    int getNumMeterImages() override;

private:
    static juce::Image* pictureAt (juce::OwnedArray<juce::Image>& slots, int index, const char* const* data, const int* sizes);

    std::unique_ptr<juce::Image> backgroundImage;
    std::unique_ptr<juce::Image> secondChannelBackgroundImage;
    juce::OwnedArray<juce::Image> meterImages;     // empty slots until first asked for
    juce::OwnedArray<juce::Image> meterThumbnails; // likewise

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DVKImageManager)
};
