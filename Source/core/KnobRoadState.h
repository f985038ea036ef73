#pragma once

#include "link/KnobBatchProcessor.h"
#include "link/KnobTarget.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

namespace KAW
{
// What the knob road needs from the state tree, readable on any thread without a lock:
// PLUGIN_INIT and the unit's target (DEVICE_IP and HTTP_PORT) as the message thread last wrote
// them. It tells the knob sender where the unit is whenever that changes, and keeps DUAL_MONO in
// step with parameter "22": at once for a change made on the message thread, and for a change
// made elsewhere (host automation) when the parameter tree next writes the parameter's value into
// the state tree, so that the audio thread never posts anything.
// Threads: construction, destruction, the tree listener, deviceIp and writeDualMono on the message
// thread; isInitialising and target on any thread, the audio thread included (atomics).
class KnobRoadState : private juce::ValueTree::Listener
{
public:
    KnobRoadState (juce::ValueTree& state, KnobBatchProcessor& sender);
    ~KnobRoadState() override;

    bool isInitialising() const noexcept { return pluginInit.load(); }
    KnobTarget target() const noexcept { return KnobTarget::fromBits (unitTarget.load()); }

    // Message thread.
    juce::String deviceIp() const;
    void writeDualMono (bool on);

    static constexpr int defaultHttpPort = 80;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void refresh();
    void followDualMonoParameter (const juce::ValueTree& parameter);

    juce::ValueTree& state;
    KnobBatchProcessor& knobSender;
    std::atomic<bool> pluginInit { false };
    std::atomic<int> port { defaultHttpPort };
    std::atomic<std::uint64_t> unitTarget { 0 };

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the audio thread may not lock");

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobRoadState)
};
} // namespace KAW
