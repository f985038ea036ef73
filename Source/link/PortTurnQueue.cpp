/*
 * Grants turns in ticket order. waitForTurn queues a ticket under the mutex and waits until that
 * ticket heads the queue. The returned Turn gives the place up through leave when it is released,
 * moved over or destroyed. leave and wakeWaiters notify every waiter so that each one checks
 * again.
 */
#include "link/PortTurnQueue.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace KAW
{
PortTurnQueue::Turn::Turn (Turn&& other) noexcept
    : owner (other.owner), ticket (other.ticket)
{
    // A moved-from Turn has no owner, so its destructor leaves nothing.
    other.owner = nullptr;
}

PortTurnQueue::Turn& PortTurnQueue::Turn::operator= (Turn&& other) noexcept
{
    if (this != &other)
    {
        // The turn held so far is let go first; otherwise its ticket would stay at the head and
        // block every later waiter.
        release();
        owner = other.owner;
        ticket = other.ticket;
        other.owner = nullptr;
    }

    return *this;
}

PortTurnQueue::Turn::~Turn()
{
    release();
}

void PortTurnQueue::Turn::release()
{
    if (owner != nullptr)
        std::exchange (owner, nullptr)->leave (ticket);
}

//==============================================================================
PortTurnQueue::Turn PortTurnQueue::waitForTurn (int timeoutMs, const std::function<bool()>& shouldStop)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    const auto slice = std::chrono::milliseconds (stopCheckIntervalMs);

    std::unique_lock<std::mutex> lock (mutex);
    const auto ticket = nextTicket++;
    queue.push_back (ticket);

    while (queue.front() != ticket)
    {
        const auto now = Clock::now();

        if (now >= deadline || (shouldStop && shouldStop()))
        {
            queue.erase (std::find (queue.begin(), queue.end(), ticket));
            return {};
        }

        // Waits in slices so that shouldStop is polled even without a notify: timeoutMs 120 gives
        // waits of 50, 50 and 20 ms.
        changed.wait_for (lock, std::min<Clock::duration> (deadline - now, slice));
    }

    return Turn (*this, ticket);
}

void PortTurnQueue::wakeWaiters()
{
    {
        // Taking the mutex once means a waiter that has just checked its stop condition is already
        // waiting when the notify comes.
        const std::lock_guard<std::mutex> lock (mutex);
    }

    changed.notify_all();
}

int PortTurnQueue::numTakers()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return (int) queue.size();
}

void PortTurnQueue::leave (std::uint64_t ticket)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto entry = std::find (queue.begin(), queue.end(), ticket);

        if (entry != queue.end())
            queue.erase (entry);
    }

    changed.notify_all();
}
} // namespace KAW
