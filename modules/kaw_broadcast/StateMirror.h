#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <initializer_list>

namespace KAW
{
// Root properties of the state tree made readable from worker threads. The tree belongs to the
// message thread; this keeps copies of the named properties, refreshed by its listener there.
// Threads: construction, destruction and the listener on the message thread; get from any thread
// (on the message thread it reads the tree itself). `lock` guards `values`. Writes go through a
// StateWriter: no tree handle ever leaves the message thread.
class StateMirror : private juce::ValueTree::Listener
{
public:
    StateMirror (juce::ValueTree& tree, std::initializer_list<juce::Identifier> properties);
    ~StateMirror() override;

    juce::var get (const juce::Identifier& property) const;
    juce::String getString (const juce::Identifier& property) const { return get (property).toString(); }

private:
    void valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& redirected) override;
    void refreshAll();

    juce::ValueTree& watched;
    juce::Array<juce::Identifier> names;
    juce::NamedValueSet values;
    juce::CriticalSection lock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StateMirror)
};
} // namespace KAW
