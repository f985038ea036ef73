#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

// The frames of a knob filmstrip, decoded one at a time when first asked for and then kept: an
// editor shows one frame per knob, so opening it decodes a few frames instead of all of them.
// Two forms: a zip holding one PNG per frame in frame order (the embedded knob), or a vertical
// strip image whose frames are stacked top to bottom, each as high as the image is wide.
// Threads: message thread only.
class FilmstripFrames
{
public:
    FilmstripFrames (const void* zipData, size_t zipSize);
    explicit FilmstripFrames (const juce::Image& strip);
    ~FilmstripFrames();

    // 0 when nothing can be drawn.
    int getFrameCount() const noexcept { return frameCount; }
    int getFrameWidth() const noexcept { return frameWidth; }
    int getFrameHeight() const noexcept { return frameHeight; }

    // A null image for an index out of range or a frame that cannot be decoded.
    juce::Image getFrame (int index);

    int getNumDecodedFrames() const;

private:
    juce::Image decodeFrame (int index);

    std::unique_ptr<juce::ZipFile> zip;
    juce::Image strip;
    std::vector<juce::Image> frames;
    int frameCount = 0;
    int frameWidth = 0;
    int frameHeight = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilmstripFrames)
};
