#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

// The knob values of one "/knob?" request, or of one that waits to be sent again: at most one
// value per knob, the order in which each knob joined, how often its value was tried, and the
// unit it is meant for.
// Threads: plain data, used by one thread at a time (the knob sender's own thread).
class KnobBatch
{
public:
    struct Entry
    {
        bool present = false;
        float value = 0.0f;
        std::uint64_t order = 0;
        int attempts = 0;
    };

    static constexpr int numKnobs = 23;

    // A knob already present keeps its place; its value and attempt count are replaced.
    void put (int knob, float value, std::uint64_t order, int attempts) noexcept;
    // Every entry of the other batch, as put() takes it.
    void put (const KnobBatch& other) noexcept;
    void clear() noexcept;
    bool isEmpty() const noexcept;

    // Calls use (int knob, const Entry&) for every present knob, in the order they joined.
    template <typename Function>
    void forEachInOrder (Function&& use) const
    {
        std::array<int, numKnobs> knobs {};
        const auto count = knobsInOrder (knobs);

        for (std::size_t i = 0; i < count; ++i)
            use (knobs[i], entries[(std::size_t) knobs[i]]);
    }

    const Entry& entry (int knob) const noexcept { return entries[(std::size_t) knob]; }

    juce::String host;
    int port = 0;

private:
    std::size_t knobsInOrder (std::array<int, numKnobs>& knobs) const noexcept;

    std::array<Entry, numKnobs> entries {};
};
