#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include <netinet/in.h>

// Small helpers over POSIX sockets; addresses are IPv4 in host byte order.
namespace unitsim::net
{
std::optional<std::uint32_t> parseIPv4 (const std::string& text);
std::string toText (std::uint32_t address);
std::string toText (const sockaddr_in& endpoint); // "a.b.c.d:port"
sockaddr_in makeSocketAddress (std::uint32_t address, int port);

bool setIntOption (int fd, int level, int name, int value);

enum class WaitResult
{
    ready,
    timeout,
    failed
};

// poll() for the given events, at most timeoutMs.
WaitResult waitFor (int fd, short events, int timeoutMs);

// The local interface whose subnet holds the address (an exact address match wins).
struct InterfaceInfo
{
    std::uint32_t netmask = 0;
    unsigned index = 0;
};
std::optional<InterfaceInfo> findInterface (std::uint32_t address);

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, at most cap and never negative.
int millisecondsUntil (Clock::time_point deadline, int cap);

// Names the calling thread "unitsim <role>" (cut to the kernel's 15 characters), so that tools
// measuring a process that hosts the simulator can tell its threads apart.
void nameThisThread (const char* role);

static constexpr const char* threadNamePrefix = "unitsim ";
} // namespace unitsim::net
