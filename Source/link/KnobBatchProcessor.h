#pragma once

#include "link/AudioHandOverWatch.h"
#include "link/KnobBatch.h"
#include "link/KnobTarget.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

// Carries knob values to the unit. Callers hand it a knob number, a value and the unit's address
// and HTTP port; only the newest value per knob is kept, and everything pending goes out as one
// "/knob?" request, with at most one request in flight and at most one request started per 5 ms.
// A value that finds the sender idle (nothing in flight, nothing started within the last 5 ms)
// goes at once; what follows collects for the next start. Values enqueued while a BatchScope is
// open leave together. A request counts as delivered when the unit answers with a 2xx status line
// (or with a reply that has none), however late within the exchange deadline; one that did not
// reach the unit or that the unit refused is sent again a bounded number of times, unless newer
// values of its knobs or another unit took over meanwhile.
// Its own thread sends, and sleeps without a timeout while it has nothing to do. Values set on a
// thread that must not wake anybody (the audio thread of a running host) are found by the
// process's AudioHandOverWatch, which wakes this sender when it has some.
// Threads: enqueue and BatchScope on any thread, the audio thread included: they store into
// atomics, and make a system call only to wake the sleeping thread, never while the watch looks
// after this sender. noteAudioBlock on the audio thread (one atomic). setListener, setTarget,
// audioStarting, lookForAudio and flushBeforeDestruction on the message thread (or the host's
// thread for audioStarting). lookForHandOver on the watch's thread. Everything else (the batches,
// the path building, the exchange, the listener calls) runs on the sender's thread;
// `listenerLock` guards the listener pointer, held by that thread while it calls the listener.
class KnobBatchProcessor : private juce::Thread,
                           private AudioHandOverWatch::Client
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

    // While one is open anywhere, no request takes newly enqueued values: the values handed
    // over in one go (a Dual Mono switch and its copies, a push of every knob) leave together.
    // Opening and closing are atomic operations; the last close wakes the sender as enqueue does.
    class BatchScope
    {
    public:
        explicit BatchScope (KnobBatchProcessor& owner) noexcept;
        ~BatchScope();

    private:
        KnobBatchProcessor& sender;

        JUCE_DECLARE_NON_COPYABLE (BatchScope)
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
    // thread that must not wake anybody; the watch looks for them.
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

    // True while the process's watch looks for values handed over by this sender's audio thread.
    bool isWatchingAudio() const noexcept { return watched.load(); }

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
    // Once the status line is in, the rest is read until the unit pauses this long; the status
    // line itself may come at any time before the exchange deadline.
    static constexpr int readIdleTimeoutMs = 300;
    static constexpr int exchangeDeadlineMs = 1000;
    static constexpr int readChunkBytes = 1024;
    static constexpr int replyCapBytes = 16 * 1024;
    static constexpr const char* pathStart = "/knob?";
    // Tries per value, the first one included, and the pause before each retry.
    static constexpr int maxAttempts = 4;
    static constexpr int retryDelaysMs[maxAttempts - 1] = { 100, 250, 500 };
    // How long after the last audio callback (or prepareToPlay) the watch keeps looking: longer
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
    bool lookForHandOver (double nowMs) override;
    std::optional<double> nextRequestDue() const;
    void sleepUntilWoken();
    bool anyStaged() const noexcept;
    void wakeIfSleeping();
    void wakeUnlessWatched();
    void closeScope();
    void tick();
    void sendBatch();

    void takeStagedInto (KnobBatch& batch);
    bool takeNextBatch (KnobBatch& batch, bool takeFresh);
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
    // Raised by every enqueue after its value is staged; lowered by the sender as it takes the
    // values, or as it goes to sleep with none staged.
    std::atomic<bool> valuesWaiting { false };
    std::atomic<int> scopesOpen { 0 };
    std::atomic<Phase> phase { Phase::idle };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> watched { false };
    std::atomic<std::uint64_t> audioBlocks { 0 };
    std::atomic<std::uint64_t> audioStarts { 0 };
    std::atomic<std::uint64_t> audioBlocksSeen { 0 };
    std::array<std::atomic<int>, numKnobs> retries {};

    // The watch's thread only.
    std::uint64_t audioStartsSeen = 0;
    double lastAudioSign = 0.0;
    bool audioSignSeen = false;

    // The sender's thread only (and the flush, once that thread has ended).
    std::optional<double> lastRequestStart;
    // The batch being built, in the slot order that the unit has always received (the pairs
    // follow this map's iteration order).
    juce::HashMap<juce::String, juce::String> pending { numSlots };
    // The request being sent (or cut short by the flush) and what waits for a retry.
    KnobBatch sentBatch;
    bool sentBatchUnsettled = false;
    Outcome sentOutcome = Outcome::unknown;
    KnobBatch retryBatch;
    double retryDue = 0.0;

    juce::CriticalSection listenerLock;
    Listener* listener = nullptr;

    // The destructor leaves it first of all.
    std::shared_ptr<AudioHandOverWatch> watch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobBatchProcessor)
};
