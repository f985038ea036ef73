#include "fuzz/FuzzTargets.h"

#include <gtest/gtest.h>

// Replays every input kept for the fuzz targets (their seeds and what earlier runs found) under
// this build's own checks: a fault that came back shows here as a sanitizer report or a crash.
namespace
{
std::vector<juce::File> inputsOf (const char* target)
{
    std::vector<juce::File> files;
    const juce::File root (DROVAMAT_FUZZ_INPUTS);

    for (const auto* folder : { "corpus", "regressions" })
        for (const auto& file : root.getChildFile (folder).getChildFile (target).findChildFiles (juce::File::findFiles, false))
            files.push_back (file);

    return files;
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
    return bytes;
}
} // namespace

TEST (FuzzRegressions, SavedStateInputs)
{
    const auto inputs = inputsOf ("preset_file");
    ASSERT_FALSE (inputs.empty());

    for (const auto& file : inputs)
    {
        SCOPED_TRACE (file.getFileName());
        const auto bytes = bytesOf (file);
        fuzz::readSavedState (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
    }
}

TEST (FuzzRegressions, StreamReportInputs)
{
    const auto inputs = inputsOf ("stream_report");
    ASSERT_FALSE (inputs.empty());

    // One instance through all of them, as in the fuzz run.
    fuzz::StreamReportRig rig;

    for (const auto& file : inputs)
    {
        SCOPED_TRACE (file.getFileName());
        const auto bytes = bytesOf (file);
        rig.feed (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
    }
}
