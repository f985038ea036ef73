#pragma once

#include <juce_graphics/juce_graphics.h>

// A filmstrip stored frame by frame: a zip whose entries, in frame order, are one PNG per frame,
// stored without further compression. The editor decodes only the frames it shows.
class FrameArchive
{
public:
    // Splits a vertical strip (frames stacked top to bottom) into frames of frameHeight rows.
    static bool write (const juce::Image& strip, int frameHeight, const juce::File& file);

    // The frames stacked again into one strip; a null image when the archive is unreadable or its
    // frames differ in size.
    static juce::Image readStrip (const juce::File& file);

    static juce::String entryName (int frame);
};
