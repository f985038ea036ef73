#pragma once

#include <juce_events/juce_events.h>

// Placeholder: the batched knob sender lands with the knob road.
class KnobBatchProcessor
{
public:
    KnobBatchProcessor() = default;

    void enqueue (const juce::String&, float, const juce::String&, int) {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBatchProcessor)
};
