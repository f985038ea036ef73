#include "link/FileLogger.h"

void logToFile (int, juce::String, const char*, int, std::string) {}
