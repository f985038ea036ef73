/*
 * Converts IPv4 addresses between dotted text, host-order integers and sockaddr_in, and wraps
 * poll, setsockopt, interface lookup, deadline arithmetic and thread naming for the simulator's
 * socket code. Integer addresses stay in host byte order throughout. Conversion to network order
 * happens only where a socket structure is filled or read, through htonl and ntohl.
 */
#include "unitsim/NetUtil.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>

namespace unitsim::net
{
std::optional<std::uint32_t> parseIPv4 (const std::string& text)
{
    in_addr parsed {};
    // inet_pton returns 1 only for a complete dotted quad. Malformed text (0) and a bad family
    // (-1) both end in nullopt.
    if (::inet_pton (AF_INET, text.c_str(), &parsed) != 1)
        return std::nullopt;
    // s_addr holds network order; ntohl gives the host order that findInterface and the callers
    // compare and mask.
    return ntohl (parsed.s_addr);
}

std::string toText (std::uint32_t address)
{
    in_addr value {};
    value.s_addr = htonl (address);
    // INET_ADDRSTRLEN fits the longest dotted quad plus its terminator, so the zeroed buffer
    // always ends up terminated.
    char buffer[INET_ADDRSTRLEN] = {};
    ::inet_ntop (AF_INET, &value, buffer, sizeof (buffer));
    return buffer;
}

std::string toText (const sockaddr_in& endpoint)
{
    return toText (ntohl (endpoint.sin_addr.s_addr)) + ":" + std::to_string (ntohs (endpoint.sin_port));
}

sockaddr_in makeSocketAddress (std::uint32_t address, int port)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_addr.s_addr = htonl (address);
    // The port is cast to 16 bits without a range check, so callers must pass 0..65535.
    result.sin_port = htons (static_cast<std::uint16_t> (port));
    return result;
}

bool setIntOption (int fd, int level, int name, int value)
{
    return ::setsockopt (fd, level, name, &value, sizeof (value)) == 0;
}

WaitResult waitFor (int fd, short events, int timeoutMs)
{
    pollfd entry {};
    entry.fd = fd;
    entry.events = events;
    const int result = ::poll (&entry, 1, timeoutMs);

    // A positive count with POLLNVAL set means fd was not an open descriptor. Any other returned
    // event, including an error or hang-up, counts as ready.
    if (result > 0)
        return (entry.revents & POLLNVAL) != 0 ? WaitResult::failed : WaitResult::ready;
    // A signal interrupting poll is reported like an expired wait, so callers just loop again.
    if (result == 0 || errno == EINTR)
        return WaitResult::timeout;
    return WaitResult::failed;
}

std::optional<InterfaceInfo> findInterface (std::uint32_t address)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs (&list) != 0)
        return std::nullopt;

    std::optional<InterfaceInfo> best;
    bool bestIsExact = false;

    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // getifaddrs also lists other families and interfaces without an address or mask; only
        // IPv4 entries with both can be compared.
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;

        const auto own = ntohl (reinterpret_cast<const sockaddr_in*> (entry->ifa_addr)->sin_addr.s_addr);
        const auto mask = ntohl (reinterpret_cast<const sockaddr_in*> (entry->ifa_netmask)->sin_addr.s_addr);
        const bool exact = own == address;

        if (! exact && (own & mask) != (address & mask))
            continue;

        // Prefer the exact address, then the narrowest subnet.
        if (! best || (exact && ! bestIsExact) || (exact == bestIsExact && mask > best->netmask))
        {
            // if_nametoindex yields 0 when the name is no longer known.
            best = InterfaceInfo { mask, ::if_nametoindex (entry->ifa_name) };
            bestIsExact = exact;
        }
    }

    ::freeifaddrs (list);
    return best;
}

int millisecondsUntil (Clock::time_point deadline, int cap)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    // Clamping to 0..cap turns a past deadline into 0, so poll returns at once, and keeps a
    // distant deadline within int. For example, 2500 ms left with cap 100 gives 100.
    return static_cast<int> (std::clamp<long long> (left, 0, cap));
}
void nameThisThread (const char* role)
{
    constexpr std::size_t kernelNameLimit = 15;
    // The prefix takes 8 characters, so a role of up to 7 survives whole; longer roles are cut,
    // because Linux refuses thread names over 15 characters.
    const auto name = (std::string (threadNamePrefix) + role).substr (0, kernelNameLimit);
    ::pthread_setname_np (::pthread_self(), name.c_str());
}
} // namespace unitsim::net
