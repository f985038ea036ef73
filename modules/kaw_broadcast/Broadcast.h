#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "DeviceListEntry.h"

namespace KAW
{
// Placeholder until its issue lands.
class Broadcast
{
public:
    Broadcast() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Broadcast)
};
} // namespace KAW
