#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
// A fresh folder under the system's temporary folder, removed with everything in it at the end.
// Named by a UUID: test processes run side by side and share /tmp.
struct TempFolder
{
    TempFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("drovamat-test-" + juce::Uuid().toString()))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    const juce::File folder;
};
} // namespace testsupport
