#pragma once

#include "support/NullProcessor.h"
#include "support/ParameterValues.h"
#include "core/PluginProcessor.h"
#include "core/PresetManager.h"
#include "link/StateIdentifiers.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace presettest
{
// A bare host for the plug-in's real parameter layout and state type, so that a test fixes
// every property of the state tree itself.
class StateHost : public testsupport::NullProcessor
{
public:
    StateHost() : apvts (*this, nullptr, KAW::PluginProcessor::stateType, KAW::PluginProcessor::createParameterLayout()) {}

    juce::AudioProcessorValueTreeState apvts;
};

// A fresh temporary folder holding "Presets" (the presets folder) and room beside it, so that
// tests can tell whether anything was written outside the presets folder.
struct TempRoot
{
    TempRoot()
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("drovamat-presets-" + juce::Uuid().toString())),
          presets (root.getChildFile ("Presets"))
    {
        presets.createDirectory();
    }

    ~TempRoot() { root.deleteRecursively(); }

    // Every file under the root, relative to it, sorted.
    juce::StringArray listAll() const
    {
        juce::StringArray names;
        for (const auto& f : root.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
            names.add (f.getRelativePathFrom (root));
        names.sort (false);
        return names;
    }

    juce::File root, presets;
};

inline void setParameter (juce::AudioProcessorValueTreeState& apvts, const juce::String& id, float value)
{
    testsupport::setPlainValue (apvts, id, value);
}

using testsupport::plainValue;

inline juce::String xmlOf (const juce::ValueTree& tree)
{
    auto xml = tree.createXml();
    return xml != nullptr ? xml->toString() : juce::String();
}
} // namespace presettest
