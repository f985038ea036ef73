/*
 * Keeps at most one value per knob in an array indexed by knob number. The first put of a knob
 * fixes its order, and knobsInOrder sorts present knobs by that order.
 */
#include "link/KnobBatch.h"

#include <algorithm>

void KnobBatch::put (int knob, float value, std::uint64_t order, int attempts) noexcept
{
    // Out-of-range knobs are dropped, so `entries` is never indexed outside 0 to numKnobs - 1.
    if (knob < 0 || knob >= numKnobs)
        return;

    auto& slot = entries[(std::size_t) knob];

    if (! slot.present)
        slot.order = order;

    slot.present = true;
    slot.value = value;
    slot.attempts = attempts;
}

void KnobBatch::put (const KnobBatch& other) noexcept
{
    other.forEachInOrder ([this] (int knob, const Entry& entry) { put (knob, entry.value, entry.order, entry.attempts); });
}

void KnobBatch::clear() noexcept
{
    entries = {};
    host = {};
    port = 0;
}

bool KnobBatch::isEmpty() const noexcept
{
    return std::none_of (entries.begin(), entries.end(), [] (const Entry& e) { return e.present; });
}

std::size_t KnobBatch::knobsInOrder (std::array<int, numKnobs>& knobs) const noexcept
{
    std::size_t count = 0;

    for (int knob = 0; knob < numKnobs; ++knob)
        if (entries[(std::size_t) knob].present)
            knobs[count++] = knob;

    // For example, knob 2 with order 9 and knob 5 with order 7 come out as 5, then 2.
    std::sort (knobs.begin(), knobs.begin() + (std::ptrdiff_t) count,
               [this] (int a, int b) { return entries[(std::size_t) a].order < entries[(std::size_t) b].order; });
    return count;
}
