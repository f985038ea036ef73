#pragma once

#include <juce_events/juce_events.h>

// Placeholder: the batched knob sender lands with the knob road.
class KnobBatchProcessor
{
public:
    KnobBatchProcessor() = default;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBatchProcessor)
};
