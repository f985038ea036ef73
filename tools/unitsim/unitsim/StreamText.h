#pragma once

#include "unitsim/UnitConfig.h"

#include <cstdint>
#include <string>
#include <utility>

namespace unitsim
{
struct StreamFrame
{
    KnobValues values {};
    std::array<bool, protocol::knobCount> overrides {};
    int firstMeter = 0;  // first channel: the second element of "comp"
    int secondMeter = 0; // second channel: the first element of "comp"
    bool flagsAsBooleans = false;
};

// {"knobs":[[v0,0,0,0,f0],...,[v22,0,0,0,f22]], "comp":[second,first]} or one of the faulty forms.
std::string composeStreamText (const StreamFrame& frame, StreamForm form);

// Slow deterministic meter motion over -16000..0: {first channel, second channel} for one stream tick.
std::pair<int, int> meterPattern (std::uint64_t tick);
} // namespace unitsim
