#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace KAW
{
// Turns at one local UDP port, one holder at a time, first come first served. For sockets that
// bind a port outside the hub's workers (the discovery probes on 4028): on Linux a unicast
// datagram reaches only the newest of several sockets bound to one port, so two at once would
// take each other's replies.
// Threads: any thread waits for, holds and releases a turn; `mutex` guards `queue` and
// `nextTicket`; `changed` wakes the waiters when the head moves or a stop may have been raised.
class PortTurnQueue
{
public:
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

    private:
        friend class PortTurnQueue;
        Turn (PortTurnQueue& ownerToUse, std::uint64_t ticketToUse) : owner (&ownerToUse), ticket (ticketToUse) {}

        PortTurnQueue* owner = nullptr;
        std::uint64_t ticket = 0;
    };

    PortTurnQueue() = default;

    // Waits until every earlier taker has released its turn. Empty when the time ran out or
    // shouldStop() said so first; either way the place in the queue is given up.
    Turn waitForTurn (int timeoutMs, const std::function<bool()>& shouldStop);

    // Makes every waiter look at its stop condition now.
    void wakeWaiters();

    // The holder and the waiters.
    int numTakers();

    // How soon a waiter notices a stop that nobody woke it for.
    static constexpr int stopCheckIntervalMs = 50;

private:
    void leave (std::uint64_t ticket);

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::uint64_t> queue; // the head holds the turn
    std::uint64_t nextTicket = 0;

    PortTurnQueue (const PortTurnQueue&) = delete;
    PortTurnQueue& operator= (const PortTurnQueue&) = delete;
};
} // namespace KAW
