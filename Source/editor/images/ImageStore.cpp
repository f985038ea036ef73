/*
 * Caches decoded pictures and filmstrips in one process-wide instance, each in a map keyed by the
 * data's address; the first call creates the instance.
 */
#include "editor/images/ImageStore.h"

JUCE_IMPLEMENT_SINGLETON (ImageStore)

ImageStore::~ImageStore()
{
    // Clears the singleton pointer, so a later getInstance builds a new store instead of reaching
    // a deleted one.
    clearSingletonInstance();
}

juce::Image ImageStore::picture (const void* data, int size)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    // operator[] inserts an empty image for a new address; a decode that fails leaves it null, and
    // it is retried on the next call.
    auto& stored = getInstance()->pictures[data];

    if (stored.isNull())
        stored = juce::ImageFileFormat::loadFrom (data, (size_t) size);

    return stored;
}

std::shared_ptr<FilmstripFrames> ImageStore::filmstrip (const void* zipData, int size)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    auto& stored = getInstance()->filmstrips[zipData];

    if (stored == nullptr)
        stored = std::make_shared<FilmstripFrames> (zipData, (size_t) size);

    return stored;
}
