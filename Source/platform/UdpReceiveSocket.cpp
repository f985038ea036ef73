/*
 * Implements UdpReceiveSocket with a descriptor created once in the constructor and closed only in
 * the destructor. setReuseAddress and bindToPort prepare it, waitUntilReadable polls it, and read
 * takes one datagram without blocking. shutdown, from another thread, sets shutDown and wakes the
 * poll. Every call checks isValid first, so a failed socket() makes each method report failure
 * rather than act on -1.
 */
#include "platform/UdpReceiveSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KAW
{
namespace
{
constexpr int highestPort = 65535;
}

UdpReceiveSocket::UdpReceiveSocket()
    : handle (::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0))
{
}

UdpReceiveSocket::~UdpReceiveSocket()
{
    if (isValid())
        ::close (handle);
}

bool UdpReceiveSocket::setReuseAddress (bool enabled)
{
    const int value = enabled ? 1 : 0;
    return isValid() && ::setsockopt (handle, SOL_SOCKET, SO_REUSEADDR, &value, sizeof (value)) == 0;
}

bool UdpReceiveSocket::bindToPort (int port)
{
    if (! isValid() || port < 0 || port > highestPort)
        return false;

    sockaddr_in address {};
    address.sin_family = AF_INET;
    // INADDR_ANY accepts datagrams arriving on any local interface; port 0 lets the system pick
    // one.
    address.sin_addr.s_addr = htonl (INADDR_ANY);
    address.sin_port = htons (static_cast<uint16_t> (port));

    if (::bind (handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) != 0)
        return false;

    bound = true;
    return true;
}

int UdpReceiveSocket::waitUntilReadable (int timeoutMs)
{
    if (! isValid() || shutDown)
        return -1;

    pollfd descriptor { handle, POLLIN, 0 };
    const auto result = ::poll (&descriptor, 1, timeoutMs);

    if (result < 0)
        return errno == EINTR ? 0 : -1;

    // shutDown is read again after poll, so a shutdown that woke the wait reports -1 even though
    // the socket shows readable.
    if (shutDown || (descriptor.revents & (POLLERR | POLLNVAL)) != 0)
        return -1;

    return result > 0 ? 1 : 0;
}

int UdpReceiveSocket::read (char* buffer, int maxBytes, juce::String& senderAddress)
{
    if (! isValid() || ! isBound() || maxBytes <= 0)
        return -1;

    sockaddr_in sender {};
    socklen_t senderLength = sizeof (sender);
    const auto received = ::recvfrom (handle, buffer, static_cast<size_t> (maxBytes), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*> (&sender), &senderLength);

    // Nothing queued or an interrupted call counts as an empty read (0), not an error.
    if (received < 0)
        return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;

    char text[INET_ADDRSTRLEN] = {};
    if (sender.sin_family == AF_INET && ::inet_ntop (AF_INET, &sender.sin_addr, text, sizeof (text)) != nullptr)
        senderAddress = juce::String (text);
    else
        senderAddress = {};

    return static_cast<int> (received);
}

void UdpReceiveSocket::shutdown()
{
    shutDown = true;

    // Wakes a poll() on another thread, also on an unconnected datagram socket.
    if (isValid())
        ::shutdown (handle, SHUT_RDWR);
}
} // namespace KAW
