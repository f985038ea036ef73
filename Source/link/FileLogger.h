#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Stand-in until the file logger lands from its own branch: same signature, writes nothing.
void logToFile (int code, juce::String message, const char* sourcePath, int line, std::string folder);
