#pragma once

#include <kaw_broadcast/kaw_broadcast.h>

// An adapter list of one /24 adapter at the given address: the plug-in's side of a test subnet,
// so that a search probes only there.
namespace testsupport
{
class SubnetAdapterSource : public KAW::Platform::AdapterSource
{
public:
    explicit SubnetAdapterSource (const char* hostAddress) : address (KAW::Broadcast::addressFromText (hostAddress)) {}

    std::vector<KAW::Platform::AdapterAddress> listAdapters() const override
    {
        KAW::Platform::AdapterAddress adapter;
        adapter.address = address;
        adapter.mask = 0xffffff00u;
        adapter.hasBroadcast = true;
        return { adapter };
    }

private:
    uint32_t address;
};
} // namespace testsupport
