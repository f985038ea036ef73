#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// One knob of the editor's front panel: which parameter it drives and where it sits in the
// editor's design coordinates (1600 wide; 487 high, 924 in Dual Mono).
struct KnobDescriptor
{
    juce::ParameterID paramId;
    juce::String name;
    float minValue = 0.0f;
    float maxValue = 0.0f;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
