#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace KAW
{
// Writes to the state tree from any thread. The tree belongs to the message thread, and so does
// every handle on it: the one handle here sits in a holder made, retargeted and destroyed there.
// Other threads copy only the shared pointer to the holder, so a posted write lands even when
// its writer is gone, and no handle is ever made, moved or released off the message thread.
// Threads: construction, destruction and the listener on the message thread; write, setProperty
// and appendChild on any thread (their work always runs on the message thread, in posting order).
class StateWriter : private juce::ValueTree::Listener
{
public:
    explicit StateWriter (juce::ValueTree& tree);
    ~StateWriter() override;

    using Write = std::function<void (juce::ValueTree& root)>;

    // Runs the write at once on the message thread, else posts it there.
    void write (Write work) const;

    void setProperty (const juce::Identifier& property, const juce::var& value) const;

    // Appends a child built on the message thread by makeChild.
    void appendChild (std::function<juce::ValueTree()> makeChild) const;

private:
    struct Holder;
    static void release (Holder* holder);

    void valueTreeRedirected (juce::ValueTree& redirected) override;

    juce::ValueTree& watched;
    const std::shared_ptr<Holder> holder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StateWriter)
};
} // namespace KAW
