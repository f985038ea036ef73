#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace testsupport
{
// The folder the README names for the PNG snapshots (DROVAMAT_SNAPSHOT_DIR, set by
// scripts/run-tests.sh to build/<variant>/snapshots); a temporary folder otherwise.
inline juce::File snapshotFolder()
{
    const auto fromEnvironment = juce::SystemStats::getEnvironmentVariable ("DROVAMAT_SNAPSHOT_DIR", {});
    if (fromEnvironment.isNotEmpty() && juce::File::isAbsolutePath (fromEnvironment))
        return juce::File (fromEnvironment);

    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("drovamat-snapshots");
}

// Draws the component at its own size and keeps the picture as <name>.png in the snapshot folder.
inline juce::Image writeSnapshot (juce::Component& component, const juce::String& name)
{
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    const auto folder = snapshotFolder();
    folder.createDirectory();

    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk()) << file.getFullPathName();
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    return image;
}
} // namespace testsupport
