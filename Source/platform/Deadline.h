/*
 * Holds one steady_clock end time for a run of blocking calls: afterMs sets it, earlierOf keeps
 * the sooner of two, and remainingMs gives what is left as a millisecond count for poll.
 */
#pragma once

#include <algorithm>
#include <chrono>

namespace KAW::Platform
{
// A point in time after which a blocking call gives up (monotonic clock).
class Deadline
{
public:
    using Clock = std::chrono::steady_clock;

    static Deadline afterMs (int milliseconds) noexcept
    {
        return Deadline (Clock::now() + std::chrono::milliseconds (std::max (0, milliseconds)));
    }

    Deadline earlierOf (const Deadline& other) const noexcept
    {
        return Deadline (std::min (end, other.end));
    }

    int remainingMs() const noexcept
    {
        // Rounds up, so 0.3 ms left gives 1 rather than 0 and a wait never ends before the
        // deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds> (end - Clock::now()).count();
        return static_cast<int> (std::clamp<long long> (left, 0, maxWaitMs));
    }

    bool hasPassed() const noexcept { return Clock::now() >= end; }

private:
    explicit Deadline (Clock::time_point when) noexcept : end (when) {}

    // 86,400,000 ms is one day, which keeps the cast to int in range.
    static constexpr long long maxWaitMs = 24LL * 3600 * 1000;

    Clock::time_point end;
};
} // namespace KAW::Platform
