/*
 * Writes a vertical filmstrip as a zip holding one stored PNG per frame, and reads such a zip back
 * into one strip. Entries are named by zero-padded frame number and all get one fixed time, so the
 * same input gives the same archive bytes.
 */
#include "FrameArchive.h"

#include "Raster.h"

namespace
{
// The compression level handed to the zip builder; 0 stores the PNG bytes unchanged.
constexpr int storedUncompressed = 0;

// A fixed entry time, so that the archive is the same on every build.
const juce::Time entryTime (2020, 0, 1, 0, 0, 0, 0, false);
} // namespace

juce::String FrameArchive::entryName (int frame)
{
    // Frame 7 gives 007.png; frames from 1000 on get four digits.
    return juce::String (frame).paddedLeft ('0', 3) + ".png";
}

bool FrameArchive::write (const juce::Image& strip, int frameHeight, const juce::File& file)
{
    if (frameHeight <= 0 || strip.getHeight() % frameHeight != 0)
        return false;

    juce::ZipFile::Builder builder;
    // Opacity is decided once for the whole strip, so every frame is written in the same PNG form.
    const bool opaque = Raster::isFullyOpaque (strip);

    for (int i = 0; i < strip.getHeight() / frameHeight; ++i)
    {
        const auto frame = strip.getClippedImage ({ 0, i * frameHeight, strip.getWidth(), frameHeight });
        juce::MemoryOutputStream png;

        if (! Raster::writePng (frame, png, opaque))
            return false;

        builder.addEntry (new juce::MemoryInputStream (png.getMemoryBlock(), true), storedUncompressed,
                          entryName (i), entryTime);
    }

    // FileOutputStream appends to a file that already exists, so the old archive is deleted first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && builder.writeToStream (out, nullptr) && out.getStatus().wasOk();
}

juce::Image FrameArchive::readStrip (const juce::File& file)
{
    juce::ZipFile zip (file);
    const int count = zip.getNumEntries();
    std::vector<juce::Image> frames;

    // Frames are stacked in entry index order, not by name. One frame that does not decode, or
    // whose size differs from the first frame, rejects the whole archive.
    for (int i = 0; i < count; ++i)
    {
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));
        auto frame = in != nullptr ? juce::PNGImageFormat().decodeImage (*in) : juce::Image();

        if (! frame.isValid() || (! frames.empty() && frame.getBounds() != frames.front().getBounds()))
            return {};

        frames.push_back (frame.convertedToFormat (juce::Image::ARGB));
    }

    if (frames.empty())
        return {};

    const int w = frames.front().getWidth();
    const int h = frames.front().getHeight();
    auto strip = Raster::blank (w, h * count);

    for (int i = 0; i < count; ++i)
        Raster::blit (frames[(size_t) i], strip, 0, i * h);

    return strip;
}
