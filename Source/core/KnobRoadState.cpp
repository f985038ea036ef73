/*
 * Mirrors a few state tree properties into atomics for the knob road. refresh reads PLUGIN_INIT,
 * HTTP_PORT (80 when absent) and DEVICE_IP, packs the target into 64 bits, and tells the sender
 * only when those bits change. The tree listener calls refresh on root property changes and on
 * redirection. It also turns a change to parameter 22's value into the DUAL_MONO property.
 */
#include "core/KnobRoadState.h"

#include "link/StateIdentifiers.h"

using namespace StateIdentifiers;

namespace KAW
{
namespace
{
const juce::Identifier parameterType ("PARAM");
const juce::Identifier parameterIdProperty ("id");
const juce::Identifier parameterValueProperty ("value");
constexpr const char* dualMonoParameterId = "22";
constexpr float switchOnThreshold = 0.5f;
} // namespace

KnobRoadState::KnobRoadState (juce::ValueTree& stateTree, KnobBatchProcessor& sender)
    : state (stateTree), knobSender (sender)
{
    refresh();
    state.addListener (this);
}

KnobRoadState::~KnobRoadState()
{
    state.removeListener (this);
}

juce::String KnobRoadState::deviceIp() const
{
    return state.getProperty (DEVICE_IP).toString();
}

void KnobRoadState::refresh()
{
    pluginInit = static_cast<bool> (state.getProperty (PLUGIN_INIT));
    port = static_cast<int> (state.getProperty (HTTP_PORT, defaultHttpPort));

    const auto newTarget = KnobTarget::fromText (deviceIp(), port.load());

    // exchange both stores the new bits and returns the old ones, so repeated refreshes with the
    // same address and port send nothing.
    if (unitTarget.exchange (newTarget.bits()) != newTarget.bits())
        knobSender.setTarget (newTarget);
}

void KnobRoadState::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only the root's properties count; unit-list children carry DEVICE_IP too.
    if (tree == state && (property == PLUGIN_INIT || property == HTTP_PORT || property == DEVICE_IP))
        refresh();
    else if (property == parameterValueProperty && tree.hasType (parameterType)
             && tree.getProperty (parameterIdProperty).toString() == dualMonoParameterId)
        followDualMonoParameter (tree);
}

void KnobRoadState::valueTreeRedirected (juce::ValueTree&)
{
    refresh();
}

void KnobRoadState::writeDualMono (bool on)
{
    state.setProperty (DUAL_MONO, on, nullptr);
}

// The parameter tree writes a parameter's value into its "PARAM" child on the message thread,
// soon after any change, whichever thread made it.
void KnobRoadState::followDualMonoParameter (const juce::ValueTree& parameter)
{
    // A value of 0.5 or more counts as on; for example, 0.49 writes false and 0.5 writes true.
    writeDualMono ((float) parameter.getProperty (parameterValueProperty) >= switchOnThreshold);
}
} // namespace KAW
