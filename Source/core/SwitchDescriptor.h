#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// One switch (lamp button) of the editor's front panel, in design coordinates.
struct SwitchDescriptor
{
    juce::ParameterID paramId;
    juce::String name;
    bool defaultState = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
