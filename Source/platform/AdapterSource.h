#pragma once

#include <cstdint>
#include <vector>

namespace KAW::Platform
{
// One IPv4 address of a local network adapter, in host byte order.
struct AdapterAddress
{
    uint32_t address = 0;
    uint32_t mask = 0;
    bool hasBroadcast = false; // the adapter does broadcast on this subnet

    // All host bits set when the adapter broadcasts, cleared otherwise.
    uint32_t directedBroadcast() const noexcept
    {
        const auto network = address & mask;
        return hasBroadcast ? (network | ~mask) : network;
    }
};

// Lists the IPv4 addresses of the adapters that are up, loopback excluded. The discovery
// broadcaster asks one of these for its probe targets; tests hand it their own list.
class AdapterSource
{
public:
    virtual ~AdapterSource() = default;
    virtual std::vector<AdapterAddress> listAdapters() const = 0;
};
} // namespace KAW::Platform
