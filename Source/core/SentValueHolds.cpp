/*
 * Keeps, per knob, a hold on the value last sent to the unit, and uses it to decide whether the
 * unit's reports for that knob are older than the send. Each knob's state is one Entry packed into
 * a 64-bit atomic word: the deadline in the low 32 bits, the rounded value in bits 32–47, the
 * active and confirmed flags in bits 48 and 49, and the datagram count at delivery (mod 16384)
 * from bit 50. Every change runs through update, a compare-and-swap loop that unpacks the word,
 * lets a lambda change it or refuse, and repacks it. A hold starts with hold, may be moved later
 * by extend, and turns confirmed on delivered or ends on release or end. judge and heldUntil read
 * the word, and judge may end the hold itself.
 */
#include "core/SentValueHolds.h"

#include <cmath>
#include <limits>

namespace KAW
{
namespace
{
// The flags sit just above the 16-bit value field in bits 32–47. The 14-bit datagram count starts
// at bit 50 and ends at bit 63, so all five fields share the word without overlap.
constexpr std::uint64_t activeBit = std::uint64_t { 1 } << 48;
constexpr std::uint64_t confirmedBit = std::uint64_t { 1 } << 49;
constexpr int valueShift = 32;
constexpr int datagramShift = 50;
// A value counts as on from here up: 1 and 255 both read as on, and 0.4 reads as off.
constexpr float switchOnThreshold = 0.5f;

bool isSwitchKnob (int knob) noexcept { return knob == 5 || knob == 14 || knob == 22; }
} // namespace

std::uint64_t SentValueHolds::pack (const Entry& entry) noexcept
{
    // The value goes through uint16 first, so a negative value fills only its own 16 bits and does
    // not sign-extend over the flags: -1 becomes 0xFFFF in bits 32–47. The count is reduced modulo
    // datagramCountRange so it fits its 14 bits.
    return (std::uint64_t) entry.deadline
           | ((std::uint64_t) (std::uint16_t) entry.value << valueShift)
           | (entry.active ? activeBit : 0)
           | (entry.confirmed ? confirmedBit : 0)
           | ((std::uint64_t) (entry.datagramAtDelivery % datagramCountRange) << datagramShift);
}

SentValueHolds::Entry SentValueHolds::unpack (std::uint64_t bits) noexcept
{
    Entry entry;
    entry.deadline = (juce::uint32) bits;
    // Reading back through uint16 and then int16 restores the sign, so 0xFFFF becomes -1 again.
    entry.value = (std::int16_t) (std::uint16_t) (bits >> valueShift);
    entry.active = (bits & activeBit) != 0;
    entry.confirmed = (bits & confirmedBit) != 0;
    entry.datagramAtDelivery = (juce::uint32) (bits >> datagramShift) % datagramCountRange;
    return entry;
}

bool SentValueHolds::waitsForDatagrams (const Entry& entry, juce::uint32 now, juce::uint32 datagramCount) noexcept
{
    // Unsigned subtraction modulo the range counts datagrams across the wrap: delivered at 16383
    // with the count now at 1 gives 2.
    const auto since = (datagramCount - entry.datagramAtDelivery) % datagramCountRange;
    // Only a confirmed hold waits. It waits while fewer than 3 datagrams have come in since
    // delivery and now is still within the stall allowance of the deadline: a deadline of 1000
    // keeps it waiting until now reaches 4000.
    return entry.confirmed && since < reportsAfterDelivery && isBefore (now, entry.deadline + stallAllowanceMs);
}

bool SentValueHolds::holdsAt (const Entry& entry, juce::uint32 now, juce::uint32 datagramCount) noexcept
{
    // An inactive entry never holds. An active one holds while its deadline is ahead, or while it
    // is confirmed and still waiting for datagrams.
    return entry.active && (isBefore (now, entry.deadline) || waitsForDatagrams (entry, now, datagramCount));
}

std::int16_t SentValueHolds::storedValue (float unitValue) noexcept
{
    constexpr float lowest = std::numeric_limits<std::int16_t>::min();
    constexpr float highest = std::numeric_limits<std::int16_t>::max();

    // NaN has no integer value to round to, so it is stored as 0.
    if (std::isnan (unitValue))
        return 0;

    // Clamps to the int16 range before rounding: 40000.0 stores 32767, and 2.5 rounds away from
    // zero to 3.
    return (std::int16_t) std::round (juce::jlimit (lowest, highest, unitValue));
}

// The result is true only when the deadline lies less than 2^31 ms ahead. Equal times give false,
// so a hold ends exactly at its deadline.
bool SentValueHolds::isBefore (juce::uint32 now, juce::uint32 deadline) noexcept
{
    // Wrap-safe: the counter wraps after about 49 days.
    return (std::int32_t) (deadline - now) > 0;
}

bool SentValueHolds::sameUnitValue (int knob, float a, float b) noexcept
{
    if (isSwitchKnob (knob))
        return (a >= switchOnThreshold) == (b >= switchOnThreshold);

    // Other knobs compare as stored: 2.6 and 3.4 both round to 3 and count as the same value.
    return storedValue (a) == storedValue (b);
}

// Loads the word once and then retries. A failed compare_exchange_weak leaves the newer word in
// bits, so the change is applied again to fresh state. If the change returns false, the word is
// left as it is and update returns false.
template <typename Change>
bool SentValueHolds::update (int knob, Change&& change) noexcept
{
    if (! isKnob (knob))
        return false;

    auto& slot = entries[(std::size_t) knob];
    auto bits = slot.load();

    for (;;)
    {
        auto entry = unpack (bits);

        if (! change (entry))
            return false;

        if (slot.compare_exchange_weak (bits, pack (entry)))
            return true;
    }
}

void SentValueHolds::hold (int knob, float unitValue, juce::uint32 until) noexcept
{
    update (knob, [&] (Entry& entry)
            {
                // Replaces whatever ran before, even a confirmed hold, with an active unconfirmed
                // hold on the rounded value.
                entry = { true, false, storedValue (unitValue), until, 0 };
                return true;
            });
}

void SentValueHolds::extend (int knob, float unitValue, juce::uint32 until) noexcept
{
    update (knob, [&] (Entry& entry)
            {
                // Refuses when no hold runs, when the value differs, or when until is not later
                // than the current deadline, so extend only ever moves a deadline forward.
                if (! entry.active || ! sameUnitValue (knob, entry.value, unitValue) || ! isBefore (entry.deadline, until))
                    return false;

                entry.deadline = until;
                return true;
            });
}

void SentValueHolds::delivered (int knob, float unitValue, juce::uint32 until, juce::uint32 datagramCount) noexcept
{
    update (knob, [&] (Entry& entry)
            {
                if (! entry.active || ! sameUnitValue (knob, entry.value, unitValue))
                    return false;

                // The deadline is replaced, not only moved forward. The recorded count is where
                // the counting of later reports starts.
                entry.confirmed = true;
                entry.deadline = until;
                entry.datagramAtDelivery = datagramCount % datagramCountRange;
                return true;
            });
}

void SentValueHolds::release (int knob, float unitValue) noexcept
{
    update (knob, [&] (Entry& entry)
            {
                // A release for a value other than the held one leaves the newer hold running.
                if (! entry.active || ! sameUnitValue (knob, entry.value, unitValue))
                    return false;

                entry.active = false;
                return true;
            });
}

void SentValueHolds::end (int knob) noexcept
{
    update (knob, [] (Entry& entry)
            {
                // Unlike release, ends the hold whatever its value.
                if (! entry.active)
                    return false;

                entry.active = false;
                return true;
            });
}

SentValueHolds::Verdict SentValueHolds::judge (int knob, float reportedUnitValue, juce::uint32 now, juce::uint32 datagramCount) noexcept
{
    if (! isKnob (knob))
        return Verdict::free;

    const auto entry = unpack (entries[(std::size_t) knob].load());

    if (! holdsAt (entry, now, datagramCount))
        return Verdict::free;

    // While a hold runs, a report with another value is taken as older than the send.
    if (! sameUnitValue (knob, entry.value, reportedUnitValue))
        return Verdict::stale;

    // Before the unit is known to have the value, an equal report may be an old one.
    if (! entry.confirmed || (datagramCount - entry.datagramAtDelivery) % datagramCountRange == 0)
        return Verdict::free;

    // Ends the hold only if the word still equals the entry judged above. If another thread
    // changed it in the meantime, the lambda refuses and judge runs again on the new state.
    const bool ended = update (knob, [&] (Entry& current)
                               {
                                   if (pack (current) != pack (entry))
                                       return false;

                                   current.active = false;
                                   return true;
                               });

    return ended ? Verdict::acknowledged : judge (knob, reportedUnitValue, now, datagramCount);
}

std::optional<juce::uint32> SentValueHolds::heldUntil (int knob, juce::uint32 now, juce::uint32 datagramCount) const noexcept
{
    if (! isKnob (knob))
        return {};

    const auto entry = unpack (entries[(std::size_t) knob].load());

    if (! holdsAt (entry, now, datagramCount))
        return {};

    // Once the unit has the value, any next datagram may confirm it.
    if (! entry.confirmed)
        return entry.deadline;

    // A confirmed hold answers with its deadline when that falls within the next 100 ms, and
    // otherwise with now + 100: with now at 1000, a deadline of 1050 gives 1050, while a deadline
    // of 5000, or one already past, gives 1100.
    const auto step = now + datagramWaitStepMs;
    return isBefore (now, entry.deadline) && isBefore (entry.deadline, step) ? entry.deadline : step;
}
} // namespace KAW
