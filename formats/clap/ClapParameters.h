#pragma once

#include "platform/clap/ClapExtensionsAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

// The processor's parameters as CLAP sees them: ids (the parameter IDs are knob numbers), plain
// ranges, texts; host value events in, and the processor's own changes (unit reports, the
// editor's knobs, presets) out to the host as value and gesture events.
// Threads: the table is built on the main thread before the host calls anything else and never
// changes afterwards. The listener callbacks run on any thread and only store atomics (and may
// ask the host for a flush, which the ABI allows from any thread). applyEvents and drainTo run on
// the audio thread inside process() or, while not processing, in flush(); the host never runs the
// two at once. Nothing here allocates or locks after construction.
class ClapParameters : private juce::AudioProcessorParameter::Listener
{
public:
    ClapParameters (juce::AudioProcessor& processor, const clap_host_t& host);
    ~ClapParameters() override;

    uint32_t count() const noexcept;
    bool getInfo (uint32_t index, clap_param_info_t& info) const;
    bool getValue (clap_id id, double& value) const;
    bool valueToText (clap_id id, double value, char* buffer, uint32_t capacity) const;
    bool textToValue (clap_id id, const char* text, double& value) const;

    void applyEvents (const clap_input_events_t* events);
    void drainTo (const clap_output_events_t* events);

    // While processing, pending changes leave with the next block; otherwise we ask for a flush.
    void setProcessing (bool isProcessing) noexcept { processing = isProcessing; }

private:
    enum PendingBits : uint32_t
    {
        pendingValue = 1u << 0,
        pendingGestureBegin = 1u << 1,
        pendingGestureEnd = 1u << 2,
    };

    struct Entry
    {
        clap_id id = CLAP_INVALID_ID;
        juce::RangedAudioParameter* parameter = nullptr;
        std::atomic<float> pendingNormalised { 0.0f };
        std::atomic<uint32_t> pending { 0 };
    };

    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    const Entry* find (clap_id id) const noexcept;
    Entry* entryForProcessorIndex (int parameterIndex) noexcept;
    void markPending (Entry& entry, uint32_t bits);
    void applyValue (const clap_event_param_value_t& event);
    static bool push (const clap_output_events_t* events, const clap_event_header_t& header);
    static double toPlain (const juce::RangedAudioParameter& parameter, float normalised);

    const clap_host_t& host;
    const clap_host_params_t* hostParams = nullptr;
    std::unique_ptr<Entry[]> entries;
    uint32_t numEntries = 0;
    std::atomic<bool> processing { false };

    // The parameter that this thread is setting from a host event: its change is not echoed.
    static thread_local const juce::AudioProcessorParameter* parameterSetByHost;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapParameters)
};
