#pragma once

#include "editor/images/ImageManager.h"

// The Drovamat's pictures: the front panel and the 21 VU faces with their thumbnails
// (thumbnail i is face i at a quarter of the size). Message thread only.
class DVKImageManager : public ImageManager
{
public:
    DVKImageManager();
    ~DVKImageManager() override;

    juce::Image* getBackgroundImage() override;
    // The second channel's panel: the same picture without the controls only the first has.
    juce::Image* getSecondChannelBackgroundImage() { return secondChannelBackgroundImage.get(); }
    juce::Image* getMeterImage (int index) override;
    juce::Image* getMeterThumbnail (int index) override;
    int getNumMeterImages() override;

private:
    void addMeterImage (const void* data, int size);
    void addMeterThumbnail (const void* data, int size);

    std::unique_ptr<juce::Image> backgroundImage;
    std::unique_ptr<juce::Image> secondChannelBackgroundImage;
    juce::OwnedArray<juce::Image> meterImages;
    juce::OwnedArray<juce::Image> meterThumbnails;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DVKImageManager)
};
