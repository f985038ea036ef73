/*
 * Owns the simulated units and an optional discovery responder, all writing to one RequestLog. The
 * responder reads the unit list through a callback that copies raw pointers under the lock. The
 * destructor stops the responder before the units, so no probe reaches a stopped unit.
 */
#include "unitsim/Simulator.h"

#include <stdexcept>

namespace unitsim
{
Simulator::Simulator (SimulatorConfig config)
{
    if (config.discovery)
        discovery = std::make_unique<DiscoveryResponder> (config.discoveryPort, requestLog, [this] { return unitPointers(); });
}

Simulator::~Simulator()
{
    // Discovery first: it calls into the units.
    if (discovery != nullptr)
        discovery->stop();

    std::lock_guard<std::mutex> guard (lock);
    for (auto& unit : units)
        unit->stop();
}

Unit& Simulator::addUnit (const UnitConfig& config)
{
    // The unit is built, and its sockets opened, before the lock is taken. A failing bind
    // therefore throws without touching the list and without holding up other callers.
    auto unit = std::make_unique<Unit> (config, requestLog);
    std::lock_guard<std::mutex> guard (lock);
    units.push_back (std::move (unit));
    // The reference stays valid across later adds, because the vector holds unique_ptrs and never
    // removes a unit.
    return *units.back();
}

Unit& Simulator::unit (std::size_t index)
{
    std::lock_guard<std::mutex> guard (lock);
    if (index >= units.size())
        throw std::out_of_range ("unitsim: no unit " + std::to_string (index));
    return *units[index];
}

Unit* Simulator::findUnit (const std::string& address)
{
    std::lock_guard<std::mutex> guard (lock);
    for (auto& unit : units)
        if (unit->address() == address)
            return unit.get();
    return nullptr;
}

std::size_t Simulator::unitCount() const
{
    std::lock_guard<std::mutex> guard (lock);
    return units.size();
}

std::vector<Unit*> Simulator::unitPointers() const
{
    std::lock_guard<std::mutex> guard (lock);
    std::vector<Unit*> result;
    for (const auto& unit : units)
        result.push_back (unit.get());
    return result;
}
} // namespace unitsim
