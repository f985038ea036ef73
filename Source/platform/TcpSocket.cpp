/*
 * Implements TcpSocket over a non-blocking POSIX socket. connect, sendAll and receive each try the
 * system call first. Only when it would block do they fall back to waitFor, which polls until the
 * deadline or an abort flag ends the wait. Each Wait outcome maps onto one Status, so callers see
 * timeouts and aborts the same way from every call. close leaves fd at -1, so isOpen, a second
 * close and the destructor stay correct.
 */
#include "platform/TcpSocket.h"

#include "platform/Ipv4Address.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace KAW::Platform
{
TcpSocket::TcpSocket (const std::atomic<bool>* abortFlag, const std::atomic<bool>* otherAbortFlag) noexcept
    : abort (abortFlag), otherAbort (otherAbortFlag)
{
}

TcpSocket::~TcpSocket()
{
    close();
}

void TcpSocket::close() noexcept
{
    if (fd >= 0)
        ::close (fd);

    fd = -1;
}

bool TcpSocket::abortRequested() const noexcept
{
    return (abort != nullptr && abort->load()) || (otherAbort != nullptr && otherAbort->load());
}

TcpSocket::Wait TcpSocket::waitFor (short events, const Deadline& deadline) const
{
    for (;;)
    {
        if (abortRequested())
            return Wait::aborted;

        const auto left = deadline.remainingMs();
        // With flags to watch, each poll lasts at most abortCheckIntervalMs. For example, 500 ms
        // left gives 20 ms slices, so a set flag is seen within about 20 ms.
        const auto slice = abort != nullptr || otherAbort != nullptr ? juce::jmin (left, abortCheckIntervalMs) : left;

        pollfd entry { fd, events, 0 };
        const auto result = ::poll (&entry, 1, slice);

        // POLLERR and POLLHUP also count as ready, so the following send, recv or getsockopt
        // reports the actual error.
        if (result > 0)
            return (entry.revents & POLLNVAL) != 0 ? Wait::failed : Wait::ready;

        if (result < 0 && errno != EINTR)
            return Wait::failed;

        // A timeout only ends the wait when this slice covered all the time left; shorter slices
        // loop back to re-check the flags and the clock.
        if (result == 0 && left <= slice)
            return abortRequested() ? Wait::aborted : Wait::timedOut;
    }
}

TcpSocket::Status TcpSocket::connect (const juce::String& ipv4, int port, const Deadline& deadline)
{
    close();

    const auto address = parseCanonicalIpv4 (ipv4);

    if (! address.has_value() || port < 1 || port > 65535)
        return Status::invalidAddress;

    fd = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);

    if (fd < 0)
        return Status::noSocket;

    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons (static_cast<std::uint16_t> (port));
    target.sin_addr.s_addr = htonl (*address);

    if (::connect (fd, reinterpret_cast<const sockaddr*> (&target), sizeof (target)) == 0)
        return Status::ok;

    if (errno == ECONNREFUSED)
        return Status::refused;

    // EINPROGRESS is the normal answer of a non-blocking connect, and after EINTR the connect also
    // goes on, so both continue by waiting for the socket to become writable.
    if (errno != EINPROGRESS && errno != EINTR)
        return Status::failed;

    switch (waitFor (POLLOUT, deadline))
    {
        case Wait::timedOut: return Status::timedOut;
        case Wait::aborted:  return Status::aborted;
        case Wait::failed:   return Status::failed;
        case Wait::ready:    break;
    }

    // A refused or failed connect also shows as writable on Linux: ask the socket what happened.
    int error = 0;
    socklen_t length = sizeof (error);

    if (::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return Status::failed;

    if (error == 0)
        return Status::ok;

    return error == ECONNREFUSED ? Status::refused : Status::failed;
}

TcpSocket::Status TcpSocket::sendAll (const void* data, std::size_t size, const Deadline& deadline)
{
    if (fd < 0)
        return Status::failed;

    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE signal;
        // partial sends advance the pointer and loop.
        const auto sent = ::send (fd, bytes, size, MSG_NOSIGNAL);

        if (sent > 0)
        {
            bytes += sent;
            size -= static_cast<std::size_t> (sent);
            continue;
        }

        if (sent < 0 && errno == EINTR)
            continue;

        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            switch (waitFor (POLLOUT, deadline))
            {
                case Wait::ready:    continue;
                case Wait::timedOut: return Status::timedOut;
                case Wait::aborted:  return Status::aborted;
                case Wait::failed:   return Status::failed;
            }
        }

        // A send of 0 bytes with data left, or any other error, ends as failed.
        return Status::failed;
    }

    return Status::ok;
}

TcpSocket::ReadResult TcpSocket::receive (void* buffer, std::size_t maxBytes, const Deadline& deadline)
{
    if (fd < 0 || maxBytes == 0)
        return { Status::failed, 0 };

    for (;;)
    {
        const auto got = ::recv (fd, buffer, maxBytes, 0);

        if (got > 0)
            return { Status::ok, static_cast<int> (got) };

        // recv returns 0 only for an orderly end from the peer, since maxBytes is never 0 here.
        if (got == 0)
            return { Status::closed, 0 };

        if (errno == EINTR)
            continue;

        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return { Status::failed, 0 };

        switch (waitFor (POLLIN, deadline))
        {
            case Wait::ready:    continue;
            case Wait::timedOut: return { Status::timedOut, 0 };
            case Wait::aborted:  return { Status::aborted, 0 };
            case Wait::failed:   return { Status::failed, 0 };
        }
    }
}
} // namespace KAW::Platform
