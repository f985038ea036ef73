#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// What the editor tells the user about the connection, decided from the state tree alone: the
// status line, whether the controls may act on the unit, the address label, and whether a loss
// of the data stream was a heartbeat timeout. Pure functions; callers run on the message thread.
class ConnectionStatus
{
public:
    struct Line
    {
        int kind;
        juce::String text;

        bool operator== (const Line& other) const { return kind == other.kind && text == other.text; }
    };

    // First match wins: searching, no address, unreachable, no data, then the current mode.
    static Line decide (const juce::ValueTree& state, juce::RangedAudioParameter* modeParameter);

    // "Searching…" in the searching colours.
    static Line searchingLine();

    // Address set, no search running, unit reachable and its data arriving.
    static bool isComplete (const juce::ValueTree& state);

    static bool hasAddress (const juce::ValueTree& state);

    // Empty while searching, the address when there is one, else an em dash.
    static juce::String addressText (const juce::ValueTree& state);

    // The data stream is down and its reason names a heartbeat timeout (any letter case).
    static bool isHeartbeatLoss (const juce::ValueTree& state);

    // The unit's compression mode names, for Mode values 0 to 10.
    static juce::String modeName (int index);
    static int modeIndexFor (float modeValue);

    static constexpr int numModes = 11;
};
