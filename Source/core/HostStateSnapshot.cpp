/*
 * Keeps a shared, immutable XML copy of the parameter tree's state and lets any thread take it.
 * The copy is rebuilt on the message thread whenever the tree changes. Most listener callbacks are
 * coalesced through the async updater, but redirection rebuilds at once. withLiveParameters copies
 * the latest snapshot and overwrites each PARAM child's value with that parameter's current atomic
 * value.
 */
#include "core/HostStateSnapshot.h"

#include "link/StateIdentifiers.h"

namespace KAW
{
namespace
{
// The parameter tree's own names for a parameter child and its attributes.
constexpr const char* paramTag = "PARAM";
constexpr const char* idAttribute = "id";
constexpr const char* valueAttribute = "value";

bool changesWithEveryDatagram (const juce::Identifier& property)
{
    static const juce::Identifier rightMeter ("COMP_R");
    using namespace StateIdentifiers;
    // These properties are skipped so that a stream of datagrams does not rebuild the whole XML
    // each time.
    return property == COMP || property == rightMeter || property == UDP_JSON_DATA_KNOBS || property == UDP_JSON_DATA_COMP;
}
} // namespace

HostStateSnapshot::HostStateSnapshot (juce::AudioProcessorValueTreeState& parameterTree) : parameters (parameterTree)
{
    // The snapshot is built before the listener is added, so withLiveParameters has one from
    // construction on.
    rebuild();
    parameters.state.addListener (this);
}

HostStateSnapshot::~HostStateSnapshot()
{
    cancelPendingUpdate();
    parameters.state.removeListener (this);
}

void HostStateSnapshot::rebuild()
{
    std::shared_ptr<const juce::XmlElement> fresh = parameters.copyState().createXml();

    {
        const juce::SpinLock::ScopedLockType scope (lock);
        std::swap (latest, fresh);
    }
    // The old copy is released here, outside the lock.
}

void HostStateSnapshot::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    if (! changesWithEveryDatagram (property))
        triggerAsyncUpdate();
}

void HostStateSnapshot::handleAsyncUpdate()
{
    rebuild();
}

std::unique_ptr<juce::XmlElement> HostStateSnapshot::withLiveParameters() const
{
    std::shared_ptr<const juce::XmlElement> source;
    {
        const juce::SpinLock::ScopedLockType scope (lock);
        // Only the shared pointer is copied under the spin lock, and the deep copy below happens
        // outside it. Holding `source` keeps this XML alive even if rebuild swaps in a newer one
        // meanwhile.
        source = latest;
    }

    if (source == nullptr)
        return {};

    auto xml = std::make_unique<juce::XmlElement> (*source);

    // Written as the parameter tree writes them when it flushes its values.
    for (auto* child : xml->getChildWithTagNameIterator (paramTag))
        if (auto* value = parameters.getRawParameterValue (child->getStringAttribute (idAttribute)))
            child->setAttribute (valueAttribute, juce::var ((double) value->load()).toString());

    return xml;
}
} // namespace KAW
