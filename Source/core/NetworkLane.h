#pragma once

#include <juce_events/juce_events.h>

#include "platform/WorkerPool.h"

#include <functional>

namespace KAW
{
// Runs blocking network calls one after another on a thread of its own and hands each call's
// follow-up to the message thread, in the order the calls were queued, so that the message
// thread never waits on the network.
// Threads: queue and the destructor on the message thread; the calls on the lane's thread; the
// follow-ups on the message thread, dropped once the lane is gone. The pool guards its queue.
class NetworkLane
{
public:
    // What to do on the message thread with a call's result; may be empty.
    using FollowUp = std::function<void()>;
    using Call = std::function<FollowUp()>;

    NetworkLane();

    // Drops the calls not yet started and waits for the one in progress for as long as it takes:
    // its owner makes the blocking calls end first (for example TcpIp::requestStop).
    ~NetworkLane();

    void queue (Call call);

private:
    Platform::WorkerPool pool { "Network lane", 1 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (NetworkLane)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NetworkLane)
};
} // namespace KAW
