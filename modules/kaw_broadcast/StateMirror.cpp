/*
 * Keeps a locked copy of the chosen root properties: the whole copy is filled at construction and
 * on redirection, and single properties are updated as the listener hears them change. get hands
 * that copy to other threads.
 */
#include "StateMirror.h"

namespace KAW
{
StateMirror::StateMirror (juce::ValueTree& tree, std::initializer_list<juce::Identifier> properties)
    : watched (tree), names (properties)
{
    refreshAll();
    watched.addListener (this);
}

StateMirror::~StateMirror()
{
    watched.removeListener (this);
}

juce::var StateMirror::get (const juce::Identifier& property) const
{
    // On the message thread the tree is read directly, so properties outside `names` can also be
    // read there.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return watched.getProperty (property);

    jassert (names.contains (property));
    const juce::ScopedLock sl (lock);
    return values[property];
}

void StateMirror::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier& property)
{
    if (changed != watched || ! names.contains (property))
        return;

    const juce::ScopedLock sl (lock);
    values.set (property, watched.getProperty (property));
}

void StateMirror::valueTreeRedirected (juce::ValueTree&)
{
    refreshAll();
}

void StateMirror::refreshAll()
{
    const juce::ScopedLock sl (lock);
    values.clear();

    for (const auto& name : names)
        values.set (name, watched.getProperty (name));
}
} // namespace KAW
