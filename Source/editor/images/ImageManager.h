#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

// The pictures every editor needs whatever the unit model: the knob filmstrip and the switch
// lamps. Derived managers add the model's background and VU faces.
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

    std::unique_ptr<juce::Image> knobFilmstrip;
    std::unique_ptr<juce::Image> lampOnImage;
    std::unique_ptr<juce::Image> lampOffImage;
    std::unique_ptr<juce::Image> toggleUpImage;
    std::unique_ptr<juce::Image> toggleDownImage;

protected:
    // Decodes embedded PNG data through JUCE's image cache, so later editors share the pictures.
    static std::unique_ptr<juce::Image> loadImage (const void* data, int size);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageManager)
};
