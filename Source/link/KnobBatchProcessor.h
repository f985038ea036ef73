#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// Carries knob values to the unit. Callers hand it a knob number, a value and the unit's address
// and HTTP port; only the newest value per knob is kept, and every 5 ms everything pending goes
// out as one "/knob?" request, with at most one request in flight.
// Threads: enqueue on any thread, the audio thread included: it stores into per-knob atomics and
// copies the target into a fixed buffer under `targetLock` (a spin lock held for a few bytes), so
// it neither allocates nor waits on the network. timerCallback, `pending` and the path building
// run on the message thread. sendKnobRequest runs on the pool's one thread and shares only the
// `Shared` flags with this object.
class KnobBatchProcessor : private juce::Timer
{
public:
    KnobBatchProcessor();
    ~KnobBatchProcessor() override;

    // Knob number text "0" to "22"; other texts are ignored.
    void enqueue (const juce::String& knob, float value, const juce::String& host, int port);

    bool isRequestInFlight() const noexcept { return shared->requestInFlight.load(); }

    // True while values wait for the next request.
    bool hasPendingValues() const noexcept;

    static constexpr int tickIntervalMs = 5;
    static constexpr int numSlots = 101;
    static constexpr int numKnobs = 23;
    static constexpr int defaultPort = 80;
    static constexpr int connectTimeoutMs = 300;
    static constexpr int readIdleTimeoutMs = 300;
    static constexpr int exchangeDeadlineMs = 1000;
    static constexpr int readChunkBytes = 1024;
    static constexpr int replyCapBytes = 16 * 1024;
    static constexpr int destructionWaitMs = 100;
    static constexpr const char* pathStart = "/knob?";

private:
    struct Shared
    {
        std::atomic<bool> requestInFlight { false };
        std::atomic<bool> stopRequested { false };
    };

    // A knob's newest value and, while it is pending, the arrival number that places it in the
    // batch (0 = not pending).
    struct StagedKnob
    {
        std::atomic<float> value { 0.0f };
        std::atomic<std::uint64_t> arrival { 0 };
    };

    // The target given with the most recent value. An address longer than any dotted quad does
    // not fit and is dropped at send time, like an empty one.
    static constexpr std::size_t maxHostBytes = 15;
    struct Target
    {
        char host[maxHostBytes + 1] {};
        std::size_t length = 0;
        bool fits = true;
        int port = defaultPort;
    };

    void timerCallback() override;
    void storeTarget (const juce::String& host, int port) noexcept;
    Target readTarget() const noexcept;
    bool movePendingIntoMap();
    juce::String takePath();
    static int knobIndex (const juce::String& knob) noexcept;
    static void sendKnobRequest (juce::String host, int port, juce::String path, std::shared_ptr<Shared> flags);

    std::array<StagedKnob, numKnobs> staged;
    std::atomic<std::uint64_t> nextArrival { 0 };

    mutable juce::SpinLock targetLock;
    Target target;

    // Message thread only: the batch being built, in the slot order that the unit has always
    // received (the pairs follow this map's iteration order).
    juce::HashMap<juce::String, juce::String> pending { numSlots };

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    juce::ThreadPool pool { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBatchProcessor)
};
