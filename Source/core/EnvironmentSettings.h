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

// The unicast address that discovery probes when no broadcast got a reply: a fixed private
// address unless KAW_DEVICE_FALLBACK_IP names another in dotted-quad form (tests point it at a
// host of their own namespace).
static constexpr const char* defaultFallbackUnitIp = "192.168.0.250";
static constexpr const char* fallbackUnitIpVariable = "KAW_DEVICE_FALLBACK_IP";
juce::String fallbackUnitIpFromText (const char* text);
juce::String readFallbackUnitIp();
} // namespace KAW::EnvironmentSettings
