/*
 * Keeps one registry per process only while some instance holds it: getShared returns the live one
 * or makes a new one, and the last owner's release destroys it. Entries are matched by owner
 * pointer. notifyOthers copies the other entries' handlers under the lock and calls them after
 * releasing it.
 */
#include "InstanceRegistry.h"

namespace KAW
{
std::shared_ptr<InstanceRegistry> InstanceRegistry::getShared()
{
    static juce::SpinLock creationLock;
    static std::weak_ptr<InstanceRegistry> current;

    const juce::SpinLock::ScopedLockType scope (creationLock);

    if (auto live = current.lock())
        return live;

    auto created = std::make_shared<InstanceRegistry>();
    current = created;
    return created;
}

void InstanceRegistry::add (Entry entry)
{
    const juce::ScopedLock scope (lock);
    entries.push_back (std::move (entry));
}

void InstanceRegistry::remove (PluginProcessor* owner)
{
    const juce::ScopedLock scope (lock);

    for (auto it = entries.begin(); it != entries.end(); ++it)
    {
        if (it->owner == owner)
        {
            entries.erase (it);
            // Stops at the first match, so one remove undoes one add for the same owner.
            return;
        }
    }
}

int InstanceRegistry::entryCount() const
{
    const juce::ScopedLock scope (lock);
    return static_cast<int> (entries.size());
}

void InstanceRegistry::notifyOthers (PluginProcessor* sender, const juce::String& deviceIp, int knob, float value)
{
    if (deviceIp.isEmpty())
        return;

    std::vector<std::function<void (const juce::String&, int, float)>> handlers;

    {
        const juce::ScopedLock scope (lock);

        for (const auto& entry : entries)
            if (entry.owner != sender && entry.onPeerKnobChange)
                handlers.push_back (entry.onPeerKnobChange);
    }

    for (auto& handler : handlers)
        handler (deviceIp, knob, value);
}
} // namespace KAW
