#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace KAW
{
// The state tree as XML, as the message thread last saw it, for hosts that save their state on
// another thread: the tree and its handles belong to the message thread, and reading the tree
// elsewhere races with its writers. Parameters come from their live values at save time.
// Threads: construction, destruction, the listener and the rebuild on the message thread;
// withLiveParameters on any thread. `lock` guards `latest`, an XML copy never changed once made.
// The unit's stream texts and meter values change with every datagram; they alone wait for the
// next other change before they reach the snapshot (a restore never reads them).
class HostStateSnapshot : private juce::ValueTree::Listener, private juce::AsyncUpdater
{
public:
    explicit HostStateSnapshot (juce::AudioProcessorValueTreeState& parameters);
    ~HostStateSnapshot() override;

    // The last snapshot with every parameter's current value.
    std::unique_ptr<juce::XmlElement> withLiveParameters() const;

private:
    void rebuild();
    void handleAsyncUpdate() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { triggerAsyncUpdate(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { triggerAsyncUpdate(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { triggerAsyncUpdate(); }
    void valueTreeRedirected (juce::ValueTree&) override { rebuild(); }

    juce::AudioProcessorValueTreeState& parameters;
    mutable juce::SpinLock lock;
    std::shared_ptr<const juce::XmlElement> latest;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HostStateSnapshot)
};
} // namespace KAW
