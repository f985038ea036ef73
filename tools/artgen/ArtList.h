/*
 * Lists each PNG the editor embeds with the exact width and height it must have, plus the name,
 * frame count and frame size of the knob frame archive. ArtChecker compares a generated folder
 * against these values.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Every PNG picture the editor embeds, with its exact pixel size, and the knob frames.
namespace ArtList
{
struct Entry
{
    juce::String fileName;
    int width, height;
};

constexpr int meterCount = 21;

// The knob filmstrip, frame by frame (FrameArchive): 180 frames of 250 x 250.
constexpr const char* knobFramesName = "Potiv2.zip";
constexpr int knobFrameCount = 180;
constexpr int knobFrameSize = 250;

// Names are numbered from 1, so index 0 gives Meter1.png and its thumbnail sMeter1.png.
inline juce::String faceName (int index) { return "Meter" + juce::String (index + 1) + ".png"; }
inline juce::String thumbnailName (int index) { return "sMeter" + juce::String (index + 1) + ".png"; }

// Fifteen fixed entries come first, then 21 faces of 800 x 480 and 21 thumbnails of 200 x 120, a
// quarter of the face on each side, for 57 entries in all. The knob archive is not in this list.
inline std::vector<Entry> all()
{
    std::vector<Entry> list {
        { "pground.png", 1600, 437 },
        { "pground2.png", 1600, 437 },
        { "Knopf_Poti.png", 124, 8184 },
        { "KnobOn.png", 236, 236 },
        { "KnobOff.png", 236, 236 },
        { "OnKnob.png", 150, 150 },
        { "OffKnob.png", 150, 150 },
        { "Menu.png", 52, 52 },
        { "Menu_Down.png", 52, 52 },
        { "logo.png", 1200, 300 },
        { "Knopf.png", 250, 250 },
        { "DVK_MASK.png", 250, 250 },
        { "Zahnrad.png", 250, 250 },
        { "zahnraddown2.png", 250, 250 },
        { "LoadScreen.png", 496, 8449 },
    };

    for (int i = 0; i < meterCount; ++i)
        list.push_back ({ faceName (i), 800, 480 });
    for (int i = 0; i < meterCount; ++i)
        list.push_back ({ thumbnailName (i), 200, 120 });

    return list;
}
} // namespace ArtList
