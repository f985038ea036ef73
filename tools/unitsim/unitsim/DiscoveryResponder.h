#pragma once

#include "unitsim/RequestLog.h"
#include "unitsim/Socket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <netinet/in.h>

namespace unitsim
{
class Unit;

// The discovery socket on 0.0.0.0:4029. Each unit that a probe concerns answers from its own
// address: all units of the subnet for a directed broadcast, the one unit for a unicast probe.
//
// Threads: its own receive thread; construction and stop() on the owner's thread.
class DiscoveryResponder
{
public:
    using UnitList = std::function<std::vector<Unit*>()>;

    // Binds at once; throws std::runtime_error when the port cannot be bound.
    DiscoveryResponder (int port, RequestLog& log, UnitList units);
    ~DiscoveryResponder();

    DiscoveryResponder (const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator= (const DiscoveryResponder&) = delete;

    void stop();

private:
    void run();
    void receiveOne();
    void answerProbe (const sockaddr_in& sender, std::uint32_t destination, unsigned arrivalInterface);

    RequestLog& log;
    const UnitList units;
    Socket socket;
    std::atomic<bool> stopping { false };
    std::thread thread;
};
} // namespace unitsim
