#pragma once

#include "unitsim/DiscoveryResponder.h"
#include "unitsim/RequestLog.h"
#include "unitsim/Unit.h"
#include "unitsim/UnitConfig.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace unitsim
{
struct SimulatorConfig
{
    // One discovery socket per process: two simulators with discovery on would split unicast probes.
    bool discovery = true;
    int discoveryPort = protocol::discoveryPort;
};

// Plays one or several compressor units and shares one request log and one discovery socket
// among them. Units live until the simulator is destroyed.
//
// Threads: any thread may call every method; `lock` guards the list of units.
class Simulator
{
public:
    // Throws std::runtime_error when the discovery port cannot be bound.
    explicit Simulator (SimulatorConfig config = {});
    ~Simulator();

    Simulator (const Simulator&) = delete;
    Simulator& operator= (const Simulator&) = delete;

    // Starts the unit at once; throws std::runtime_error when its address or ports cannot be bound.
    Unit& addUnit (const UnitConfig& config);

    Unit& unit (std::size_t index);
    Unit* findUnit (const std::string& address);
    std::size_t unitCount() const;

    RequestLog& log() { return requestLog; }

private:
    std::vector<Unit*> unitPointers() const;

    RequestLog requestLog;
    mutable std::mutex lock;
    std::vector<std::unique_ptr<Unit>> units;
    std::unique_ptr<DiscoveryResponder> discovery;
};
} // namespace unitsim
