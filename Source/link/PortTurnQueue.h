#pragma once

#include "link/SearchRecord.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace KAW
{
// Turns at one local UDP port, one holder at a time, first come first served. For sockets that
// bind a port outside the hub's workers (the discovery probes on 4028): on Linux a unicast
// datagram reaches only the newest of several sockets bound to one port, so two at once would
// take each other's replies. A holder may leave what its search heard; a waiter that asked before
// that turn began may take it in place of a turn of its own, so that any number of instances are
// served by about one search per search time.
// Threads: any thread waits for, holds and releases a turn; `mutex` guards `queue`,
// `nextTicket` and `shared`; `changed` wakes the waiters when the head moves, a record is left or
// a stop may have been raised.
class PortTurnQueue
{
public:
    using Clock = std::chrono::steady_clock;

    // Held while it lives; move-only. An empty turn was never granted.
    class Turn
    {
    public:
        Turn() = default;
        Turn (Turn&& other) noexcept;
        Turn& operator= (Turn&& other) noexcept;
        ~Turn();

        explicit operator bool() const noexcept { return owner != nullptr; }
        void release();

        // Leaves what this turn's search heard for those who asked before the turn began.
        void share (std::shared_ptr<const SearchRecord> record);

    private:
        friend class PortTurnQueue;
        Turn (PortTurnQueue& ownerToUse, std::uint64_t ticketToUse, Clock::time_point began)
            : owner (&ownerToUse), ticket (ticketToUse), grantedAt (began) {}

        PortTurnQueue* owner = nullptr;
        std::uint64_t ticket = 0;
        Clock::time_point grantedAt {};
    };

    PortTurnQueue() = default;

    // Waits until every earlier taker has released its turn. Empty when the time ran out or
    // shouldStop() said so first; either way the place in the queue is given up.
    Turn waitForTurn (int timeoutMs, const std::function<bool()>& shouldStop);

    // The same, but a record left by a turn that began after this call, and that canUse accepts,
    // ends the wait too: it comes back in `taken`, with an empty turn.
    Turn waitForTurnOrRecord (int timeoutMs, const std::function<bool()>& shouldStop,
                              const std::function<bool (const SearchRecord&)>& canUse,
                              std::shared_ptr<const SearchRecord>& taken);

    // Makes every waiter look at its stop condition now.
    void wakeWaiters();

    // The holder and the waiters.
    int numTakers();

    // How soon a waiter notices a stop that nobody woke it for.
    static constexpr int stopCheckIntervalMs = 50;

private:
    void leave (std::uint64_t ticket);
    void keep (std::shared_ptr<const SearchRecord> record, Clock::time_point began);

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::uint64_t> queue; // the head holds the turn
    std::uint64_t nextTicket = 0;
    std::shared_ptr<const SearchRecord> shared; // the newest record left, and when its turn began
    Clock::time_point sharedBegan {};

    PortTurnQueue (const PortTurnQueue&) = delete;
    PortTurnQueue& operator= (const PortTurnQueue&) = delete;
};
} // namespace KAW
