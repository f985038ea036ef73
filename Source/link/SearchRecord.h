#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>
#include <vector>

namespace KAW
{
// What one discovery search heard: per probe target, whether anything answered and the units
// (address, serial) that answered with the unit's name. Left at the discovery port's turn queue
// so that the searches of other instances that asked before it began can take it instead of
// probing again: its probes went out after they asked, so it is as fresh as their own would be.
// Threads: filled by one search (its probe jobs, then its caller), then read-only and shared.
struct SearchRecord
{
    using Unit = std::pair<juce::String, juce::String>; // address, serial

    struct Probe
    {
        uint32_t target = 0;
        bool heard = false;
        bool overflowed = false;  // more distinct units than kept: the record is not shared
        std::vector<Unit> units;  // in arrival order, distinct
        std::set<Unit> seen;

        void add (const juce::String& address, const juce::String& serial)
        {
            if (overflowed || seen.count ({ address, serial }) > 0)
                return;

            if (units.size() >= maxUnits)
            {
                overflowed = true;
                return;
            }

            seen.insert ({ address, serial });
            units.emplace_back (address, serial);
        }
    };

    juce::String deviceName;       // the unit type name the replies were filtered for
    std::vector<uint32_t> targets; // the adapters' broadcast addresses, fallback not included
    std::vector<Probe> probes;     // in the order they ran: the targets, then any fallback

    // Any probe's units beyond this many make the record unfit to share.
    static constexpr std::size_t maxUnits = 1024;

    bool fitToShare() const
    {
        return std::none_of (probes.begin(), probes.end(), [] (const Probe& probe) { return probe.overflowed; });
    }

    bool anyTargetHeard() const
    {
        for (const auto& probe : probes)
            if (probe.heard && std::find (targets.begin(), targets.end(), probe.target) != targets.end())
                return true;

        return false;
    }

    // The fallback address probed after the targets, or 0.
    uint32_t fallbackProbed() const
    {
        return probes.size() > targets.size() ? probes.back().target : 0;
    }
};
} // namespace KAW
