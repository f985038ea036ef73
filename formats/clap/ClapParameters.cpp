/*
 * Exposes the processor's ranged parameters to a CLAP host and carries changes in both directions.
 * The constructor builds a fixed array of entries, gives each a host id, and listens to every
 * parameter. Host values arrive through applyEvents and are written straight into the parameters.
 * Changes from the processor or editor set bits in their entry's atomic pending mask; drainTo
 * turns those bits into gesture and value events in the host's output queue, and markPending asks
 * the host for a flush while processing is off.
 */
#include "ClapParameters.h"

#include <cstring>

// This is set only around a host-driven setValue on the current thread, so the listener callback
// fired there can tell the change came from the host.
thread_local const juce::AudioProcessorParameter* ClapParameters::parameterSetByHost = nullptr;

namespace
{
// Host ids are the knob numbers that the parameter IDs spell; any other ID gets its index.
clap_id idFor (const juce::RangedAudioParameter& parameter, uint32_t index)
{
    const auto text = parameter.getParameterID();
    // The ID "12" gives host id 12; "gain" or an empty ID gives the parameter's position in the
    // entry list.
    return text.containsOnly ("0123456789") && text.isNotEmpty() ? (clap_id) text.getLargeIntValue() : index;
}

void copyText (const juce::String& text, char* buffer, uint32_t capacity)
{
    // With no room even for the terminator, nothing is written.
    if (capacity == 0)
        return;

    text.copyToUTF8 (buffer, capacity);
}

// Switches and whole-number settings; JUCE's int parameters do not call themselves discrete.
bool isStepped (const juce::RangedAudioParameter& parameter)
{
    // A float parameter whose step is 1 or more counts as stepped, for example a 1..8 range with
    // interval 1.
    return parameter.isBoolean() || parameter.isDiscrete() || parameter.getNormalisableRange().interval >= 1.0f;
}

bool looksNumeric (const juce::String& text)
{
    // Only the first non-space character is checked: "-3 dB" and ".5" pass, "abc" fails, and an
    // empty string yields a zero character and fails.
    const auto first = text.trimStart()[0];
    return juce::CharacterFunctions::isDigit (first) || first == '-' || first == '+' || first == '.';
}
} // namespace

ClapParameters::ClapParameters (juce::AudioProcessor& processor, const clap_host_t& hostToUse)
    : host (hostToUse)
{
    // The host's params extension is kept so markPending can request flushes.
    if (host.get_extension != nullptr)
        hostParams = static_cast<const clap_host_params_t*> (host.get_extension (&host, CLAP_EXT_PARAMS));

    std::vector<juce::RangedAudioParameter*> ranged;
    // Parameters that are not RangedAudioParameter are left out and never reach the host.
    for (auto* parameter : processor.getParameters())
        if (auto* rangedParameter = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged.push_back (rangedParameter);

    // The entry count is fixed from here on; the array is never resized, so the audio thread
    // indexes it without locking.
    numEntries = (uint32_t) ranged.size();
    entries = std::make_unique<Entry[]> (numEntries);

    for (uint32_t index = 0; index < numEntries; ++index)
    {
        entries[index].id = idFor (*ranged[index], index);
        entries[index].parameter = ranged[index];
        // Listening lets changes from the processor or editor reach the host through the pending
        // bits.
        ranged[index]->addListener (this);
    }
}

ClapParameters::~ClapParameters()
{
    // Every listener added in the constructor is removed, so no parameter keeps a pointer to this
    // object.
    for (uint32_t index = 0; index < numEntries; ++index)
        entries[index].parameter->removeListener (this);
}

uint32_t ClapParameters::count() const noexcept
{
    return numEntries;
}

double ClapParameters::toPlain (const juce::RangedAudioParameter& parameter, float normalised)
{
    return (double) parameter.convertFrom0to1 (normalised);
}

bool ClapParameters::getInfo (uint32_t index, clap_param_info_t& info) const
{
    if (index >= numEntries)
        return false;

    const auto& entry = entries[index];
    const auto& parameter = *entry.parameter;
    const auto& range = parameter.getNormalisableRange();

    std::memset (&info, 0, sizeof (info));
    info.id = entry.id;
    // Automatable and stepped are the only flags set; everything else stays zero from the memset.
    info.flags = (parameter.isAutomatable() ? (uint32_t) CLAP_PARAM_IS_AUTOMATABLE : 0u)
               | (isStepped (parameter) ? (uint32_t) CLAP_PARAM_IS_STEPPED : 0u);
    info.cookie = nullptr;
    // The name is cut to fit CLAP_NAME_SIZE together with its terminator.
    copyText (parameter.getName ((int) CLAP_NAME_SIZE - 1), info.name, CLAP_NAME_SIZE);
    // Host values are plain values in the parameter's own range, not 0..1.
    info.min_value = range.start;
    info.max_value = range.end;
    info.default_value = toPlain (parameter, parameter.getDefaultValue());
    return true;
}

const ClapParameters::Entry* ClapParameters::find (clap_id id) const noexcept
{
    // A linear search. An unknown id yields nullptr, and callers then fail or drop the event.
    for (uint32_t index = 0; index < numEntries; ++index)
        if (entries[index].id == id)
            return &entries[index];

    return nullptr;
}

// Maps the processor index that JUCE's listener callbacks give back to an entry.
ClapParameters::Entry* ClapParameters::entryForProcessorIndex (int parameterIndex) noexcept
{
    for (uint32_t index = 0; index < numEntries; ++index)
        if (entries[index].parameter->getParameterIndex() == parameterIndex)
            return &entries[index];

    return nullptr;
}

bool ClapParameters::getValue (clap_id id, double& value) const
{
    const auto* entry = find (id);
    if (entry == nullptr)
        return false;

    value = toPlain (*entry->parameter, entry->parameter->getValue());
    return true;
}

bool ClapParameters::valueToText (clap_id id, double value, char* buffer, uint32_t capacity) const
{
    const auto* entry = find (id);
    if (entry == nullptr || buffer == nullptr || capacity == 0)
        return false;

    const auto& parameter = *entry->parameter;
    // The plain value goes back to 0..1 for getText, and the length cap leaves room for the
    // terminator.
    auto text = parameter.getText (parameter.convertTo0to1 ((float) value), (int) capacity - 1);
    // A label is appended after a space, so "-6.0" becomes "-6.0 dB".
    if (parameter.getLabel().isNotEmpty())
        text << " " << parameter.getLabel();

    copyText (text, buffer, capacity);
    return true;
}

bool ClapParameters::textToValue (clap_id id, const char* text, double& value) const
{
    const auto* entry = find (id);
    if (entry == nullptr || text == nullptr)
        return false;

    const auto& parameter = *entry->parameter;
    const auto input = juce::String::fromUTF8 (text).trim();

    // JUCE reads any text as a number (garbage as 0); only switches have words ("On", "Off").
    if (input.isEmpty() || (! parameter.isBoolean() && ! looksNumeric (input)))
        return false;

    // The parsed value comes back as 0..1 and is returned to the host in plain units.
    value = toPlain (parameter, parameter.getValueForText (input));
    return true;
}

void ClapParameters::applyEvents (const clap_input_events_t* events)
{
    if (events == nullptr || events->size == nullptr || events->get == nullptr)
        return;

    const auto size = events->size (events);

    for (uint32_t index = 0; index < size; ++index)
    {
        const auto* header = events->get (events, index);

        // Only core param-value events of at least full size are read; other types and event
        // spaces are skipped.
        if (header != nullptr && header->space_id == CLAP_CORE_EVENT_SPACE_ID
            && header->type == CLAP_EVENT_PARAM_VALUE && header->size >= sizeof (clap_event_param_value_t))
            applyValue (*reinterpret_cast<const clap_event_param_value_t*> (header));
    }
}

void ClapParameters::applyValue (const clap_event_param_value_t& event)
{
    const auto* entry = find (event.param_id);
    // Unknown ids and NaN or infinite values are dropped.
    if (entry == nullptr || ! std::isfinite (event.value))
        return;

    auto& parameter = *entry->parameter;
    const auto& range = parameter.getNormalisableRange();
    // Out-of-range values are clamped: 150 sent to a 0..100 parameter is applied as 100.
    const auto plain = juce::jlimit (range.start, range.end, (float) event.value);
    const auto normalised = parameter.convertTo0to1 (plain);

    parameterSetByHost = &parameter;
    // setValue goes through the base class and listeners are then notified by hand, so the
    // processor's listeners hear the change while parameterSetByHost stops it from echoing back to
    // the host.
    static_cast<juce::AudioProcessorParameter&> (parameter).setValue (normalised);
    parameter.sendValueChangedMessageToListeners (normalised);
    parameterSetByHost = nullptr;
}

void ClapParameters::parameterValueChanged (int parameterIndex, float newValue)
{
    auto* entry = entryForProcessorIndex (parameterIndex);
    // Changes the host made itself are not sent back.
    if (entry == nullptr || entry->parameter == parameterSetByHost)
        return;

    // Only the latest value is kept, so several changes between drains produce one value event.
    entry->pendingNormalised.store (newValue, std::memory_order_relaxed);
    markPending (*entry, pendingValue);
}

void ClapParameters::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (auto* entry = entryForProcessorIndex (parameterIndex))
        markPending (*entry, gestureIsStarting ? pendingGestureBegin : pendingGestureEnd);
}

void ClapParameters::markPending (Entry& entry, uint32_t bits)
{
    // The release pairs with the acquire exchange in drainTo, so the value stored just before is
    // visible there.
    entry.pending.fetch_or (bits, std::memory_order_release);

    // While processing, the next process() drains the bits anyway; otherwise the host has to be
    // asked to call flush.
    if (! processing && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (&host);
}

bool ClapParameters::push (const clap_output_events_t* events, const clap_event_header_t& header)
{
    return events->try_push (events, &header);
}

void ClapParameters::drainTo (const clap_output_events_t* events)
{
    if (events == nullptr || events->try_push == nullptr)
        return;

    for (uint32_t index = 0; index < numEntries; ++index)
    {
        auto& entry = entries[index];
        // All bits are taken and cleared at once; bits set after this wait for the next drain.
        auto bits = entry.pending.exchange (0, std::memory_order_acquire);
        if (bits == 0)
            continue;

        clap_event_param_gesture_t gesture {};
        gesture.header = { sizeof (gesture), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_GESTURE_BEGIN, 0 };
        gesture.param_id = entry.id;

        // Events for one parameter go in the order begin, value, end, and each later event is sent
        // only once the earlier ones are pushed.
        if ((bits & pendingGestureBegin) != 0 && push (events, gesture.header))
            bits &= ~(uint32_t) pendingGestureBegin;

        if ((bits & pendingValue) != 0 && (bits & pendingGestureBegin) == 0)
        {
            clap_event_param_value_t value {};
            value.header = { sizeof (value), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            value.param_id = entry.id;
            value.note_id = -1;
            value.port_index = -1;
            value.channel = -1;
            value.key = -1;
            value.value = toPlain (*entry.parameter, entry.pendingNormalised.load (std::memory_order_relaxed));

            if (push (events, value.header))
                bits &= ~(uint32_t) pendingValue;
        }

        // The same struct is reused for the end event; only its type changes.
        gesture.header.type = CLAP_EVENT_PARAM_GESTURE_END;
        // If the queue refuses the begin event of begin|value|end, none of the three is sent and
        // all three bits are set again.
        if ((bits & pendingGestureEnd) != 0 && (bits & (pendingGestureBegin | pendingValue)) == 0
            && push (events, gesture.header))
            bits &= ~(uint32_t) pendingGestureEnd;

        // Whatever the host's queue could not take leaves with the next block.
        if (bits != 0)
            entry.pending.fetch_or (bits, std::memory_order_relaxed);
    }
}
