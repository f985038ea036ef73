#pragma once

#include "editor/images/FilmstripFrames.h"

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>

// The embedded pictures, decoded on first use and shared by every editor of the process until
// JUCE shuts down (with the last plug-in instance, or when the program ends): neither a second
// editor nor a later reopening decodes them again, where JUCE's image cache drops a picture a
// few seconds after its last editor has closed.
// Threads: message thread only.
class ImageStore : private juce::DeletedAtShutdown
{
public:
    // An embedded PNG (or other image file), keyed by the address of its data.
    static juce::Image picture (const void* data, int size);

    // An embedded knob filmstrip stored frame by frame, keyed by the address of its data.
    static std::shared_ptr<FilmstripFrames> filmstrip (const void* zipData, int size);

    ~ImageStore() override;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ImageStore)

private:
    ImageStore() = default;

    std::map<const void*, juce::Image> pictures;
    std::map<const void*, std::shared_ptr<FilmstripFrames>> filmstrips;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageStore)
};
