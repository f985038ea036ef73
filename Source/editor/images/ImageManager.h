#pragma once

#include "editor/images/FilmstripFrames.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>

// The pictures every editor needs whatever the unit model: the knob filmstrip and the switch
// lamps. Derived managers add the model's background and VU faces. The pictures come decoded
// from the process's ImageStore; the knob's frames are decoded as they are first drawn.
// Message thread only.
class ImageManager
{
public:
    ImageManager();
    virtual ~ImageManager();

    virtual juce::Image* getBackgroundImage() = 0;
    virtual juce::Image* getMeterImage (int index) = 0;
    virtual juce::Image* getMeterThumbnail (int index) = 0;
    virtual int getNumMeterImages() = 0;

    std::shared_ptr<FilmstripFrames> knobFrames;
    std::unique_ptr<juce::Image> lampOnImage;
    std::unique_ptr<juce::Image> lampOffImage;
    std::unique_ptr<juce::Image> toggleUpImage;
    std::unique_ptr<juce::Image> toggleDownImage;

protected:
    // An embedded picture from the process's store, which decodes it on its first use.
    static std::unique_ptr<juce::Image> loadImage (const void* data, int size);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageManager)
};
