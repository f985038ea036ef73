#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("drovamat-test", "", false))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    const juce::File folder;
};
} // namespace testsupport
