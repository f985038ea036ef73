#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace KAW
{
class PluginProcessor;

// The process-wide list of live plug-in instances. Knob changes made on the message thread in one
// instance reach the others through it.
// Threads: registration and removal on the message thread (processor construction and
// destruction); entryCount from pool threads; notifyOthers on the message thread only.
// `lock` guards `entries`; handlers are always called after it has been released.
class InstanceRegistry
{
public:
    struct Entry
    {
        PluginProcessor* owner = nullptr;
        std::function<void (const juce::String& deviceIp, int knob, float value)> onPeerKnobChange;
    };

    static std::shared_ptr<InstanceRegistry> getShared();

    void add (Entry entry);
    void remove (PluginProcessor* owner);
    int entryCount() const;

    // Hands a unit value to every other registered instance (message thread only).
    void notifyOthers (PluginProcessor* sender, const juce::String& deviceIp, int knob, float value);

    InstanceRegistry() = default;

private:
    juce::CriticalSection lock;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceRegistry)
};
} // namespace KAW
