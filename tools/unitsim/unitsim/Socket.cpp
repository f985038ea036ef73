/*
 * Owns one socket descriptor with move-only semantics and builds the two kinds of socket the
 * simulator needs: UDP sockets and TCP listeners, both non-blocking and close-on-exec, bound to
 * one local IPv4 address. Each builder stops at the first failing step. It then writes that step's
 * name and the strerror text into error and returns an invalid Socket.
 */
#include "unitsim/Socket.h"

#include "unitsim/NetUtil.h"

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace unitsim
{
namespace
{
    constexpr int listenBacklog = 64;

    // The message is built from errno before close runs, since close could change errno. The empty
    // Socket lets callers return the result directly.
    Socket failed (Socket& socket, const std::string& what, std::string& error)
    {
        error = what + ": " + std::strerror (errno);
        socket.close();
        return Socket {};
    }
} // namespace

Socket::Socket (int d) noexcept : descriptor (d) {}

Socket::~Socket() { close(); }

// The source is left holding -1, so its destructor closes nothing and the descriptor is closed
// exactly once.
Socket::Socket (Socket&& other) noexcept : descriptor (std::exchange (other.descriptor, -1)) {}

Socket& Socket::operator= (Socket&& other) noexcept
{
    // A self-move is skipped; otherwise close would shut the very descriptor being kept.
    if (this != &other)
    {
        close();
        descriptor = std::exchange (other.descriptor, -1);
    }
    return *this;
}

void Socket::close() noexcept
{
    if (descriptor >= 0)
        ::close (std::exchange (descriptor, -1));
}

void Socket::closeWithReset() noexcept
{
    if (descriptor >= 0)
    {
        linger option {};
        option.l_onoff = 1;
        // A zero linger time makes close discard unsent data and send a reset instead of the
        // normal shutdown.
        option.l_linger = 0;
        ::setsockopt (descriptor, SOL_SOCKET, SO_LINGER, &option, sizeof (option));
    }
    close();
}

Socket Socket::openUdp (std::uint32_t address, int port, bool allowBroadcast, std::string& error)
{
    Socket socket (::socket (AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (! socket.isValid())
        return failed (socket, "UDP socket", error);

    // SO_REUSEADDR lets the address and port be bound again soon after an earlier socket on them
    // closed.
    if (! net::setIntOption (socket.fd(), SOL_SOCKET, SO_REUSEADDR, 1))
        return failed (socket, "SO_REUSEADDR", error);

    if (allowBroadcast && ! net::setIntOption (socket.fd(), SOL_SOCKET, SO_BROADCAST, 1))
        return failed (socket, "SO_BROADCAST", error);

    const auto where = net::makeSocketAddress (address, port);
    if (::bind (socket.fd(), reinterpret_cast<const sockaddr*> (&where), sizeof (where)) != 0)
        return failed (socket, "bind UDP " + net::toText (address) + ":" + std::to_string (port), error);

    return socket;
}

Socket Socket::openListener (std::uint32_t address, int port, std::string& error)
{
    Socket socket (::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (! socket.isValid())
        return failed (socket, "TCP socket", error);

    if (! net::setIntOption (socket.fd(), SOL_SOCKET, SO_REUSEADDR, 1))
        return failed (socket, "SO_REUSEADDR", error);

    const auto where = net::makeSocketAddress (address, port);
    if (::bind (socket.fd(), reinterpret_cast<const sockaddr*> (&where), sizeof (where)) != 0)
        return failed (socket, "bind TCP " + net::toText (address) + ":" + std::to_string (port), error);

    // Up to 64 connections may wait for accept before the kernel applies its own backlog handling.
    if (::listen (socket.fd(), listenBacklog) != 0)
        return failed (socket, "listen", error);

    return socket;
}
} // namespace unitsim
