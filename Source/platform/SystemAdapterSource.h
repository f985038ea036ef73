#pragma once

#include "platform/AdapterSource.h"

namespace KAW::Platform
{
// The machine's own adapters, read with getifaddrs: IPv4 addresses of interfaces that are up and
// not loopback, in the order the system lists them.
class SystemAdapterSource : public AdapterSource
{
public:
    std::vector<AdapterAddress> listAdapters() const override;
};
} // namespace KAW::Platform
