#include "link/PortTurnQueue.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace KAW
{
PortTurnQueue::Turn::Turn (Turn&& other) noexcept
    : owner (other.owner), ticket (other.ticket), grantedAt (other.grantedAt)
{
    other.owner = nullptr;
}

PortTurnQueue::Turn& PortTurnQueue::Turn::operator= (Turn&& other) noexcept
{
    if (this != &other)
    {
        release();
        owner = other.owner;
        ticket = other.ticket;
        grantedAt = other.grantedAt;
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

void PortTurnQueue::Turn::share (std::shared_ptr<const SearchRecord> record)
{
    if (owner != nullptr)
        owner->keep (std::move (record), grantedAt);
}

//==============================================================================
PortTurnQueue::Turn PortTurnQueue::waitForTurn (int timeoutMs, const std::function<bool()>& shouldStop)
{
    std::shared_ptr<const SearchRecord> unused;
    return waitForTurnOrRecord (timeoutMs, shouldStop, {}, unused);
}

PortTurnQueue::Turn PortTurnQueue::waitForTurnOrRecord (int timeoutMs, const std::function<bool()>& shouldStop,
                                                        const std::function<bool (const SearchRecord&)>& canUse,
                                                        std::shared_ptr<const SearchRecord>& taken)
{
    const auto asked = Clock::now();
    const auto deadline = asked + std::chrono::milliseconds (timeoutMs);
    const auto slice = std::chrono::milliseconds (stopCheckIntervalMs);

    std::unique_lock<std::mutex> lock (mutex);
    const auto ticket = nextTicket++;
    queue.push_back (ticket);

    const auto leaveQueue = [&]
    {
        queue.erase (std::find (queue.begin(), queue.end(), ticket));
        changed.notify_all(); // the head may have been this one
    };

    for (;;)
    {
        // Checked first: a fresh record spares even the head a search of its own.
        if (canUse && shared != nullptr && sharedBegan > asked && canUse (*shared))
        {
            taken = shared;
            leaveQueue();
            return {};
        }

        if (queue.front() == ticket)
            return Turn (*this, ticket, Clock::now());

        const auto now = Clock::now();

        if (now >= deadline || (shouldStop && shouldStop()))
        {
            leaveQueue();
            return {};
        }

        changed.wait_for (lock, std::min<Clock::duration> (deadline - now, slice));
    }
}

void PortTurnQueue::wakeWaiters()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
    }

    changed.notify_all();
}

int PortTurnQueue::numTakers()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return (int) queue.size();
}

void PortTurnQueue::keep (std::shared_ptr<const SearchRecord> record, Clock::time_point began)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        shared = std::move (record);
        sharedBegan = began;
    }

    changed.notify_all();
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
