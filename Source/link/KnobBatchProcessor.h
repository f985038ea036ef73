#pragma once

#include "link/KnobBatch.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

// Carries knob values to the unit. Callers hand it a knob number, a value and the unit's address
// and HTTP port; only the newest value per knob is kept, and every 5 ms everything pending goes
// out as one "/knob?" request, with at most one request in flight. A request counts as delivered
// when the unit answers with a 2xx status line (or with a reply that has none); a failed one is
// sent again a bounded number of times, unless newer values of its knobs or another unit took
// over meanwhile.
// Threads: enqueue on any thread, the audio thread included: it stores into per-knob atomics and
// copies the target into a fixed buffer under `targetLock` (a spin lock held for a few bytes), so
// it neither allocates nor waits on the network. timerCallback, the batches, `pending`, the path
// building and the listener calls run on the message thread. sendKnobRequest runs on the pool's
// one thread and shares only the `Shared` flags with this object.
class KnobBatchProcessor : private juce::Timer
{
public:
    // Hears what becomes of the queued values, on the thread of the sender's tick.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The value is on its way (first try or a retry); that attempt is over by `settledBy`
        // (a juce::Time::getMillisecondCounter value).
        virtual void knobSending (int knob, float value, juce::uint32 settledBy) = 0;
        virtual void knobDelivered (int knob, float value) = 0;
        // Given up: every attempt failed, the unit changed, or there was no usable address.
        virtual void knobAbandoned (int knob, float value) = 0;
    };

    KnobBatchProcessor();
    ~KnobBatchProcessor() override;

    // Message thread, before values flow; nullptr for none.
    void setListener (Listener* newListener) noexcept { listener = newListener; }

    // Knob number text "0" to "22"; other texts are ignored.
    void enqueue (const juce::String& knob, float value, const juce::String& host, int port);

    bool isRequestInFlight() const noexcept { return shared->requestInFlight.load(); }

    // True while values wait for the next request or for a retry (the retry part: message thread).
    bool hasPendingValues() const noexcept;

    // For the owner's last moments (message thread): sends everything pending in one request on
    // the calling thread, waiting at most timeoutMs; a request in flight is cut short and its
    // values go again. Nothing is sent afterwards and no listener is called.
    void flushBeforeDestruction (int timeoutMs);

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
    // Tries per value, the first one included, and the pause before each retry.
    static constexpr int maxAttempts = 4;
    static constexpr int retryDelaysMs[maxAttempts - 1] = { 100, 250, 500 };

private:
    enum class Outcome
    {
        unknown,
        delivered,
        failed
    };

    struct Shared
    {
        std::atomic<bool> requestInFlight { false };
        std::atomic<bool> stopRequested { false };
        std::atomic<Outcome> outcome { Outcome::unknown };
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
    static juce::String hostOf (const Target& target);
    void takeStagedInto (KnobBatch& batch);
    bool takeNextBatch (KnobBatch& batch);
    void settleSentBatch();
    void abandon (const KnobBatch& batch);
    juce::String pathFor (const KnobBatch& batch);
    static int knobIndex (const juce::String& knob) noexcept;
    static Outcome exchange (const juce::String& host, int port, const juce::String& path,
                             const std::atomic<bool>* stop, int timeoutMs);
    static void sendKnobRequest (juce::String host, int port, juce::String path, std::shared_ptr<Shared> flags);

    std::array<StagedKnob, numKnobs> staged;
    std::atomic<std::uint64_t> nextArrival { 0 };

    mutable juce::SpinLock targetLock;
    Target target;

    // Message thread only: the batch being built, in the slot order that the unit has always
    // received (the pairs follow this map's iteration order).
    juce::HashMap<juce::String, juce::String> pending { numSlots };

    // Message thread only: the request in flight (or just ended) and what waits for a retry.
    KnobBatch sentBatch;
    bool awaitingOutcome = false;
    KnobBatch retryBatch;
    juce::uint32 retryDue = 0;
    Listener* listener = nullptr;

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    juce::ThreadPool pool { 1 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBatchProcessor)
};
