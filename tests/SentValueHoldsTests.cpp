/*
 * Checks SentValueHolds, which holds a knob's sent value against the unit's reports until the unit
 * confirms it or the hold runs out. sameUnitValue compares two values as the unit stores them.
 * hold starts or replaces a knob's hold, extend and release act only when given the held value,
 * and delivered marks the value as sent with a time and a count. judge then rates each report, by
 * its time and count, as stale, free or acknowledged. All times sit near the wrap of the 32-bit
 * counter.
 */
#include "core/SentValueHolds.h"

#include <gtest/gtest.h>

using KAW::SentValueHolds;
using Verdict = SentValueHolds::Verdict;

TEST (SentValueHolds, UnitValuesCompareAsTheUnitTakesThem)
{
    struct Row
    {
        int knob;
        float a, b;
        bool same;
    };

    // The knob 0 rows show rounding to whole numbers: 127.4 matches 127, 127.6 does not, and 254.5
    // matches 255.
    const Row rows[] = {
        { 0, 127.4f, 127.0f, true },  { 0, 127.6f, 127.0f, false }, { 0, 254.5f, 255.0f, true },
        { 10, 15.0f, 15.0f, true },   { 10, 3.0f, 15.0f, false },   { 5, 255.0f, 1.0f, true },
        { 14, 0.0f, 0.4f, true },     { 22, 1.0f, 0.0f, false },    { 6, 21.0f, 20.0f, false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (SentValueHolds::sameUnitValue (row.knob, row.a, row.b), row.same) << row.knob << ": " << row.a << " / " << row.b;
}

TEST (SentValueHolds, AHoldEndsOnConfirmationOrWhenItsTimeAndTheUnitsNextDatagramsAreOver)
{
    // Near the counter's wrap, so every comparison has to be wrap-safe.
    const juce::uint32 t0 = 0xffffff00u;
    SentValueHolds holds;

    // t0 + 1000 wraps past 2^32 to 744, while t0 + 10 stays just below the wrap, so a plain
    // comparison would take this hold as already over.
    holds.hold (0, 100.0f, t0 + 1000);
    EXPECT_EQ (holds.judge (0, 90.0f, t0 + 10, 0), Verdict::stale);
    EXPECT_EQ (holds.judge (0, 100.0f, t0 + 10, 0), Verdict::free) << "not known to be at the unit yet";
    EXPECT_TRUE (holds.heldUntil (0, t0 + 10, 0).has_value()) << "an early equal report does not end it";

    // Only the held value's own news counts.
    holds.extend (0, 90.0f, t0 + 5000);
    holds.release (0, 90.0f);
    EXPECT_EQ (holds.heldUntil (0, t0 + 10, 0), t0 + 1000);
    holds.extend (0, 100.0f, t0 + 1500);
    EXPECT_EQ (holds.heldUntil (0, t0 + 10, 0), t0 + 1500);

    holds.delivered (0, 100.0f, t0 + 600, 7);
    // After delivery at count 7, only a report with a later count, 8 here, acknowledges the value.
    // Until then the hold is checked again one wait step ahead.
    EXPECT_EQ (holds.heldUntil (0, t0 + 10, 7), t0 + 10 + SentValueHolds::datagramWaitStepMs) << "looked at again soon";
    EXPECT_EQ (holds.judge (0, 100.0f, t0 + 20, 7), Verdict::free) << "a report from before the delivery may be older";
    EXPECT_EQ (holds.judge (0, 100.0f, t0 + 20, 8), Verdict::acknowledged);
    EXPECT_FALSE (holds.heldUntil (0, t0 + 20, 8).has_value());

    // Past its time, a delivered value stays held until the unit's next datagrams are in, up to
    // the stall allowance.
    holds.hold (1, 50.0f, t0 + 1000);
    holds.delivered (1, 50.0f, t0 + 100, 16383);
    EXPECT_EQ (holds.judge (1, 40.0f, t0 + 200, 16383 + SentValueHolds::reportsAfterDelivery - 1), Verdict::stale);
    EXPECT_EQ (holds.judge (1, 40.0f, t0 + 200, 16383 + SentValueHolds::reportsAfterDelivery), Verdict::free);
    EXPECT_EQ (holds.judge (1, 40.0f, t0 + 100 + SentValueHolds::stallAllowanceMs, 16383), Verdict::free);

    // A newer value takes over; a given-up value ends its hold.
    holds.hold (2, 10.0f, t0 + 1000);
    holds.hold (2, 20.0f, t0 + 1000);
    EXPECT_EQ (holds.judge (2, 10.0f, t0 + 10, 0), Verdict::stale);
    holds.release (2, 20.0f);
    EXPECT_EQ (holds.judge (2, 10.0f, t0 + 10, 0), Verdict::free);

}
