/*
 * Gives each preset status a short English text for logs and test output, with one switch case per
 * enumerator. Values outside the enumerators, such as an integer cast to the enum, fall through to
 * "unknown".
 */
#include "core/PresetStatus.h"

namespace Service
{
juce::String toString (PresetStatus status)
{
    switch (status)
    {
        case PresetStatus::ok:           return "ok";
        case PresetStatus::emptyName:    return "empty name";
        case PresetStatus::unsafeName:   return "name leaves the presets folder";
        case PresetStatus::invalidName:  return "name no file system takes";
        case PresetStatus::nameTooLong:  return "name longer than the file system holds";
        case PresetStatus::pathTooLong:  return "path longer than the system takes";
        case PresetStatus::missingFile:  return "no such preset file";
        case PresetStatus::readFailed:   return "file could not be read";
        case PresetStatus::tooLarge:     return "file too large";
        case PresetStatus::notText:      return "file is not UTF-8 text";
        case PresetStatus::notXml:       return "file is not XML";
        case PresetStatus::foreignRoot:  return "file is not a preset of this plug-in";
        case PresetStatus::corruptValue: return "file holds a corrupt parameter value";
        case PresetStatus::writeFailed:  return "file could not be written";
        case PresetStatus::deleteFailed: return "file could not be deleted";
    }

    // Only reached for a value that matches no case, since every named status returns above.
    return "unknown";
}
} // namespace Service
