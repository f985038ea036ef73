#include "core/KnobRoadState.h"

#include "link/StateIdentifiers.h"

using namespace StateIdentifiers;

namespace KAW
{
KnobRoadState::KnobRoadState (juce::ValueTree& stateTree) : state (stateTree)
{
    refresh();
    state.addListener (this);
}

KnobRoadState::~KnobRoadState()
{
    cancelPendingUpdate();
    state.removeListener (this);
}

juce::String KnobRoadState::deviceIp() const
{
    const juce::SpinLock::ScopedLockType scope (deviceIpLock);
    return deviceIpText;
}

void KnobRoadState::refresh()
{
    pluginInit = static_cast<bool> (state.getProperty (PLUGIN_INIT));
    port = static_cast<int> (state.getProperty (HTTP_PORT, defaultHttpPort));

    auto text = state.getProperty (DEVICE_IP).toString();
    {
        const juce::SpinLock::ScopedLockType scope (deviceIpLock);
        std::swap (deviceIpText, text);
    }
    // The old text is released here, outside the lock.
}

void KnobRoadState::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only the root's properties count; unit-list children carry DEVICE_IP too.
    if (tree == state && (property == PLUGIN_INIT || property == HTTP_PORT || property == DEVICE_IP))
        refresh();
}

void KnobRoadState::valueTreeRedirected (juce::ValueTree&)
{
    refresh();
}

void KnobRoadState::writeDualMono (bool on)
{
    dualMonoToWrite = on;

    if (juce::MessageManager::existsAndIsCurrentThread())
        state.setProperty (DUAL_MONO, on, nullptr);
    else
        triggerAsyncUpdate();
}

void KnobRoadState::handleAsyncUpdate()
{
    state.setProperty (DUAL_MONO, dualMonoToWrite.load(), nullptr);
}
} // namespace KAW
