#pragma once

#include <juce_core/juce_core.h>

namespace KAW::EnvironmentSettings
{
static constexpr int defaultHttpPort = 80;
static constexpr const char* httpPortVariable = "KAW_DEVICE_HTTP_PORT";

// The unit's HTTP port from an override text read like C's atol: leading blanks, optional sign,
// digits up to the first other character. Anything outside 1..65535 (or no text) gives 80.
int httpPortFromText (const char* text);

// Reads KAW_DEVICE_HTTP_PORT from the environment.
int readHttpPort();
} // namespace KAW::EnvironmentSettings
