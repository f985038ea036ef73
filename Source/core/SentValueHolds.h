#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

namespace KAW
{
// Per knob, the unit value this instance last sent (or saw a peer send) and until when the
// unit's reports of another value for that knob count as older than the send: the unit streams
// its state on its own clock, so a report may leave it before a request arrives. A report that
// carries the sent value, once the unit is known to have it, ends the hold early. Once the unit
// has the value, the hold also lasts until a few more of its datagrams have come in (a stalled
// stream resumes with old reports), but never beyond a stall allowance.
// Times are juce::Time::getMillisecondCounter values; datagram counts are the receiver's.
// Threads: every method on any thread, the audio thread included: each knob is one lock-free
// 64-bit atomic (value, deadline and state packed together), changed by compare-and-swap only.
class SentValueHolds
{
public:
    enum class Verdict
    {
        free,        // no hold, or the report carries the held value
        stale,       // held, and the report carries another value
        acknowledged // the report carries the delivered value: the hold has just ended
    };

    static constexpr int numKnobs = 23;

    // Starts the hold of a knob on a new value.
    void hold (int knob, float unitValue, juce::uint32 until) noexcept;
    // While the knob holds this value, it holds it at least until `until`.
    void extend (int knob, float unitValue, juce::uint32 until) noexcept;
    // The unit has the value: the hold ends at `until` once `reportsAfterDelivery` datagrams
    // have come in after `datagramCount`, or earlier on a report that carries the value and
    // came in after it (one that came earlier may be older than the value).
    void delivered (int knob, float unitValue, juce::uint32 until, juce::uint32 datagramCount) noexcept;
    // The value will not reach the unit: its hold ends now.
    void release (int knob, float unitValue) noexcept;
    void end (int knob) noexcept;

    Verdict judge (int knob, float reportedUnitValue, juce::uint32 now, juce::uint32 datagramCount) noexcept;

    // When the knob's running hold may end at the earliest (a confirmed value may be confirmed by
    // the unit's next datagram, so that is soon); nothing when none runs.
    std::optional<juce::uint32> heldUntil (int knob, juce::uint32 now, juce::uint32 datagramCount) const noexcept;

    // Datagrams after the delivery that may still carry older state: the next report, two
    // stream periods late.
    static constexpr juce::uint32 reportsAfterDelivery = 3;
    // The longest a stalled stream extends a hold; longer, and the stream counts as lost anyway.
    static constexpr juce::uint32 stallAllowanceMs = 3000;
    // How often a hold that waits for the unit's datagrams is looked at again.
    static constexpr juce::uint32 datagramWaitStepMs = 100;

    // Unit values as the unit compares them: whole numbers, and the switches (5, 14, 22) as on
    // from 0.5 up, since the unit may report 1 or 255 for on.
    static bool sameUnitValue (int knob, float a, float b) noexcept;

private:
    struct Entry
    {
        bool active = false;
        bool confirmed = false;
        std::int16_t value = 0;
        juce::uint32 deadline = 0;
        juce::uint32 datagramAtDelivery = 0; // kept modulo datagramCountRange
    };

    static constexpr juce::uint32 datagramCountRange = 1u << 14;

    // True while the hold still waits for datagrams after the delivery.
    static bool waitsForDatagrams (const Entry& entry, juce::uint32 now, juce::uint32 datagramCount) noexcept;
    static bool holdsAt (const Entry& entry, juce::uint32 now, juce::uint32 datagramCount) noexcept;

    static std::uint64_t pack (const Entry& entry) noexcept;
    static Entry unpack (std::uint64_t bits) noexcept;
    static std::int16_t storedValue (float unitValue) noexcept;
    static bool isBefore (juce::uint32 now, juce::uint32 deadline) noexcept;
    static bool isKnob (int knob) noexcept { return knob >= 0 && knob < numKnobs; }

    // Applies change(Entry&) -> bool (false: leave as is) atomically to one knob.
    template <typename Change>
    bool update (int knob, Change&& change) noexcept;

    std::array<std::atomic<std::uint64_t>, numKnobs> entries {};

    static_assert (std::atomic<std::uint64_t>::is_always_lock_free, "the audio thread may not lock");
};
} // namespace KAW
