#include "StateWriter.h"

namespace KAW
{
struct StateWriter::Holder
{
    juce::ValueTree tree;
};

StateWriter::StateWriter (juce::ValueTree& tree)
    : watched (tree), holder (new Holder { tree }, &StateWriter::release)
{
    watched.addListener (this);
}

StateWriter::~StateWriter()
{
    watched.removeListener (this);
}

void StateWriter::write (Write work) const
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (holder->tree.isValid())
            work (holder->tree);
        return;
    }

    juce::MessageManager::callAsync ([target = holder, work = std::move (work)]
                                     {
                                         if (target->tree.isValid())
                                             work (target->tree);
                                     });
}

void StateWriter::setProperty (const juce::Identifier& property, const juce::var& value) const
{
    write ([property, value] (juce::ValueTree& root) { root.setProperty (property, value, nullptr); });
}

void StateWriter::appendChild (std::function<juce::ValueTree()> makeChild) const
{
    write ([makeChild = std::move (makeChild)] (juce::ValueTree& root) { root.appendChild (makeChild(), nullptr); });
}

// The last owner may be a posted write dropped off the message thread (a queue that no longer
// takes messages); the holder then goes back to the message thread to die. Only when nothing can
// run there any more is it released where it is.
void StateWriter::release (Holder* holder)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        delete holder;
        return;
    }

    auto owned = std::make_shared<std::unique_ptr<Holder>> (holder);

    if (! juce::MessageManager::callAsync ([owned] { owned->reset(); }))
        owned->reset();
}

void StateWriter::valueTreeRedirected (juce::ValueTree&)
{
    holder->tree = watched;
}
} // namespace KAW
