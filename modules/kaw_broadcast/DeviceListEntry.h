#pragma once

#include <juce_core/juce_core.h>

#include <utility>

// One unit found on the network: its dotted IPv4 address first, its serial number second.
using DeviceListEntry = std::pair<juce::String, juce::String>;
