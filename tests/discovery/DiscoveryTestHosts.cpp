#include "discovery/DiscoveryTestHosts.h"

#include "support/NetworkGuard.h"

#include <cstdlib>

namespace testsupport
{
void ensureDiscoveryTestHosts()
{
    static const bool ready = []
    {
        // Never let a probe go to the product's default fallback address from a test.
        setenv ("KAW_DEVICE_FALLBACK_IP", "10.77.0.9", 1);
        return addTestHostPair ("d", "10.77.0.1/24", "10.77.0.2/24 10.77.0.3/24 10.77.0.4/24 10.77.0.5/24 10.77.0.9/24");
    }();

    (void) ready;
}

std::unique_ptr<KAW::Platform::AdapterSource> FixedAdapterSource::testSubnet()
{
    KAW::Platform::AdapterAddress adapter;
    adapter.address = (10u << 24) | (77u << 16) | 1u;
    adapter.mask = 0xffffff00u;
    adapter.hasBroadcast = true;
    return std::make_unique<FixedAdapterSource> (std::vector<KAW::Platform::AdapterAddress> { adapter });
}
} // namespace testsupport
