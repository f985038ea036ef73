/*
 * Holds a filmstrip's frames in a vector of images with one slot per frame, where a null slot
 * means not yet decoded. getFrame fills a slot through decodeFrame on first request and returns
 * the kept image afterwards. The zip form reads frame i from entry i; the strip form clips frame i
 * out of the strip.
 */
#include "editor/images/FilmstripFrames.h"

#include <algorithm>

FilmstripFrames::FilmstripFrames (const void* zipData, size_t zipSize)
    : zip (std::make_unique<juce::ZipFile> (new juce::MemoryInputStream (zipData, zipSize, false), true))
{
    // Slots are made before frame 0 is read, so getFrame accepts index 0 and keeps the decoded
    // frame.
    frames.resize ((size_t) zip->getNumEntries());

    // Every frame has the first one's size; a first frame that cannot be read leaves no frames.
    const auto first = getFrame (0);
    frameCount = first.isValid() ? (int) frames.size() : 0;
    frameWidth = first.getWidth();
    frameHeight = first.getHeight();
}

FilmstripFrames::FilmstripFrames (const juce::Image& stripToUse)
    : strip (stripToUse)
{
    if (strip.isNull())
        return;

    // Frames are square: a strip 64 wide and 6400 high gives 100 frames of 64 by 64, while a strip
    // wider than high gives 0, leaving size 0 and no slots.
    frameCount = strip.getHeight() / strip.getWidth();

    if (frameCount > 0)
    {
        frameWidth = strip.getWidth();
        frameHeight = strip.getHeight() / frameCount;
    }

    frames.resize ((size_t) frameCount);
}

FilmstripFrames::~FilmstripFrames() = default;

juce::Image FilmstripFrames::getFrame (int index)
{
    if (index < 0 || (size_t) index >= frames.size())
        return {};

    auto& frame = frames[(size_t) index];

    // A frame that fails to decode stays null, so it is tried again on the next request.
    if (frame.isNull())
        frame = decodeFrame (index);

    return frame;
}

int FilmstripFrames::getNumDecodedFrames() const
{
    return (int) std::count_if (frames.begin(), frames.end(), [] (const juce::Image& frame) { return frame.isValid(); });
}

juce::Image FilmstripFrames::decodeFrame (int index)
{
    if (zip == nullptr)
        return strip.getClippedImage ({ 0, index * frameHeight, frameWidth, frameHeight });

    const std::unique_ptr<juce::InputStream> entry (zip->createStreamForEntry (index));
    return entry != nullptr ? juce::ImageFileFormat::loadFrom (*entry) : juce::Image();
}
