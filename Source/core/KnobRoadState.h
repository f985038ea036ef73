#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>

namespace KAW
{
// What the knob road needs from the state tree, readable on any thread: PLUGIN_INIT, HTTP_PORT
// and DEVICE_IP as the message thread last wrote them; and the road's one write, DUAL_MONO,
// which is made on the message thread whoever asks for it.
// Threads: construction, destruction, the tree listener and the async update on the message
// thread; the readers and writeDualMono on any thread, the audio thread included (atomics, and
// the address under `deviceIpLock`, held only while the text is used).
class KnobRoadState : private juce::ValueTree::Listener, private juce::AsyncUpdater
{
public:
    explicit KnobRoadState (juce::ValueTree& state);
    ~KnobRoadState() override;

    bool isInitialising() const noexcept { return pluginInit.load(); }
    int httpPort() const noexcept { return port.load(); }
    juce::String deviceIp() const;

    // Runs use(const juce::String& deviceIp) under the lock, without copying the text.
    template <typename Function>
    void withDeviceIp (Function&& use) const
    {
        const juce::SpinLock::ScopedLockType scope (deviceIpLock);
        use (deviceIpText);
    }

    // Writes DUAL_MONO now on the message thread, or soon from any other thread (the latest
    // value wins; nothing is written once this object is gone).
    void writeDualMono (bool on);

    static constexpr int defaultHttpPort = 80;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void handleAsyncUpdate() override;
    void refresh();

    juce::ValueTree& state;
    std::atomic<bool> pluginInit { false };
    std::atomic<int> port { defaultHttpPort };
    mutable juce::SpinLock deviceIpLock;
    juce::String deviceIpText;
    std::atomic<bool> dualMonoToWrite { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobRoadState)
};
} // namespace KAW
