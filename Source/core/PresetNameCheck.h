#pragma once

#include "core/PresetStatus.h"

#include <juce_core/juce_core.h>

namespace Service
{
// Whether a preset name can be a file in the presets folder, and if not, the true reason: a name
// that would lead out of the folder, one that no file system takes, or one longer than the file
// system holds (measured in UTF-8 bytes, as the file system counts, against its own limits).
// The symbolic links inside the folder are not its concern (the preset service resolves them).
// Threads: any; it only reads the file system's limits.
class PresetNameCheck
{
public:
    struct Result
    {
        PresetStatus status = PresetStatus::ok;
        juce::String reason; // completes "<name> is not a valid preset name: "; empty when ok
    };

    static Result check (const juce::String& name, const juce::File& folder, const juce::String& extension);

    // The limits of the file system that holds the folder (or its nearest existing parent);
    // 0 when it sets none.
    static long nameLimitBytes (const juce::File& folder);
    static long pathLimitBytes (const juce::File& folder);

private:
    static Result checkCharacters (const juce::String& name);
    static Result checkComponents (const juce::StringArray& components);
    static Result checkLengths (const juce::StringArray& components, const juce::File& folder, const juce::String& extension);
};
} // namespace Service
