#pragma once

#include <juce_core/juce_core.h>

namespace Service
{
// The outcome of a preset operation. Preset files are shared between users, so every refusal
// says why and leaves the state and the folder as they were.
enum class PresetStatus
{
    ok,
    emptyName,    // nothing to do
    unsafeName,   // the name would reach outside the presets folder
    invalidName,  // no file system takes it (control characters, empty or "." components)
    nameTooLong,  // a file or folder name longer than the file system holds
    pathTooLong,  // the whole path longer than the system takes
    missingFile,  // no preset file of that name
    readFailed,   // the file could not be opened or read
    tooLarge,     // larger than any preset could be
    notText,      // not UTF-8 text (or holds NUL bytes)
    notXml,       // empty, truncated or otherwise unparsable
    foreignRoot,  // XML, but not a state of this plug-in
    corruptValue, // a parameter value that is not a finite number
    writeFailed,  // folder or file could not be written
    deleteFailed  // the file could not be deleted
};

// Short English text for logs and test output.
juce::String toString (PresetStatus status);
} // namespace Service
