#pragma once

#include "link/KnobBatch.h"
#include "link/KnobTarget.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>

// Carries knob values to the unit. Callers hand it a knob number, a value and the unit's address
// and HTTP port; only the newest value per knob is kept, and everything pending goes out as one
// "/knob?" request on a 5 ms rhythm, with at most one request in flight. A request counts as
// delivered when the unit answers with a 2xx status line (or with a reply that has none); a failed
// one is sent again a bounded number of times, unless newer values of its knobs or another unit
// took over meanwhile.
// Its own thread sends. It sleeps without a timeout while nothing is pending: the first value
// wakes it, and it sends one tick later, so that values arriving together go together. While a
// host runs audio callbacks (noteAudioBlock) and a usable target is known, it instead looks for
// values every tick, so that the audio thread can hand values over without waking anybody.
// Threads: enqueue on any thread, the audio thread included: it stores into per-knob atomics and
// the packed target, and makes a system call only to wake the sleeping thread (never while the
// thread watches the audio callbacks). noteAudioBlock on the audio thread (one atomic).
// setListener, setTarget, audioStarting, lookForAudio and flushBeforeDestruction on the message
// thread (or the host's thread for audioStarting). Everything else (the batches, the path
// building, the exchange, the listener calls) runs on the sender's thread; `listenerLock`
// guards the listener pointer, held by that thread while it calls the listener.
class KnobBatchProcessor : private juce::Thread
{
public:
    // Hears what becomes of the queued values, on the sender's thread.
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

    // Message thread; nullptr for none. Once it returns, the old listener is not called again.
    void setListener (Listener* newListener);

    // Knob number text "0" to "22"; other texts are ignored.
    void enqueue (const juce::String& knob, float value, const juce::String& host, int port);
    void enqueue (const juce::String& knob, float value, KnobTarget target) noexcept;

    // Where values go from now on, as enqueue's target does; the owner tells it when its unit
    // changes, so that the sender knows whether audio-thread values can go anywhere.
    void setTarget (KnobTarget target);

    // Audio thread, once per audio callback: the host runs audio, so values may come from a
    // thread that must not wake anybody.
    void noteAudioBlock() noexcept { audioBlocks.fetch_add (1, std::memory_order_relaxed); }
    // Before audio callbacks start (prepareToPlay): watch for them from now on.
    void audioStarting();
    // A periodic look from the message thread: callbacks that resumed without a prepareToPlay
    // are watched again.
    void lookForAudio();

    bool isRequestInFlight() const noexcept { return phase.load() == Phase::sending; }
    // True while values wait for the next request or for a retry.
    bool hasPendingValues() const noexcept;
    // How often a value of this knob was sent again after a failed try.
    int retriesOf (int knob) const noexcept { return knob >= 0 && knob < numKnobs ? retries[(std::size_t) knob].load() : 0; }

    // True while the thread looks for values every tick instead of sleeping.
    bool isWatchingAudio() const noexcept { return watchingAudio.load(); }

    // For the owner's last moments (message thread): stops the thread and sends everything
    // pending in one request on the calling thread, waiting at most timeoutMs in all; a request in
    // flight is cut short and its values go again. Nothing is sent afterwards and no listener is
    // called.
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
    static constexpr const char* pathStart = "/knob?";
    // Tries per value, the first one included, and the pause before each retry.
    static constexpr int maxAttempts = 4;
    static constexpr int retryDelaysMs[maxAttempts - 1] = { 100, 250, 500 };
    // How long after the last audio callback (or prepareToPlay) the thread keeps watching: longer
    // than any host's block, so that a running host is never taken for a stopped one.
    static constexpr int audioQuietMs = 500;

private:
    enum class Outcome
    {
        unknown,
        delivered,
        failed
    };

    // Where the values taken from `staged` are: nowhere (idle), in the request being sent, or
    // waiting for a retry.
    enum class Phase
    {
        idle,
        sending,
        retryWaiting
    };

    // A knob's newest value and, while it is pending, the arrival number that places it in the
    // batch (0 = not pending).
    struct StagedKnob
    {
        std::atomic<float> value { 0.0f };
        std::atomic<std::uint64_t> arrival { 0 };
    };

    void run() override;
    void waitForWork();
    void waitUntil (juce::uint32 time);
    bool anyStaged() const noexcept;
    bool watchesAudio (juce::uint32 now);
    void wakeIfSleeping();
    void tick();
    void sendBatch();

    void takeStagedInto (KnobBatch& batch);
    bool takeNextBatch (KnobBatch& batch);
    void settleSentBatch (Outcome outcome);
    void abandon (const KnobBatch& batch);
    juce::String pathFor (const KnobBatch& batch);
    void stopSending (int timeoutMs);
    static int knobIndex (const juce::String& knob) noexcept;
    static Outcome exchange (const juce::String& host, int port, const juce::String& path,
                             const std::atomic<bool>* stop, int timeoutMs);

    template <typename Call>
    void tellListener (Call&& call);

    // Shared with every caller: lock-free.
    std::array<StagedKnob, numKnobs> staged;
    std::atomic<std::uint64_t> nextArrival { 0 };
    std::atomic<std::uint64_t> target { 0 };
    std::atomic<bool> sleeping { false };
    std::atomic<Phase> phase { Phase::idle };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> watchingAudio { false };
    std::atomic<std::uint64_t> audioBlocks { 0 };
    std::atomic<std::uint64_t> audioStarts { 0 };
    std::atomic<std::uint64_t> audioBlocksSeen { 0 };
    std::array<std::atomic<int>, numKnobs> retries {};

    // The sender's thread only (and the flush, once that thread has ended).
    std::uint64_t audioStartsSeen = 0;
    juce::uint32 lastAudioSign = 0;
    bool audioSignSeen = false;
    juce::uint32 nextTick = 0;
    // The batch being built, in the slot order that the unit has always received (the pairs
    // follow this map's iteration order).
    juce::HashMap<juce::String, juce::String> pending { numSlots };
    // The request being sent (or cut short by the flush) and what waits for a retry.
    KnobBatch sentBatch;
    bool sentBatchUnsettled = false;
    Outcome sentOutcome = Outcome::unknown;
    KnobBatch retryBatch;
    juce::uint32 retryDue = 0;

    juce::CriticalSection listenerLock;
    Listener* listener = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBatchProcessor)
};
