/*
 * Lists the machine's IPv4 adapters by walking the getifaddrs list once. It keeps only entries
 * that are up, not loopback, and carry both an address and a netmask, and converts each to host
 * byte order.
 */
#include "platform/SystemAdapterSource.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace KAW::Platform
{
namespace
{
uint32_t hostOrderAddress (const sockaddr* address)
{
    return ntohl (reinterpret_cast<const sockaddr_in*> (address)->sin_addr.s_addr);
}

bool isUsableIpv4 (const ifaddrs& entry)
{
    // Checked before hostOrderAddress casts to sockaddr_in, which is only valid for AF_INET
    // entries.
    if (entry.ifa_addr == nullptr || entry.ifa_netmask == nullptr || entry.ifa_addr->sa_family != AF_INET)
        return false;

    return (entry.ifa_flags & IFF_UP) != 0 && (entry.ifa_flags & IFF_LOOPBACK) == 0;
}
} // namespace

std::vector<AdapterAddress> SystemAdapterSource::listAdapters() const
{
    std::vector<AdapterAddress> result;
    ifaddrs* list = nullptr;

    // On failure an empty vector comes back and freeifaddrs is not reached.
    if (getifaddrs (&list) != 0)
        return result;

    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (! isUsableIpv4 (*entry))
            continue;

        AdapterAddress adapter;
        adapter.address = hostOrderAddress (entry->ifa_addr);
        adapter.mask = hostOrderAddress (entry->ifa_netmask);
        adapter.hasBroadcast = (entry->ifa_flags & IFF_BROADCAST) != 0 && entry->ifa_broadaddr != nullptr;
        result.push_back (adapter);
    }

    freeifaddrs (list);
    return result;
}
} // namespace KAW::Platform
