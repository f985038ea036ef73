/*
 * Implements UdpSocket over a POSIX datagram socket. makeAddress turns host-order addresses and
 * ports into network order for bind and sendto, and receive turns senders back with ntohl and
 * ntohs. waitUntilReadable polls in slices of at most stopCheckIntervalMs, so shouldStop is
 * consulted between them. receive then reads one datagram without blocking.
 */
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace KAW::Platform
{
namespace
{
sockaddr_in makeAddress (uint32_t address, uint16_t port)
{
    sockaddr_in result {};
    result.sin_family = AF_INET;
    result.sin_port = htons (port);
    result.sin_addr.s_addr = htonl (address);
    return result;
}

bool setIntOption (int handle, int option, bool enabled)
{
    const int value = enabled ? 1 : 0;
    return ::setsockopt (handle, SOL_SOCKET, option, &value, sizeof (value)) == 0;
}
} // namespace

UdpSocket::UdpSocket()
    : handle (::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP))
{
}

UdpSocket::~UdpSocket()
{
    if (handle >= 0)
        ::close (handle);
}

bool UdpSocket::setBroadcast (bool enabled)
{
    return isOpen() && setIntOption (handle, SO_BROADCAST, enabled);
}

bool UdpSocket::setReuseAddress (bool enabled)
{
    return isOpen() && setIntOption (handle, SO_REUSEADDR, enabled);
}

bool UdpSocket::bindTo (uint16_t port, uint32_t localAddress)
{
    if (! isOpen())
        return false;

    const auto address = makeAddress (localAddress, port);
    return ::bind (handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
}

bool UdpSocket::sendTo (uint32_t address, uint16_t port, const void* data, std::size_t size)
{
    if (! isOpen())
        return false;

    const auto target = makeAddress (address, port);
    const auto sent = ::sendto (handle, data, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*> (&target), sizeof (target));
    // A datagram goes out whole or not at all, so anything but the full size, including -1, is a
    // failure.
    return sent == static_cast<ssize_t> (size);
}

UdpSocket::WaitResult UdpSocket::waitUntilReadable (int timeoutMs, const std::function<bool()>& shouldStop)
{
    if (! isOpen())
        return WaitResult::failed;

    using Clock = std::chrono::steady_clock;
    // A zero or negative timeoutMs puts the deadline at or before now, so the loop returns
    // timedOut after one shouldStop check without polling.
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    for (;;)
    {
        if (shouldStop && shouldStop())
            return WaitResult::stopped;

        // duration_cast truncates, so under 1 ms left becomes 0 and ends the wait instead of
        // calling poll with 0.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
        if (left <= 0)
            return WaitResult::timedOut;

        pollfd entry { handle, POLLIN, 0 };
        const auto slice = static_cast<int> (std::min<long long> (left, stopCheckIntervalMs));
        const auto result = ::poll (&entry, 1, slice);

        if (result < 0 && errno != EINTR)
            return WaitResult::failed;

        if (result > 0)
            return (entry.revents & POLLIN) != 0 ? WaitResult::ready : WaitResult::failed;
    }
}

UdpSocket::Received UdpSocket::receive (void* buffer, std::size_t capacity)
{
    Received result;

    if (! isOpen())
        return result;

    sockaddr_in sender {};
    socklen_t senderSize = sizeof (sender);

    // MSG_TRUNC makes recvfrom report the datagram's real length even when it was cut.
    const auto size = ::recvfrom (handle, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*> (&sender), &senderSize);

    if (size < 0)
        return result;

    result.size = static_cast<int> (size);
    // A 1500-byte datagram read into a 512-byte buffer gives size 1500 and truncated true, with
    // only 512 bytes in the buffer.
    result.truncated = static_cast<std::size_t> (size) > capacity;
    result.sender = ntohl (sender.sin_addr.s_addr);
    result.senderPort = ntohs (sender.sin_port);
    return result;
}
} // namespace KAW::Platform
