/*
 * Turns the connection properties of the state tree into what the editor shows. decide checks
 * searching, address, reachability and data flow in that order, and falls back to the name of the
 * current mode. The other helpers read the same properties for the address label, the enabling of
 * the controls and the detection of heartbeat loss.
 */
#include "editor/ConnectionStatus.h"

#include "editor/widgets/StatusStrip.h"
#include "link/StateIdentifiers.h"

#include <cmath>

using namespace StateIdentifiers;

namespace
{
const char* const modeNames[ConnectionStatus::numModes] = {
    "Clean VCA", "Vintage VCA", "Opto", "FET", "Vari-Mu", "Bus Glue",
    "Punch", "Soft Knee", "Vocal Leveler", "Peak Limiter", "Brickwall",
};

bool flag (const juce::ValueTree& state, const juce::Identifier& property)
{
    // A missing property reads as false.
    return (bool) state.getProperty (property, false);
}
} // namespace

bool ConnectionStatus::hasAddress (const juce::ValueTree& state)
{
    // An address made only of whitespace counts as no address.
    return state.getProperty (DEVICE_IP).toString().containsNonWhitespaceChars();
}

bool ConnectionStatus::isComplete (const juce::ValueTree& state)
{
    return hasAddress (state) && ! flag (state, DEVICE_FINDER_SEARCHING) && flag (state, CONNECTION)
           && flag (state, UDP_CONNECTED);
}

ConnectionStatus::Line ConnectionStatus::searchingLine()
{
    return { StatusStrip::searching, juce::String (juce::CharPointer_UTF8 ("Searching\xe2\x80\xa6")) };
}

ConnectionStatus::Line ConnectionStatus::decide (const juce::ValueTree& state, juce::RangedAudioParameter* modeParameter)
{
    const auto searching = flag (state, DEVICE_FINDER_SEARCHING);
    const auto address = hasAddress (state);
    const auto connection = flag (state, CONNECTION);
    const auto data = flag (state, UDP_CONNECTED);

    if (searching)
        return searchingLine();

    if (! address)
        return { StatusStrip::fault, "No device found" };

    if (! connection)
        return { StatusStrip::fault, "Device unreachable" };

    if (! data)
    {
        const auto reason = state.getProperty (UDP_CONNECTION_REASON).toString();
        // The reason text stored in the tree is preferred, and an empty one falls back to a
        // generic message.
        return { StatusStrip::fault, reason.isNotEmpty() ? reason : juce::String ("No data from device") };
    }

    // With no mode parameter, the line is normal but carries no text.
    if (modeParameter == nullptr)
        return { StatusStrip::normal, {} };

    // Maps the normalised parameter value back to the parameter's own range before turning it into
    // a mode index.
    const auto value = modeParameter->convertFrom0to1 (modeParameter->getValue());
    return { StatusStrip::normal, modeName (modeIndexFor (value)) };
}

int ConnectionStatus::modeIndexFor (float modeValue)
{
    // Clamps and then rounds: 3.6 gives 4, -2 gives 0, and 12 gives 10.
    return (int) std::roundf (juce::jlimit (0.0f, (float) (numModes - 1), modeValue));
}

juce::String ConnectionStatus::modeName (int index)
{
    // The clamp keeps any index inside the name table.
    return modeNames[juce::jlimit (0, numModes - 1, index)];
}

juce::String ConnectionStatus::addressText (const juce::ValueTree& state)
{
    if (flag (state, DEVICE_FINDER_SEARCHING))
        return {};

    if (hasAddress (state))
        return state.getProperty (DEVICE_IP).toString();

    // No search running and no address: the placeholder literal is shown instead.
    return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x94"));
}

bool ConnectionStatus::isHeartbeatLoss (const juce::ValueTree& state)
{
    // Both conditions are needed: a heartbeat reason left in the tree while data flows does not
    // count.
    return ! flag (state, UDP_CONNECTED)
           && state.getProperty (UDP_CONNECTION_REASON).toString().containsIgnoreCase ("heartbeat");
}
