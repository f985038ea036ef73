/*
 * Plays the server end of TCP connections for tests. The constructor binds and listens, then an
 * accept thread polls the listening socket in short slices and starts one worker per accepted
 * connection. Each worker reads a request up to its blank line and records it. It then copies the
 * current behaviour and reply under the mutex and acts them out until the client leaves, the peer
 * is released or the destructor sets stopping. Counters and records change under the mutex, and
 * each change wakes waiters on the condition variable. stopping, released and sentBytes are
 * atomics read without the mutex.
 */
#include "support/ScriptedTcpPeer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport
{
namespace
{
// Every wait here is cut into slices this long, so each loop rechecks stopping soon after the
// destructor sets it.
constexpr int pollSliceMs = 10;
// A request that never sends its blank line is cut off near 64 KiB and recorded as it stands.
constexpr std::size_t maxRequestBytes = 64 * 1024;

bool readable (int fd, int waitMs)
{
    pollfd entry { fd, POLLIN, 0 };
    return ::poll (&entry, 1, waitMs) > 0;
}
} // namespace

ScriptedTcpPeer::ScriptedTcpPeer (const std::string& ip, int port)
{
    // Close-on-exec keeps the socket out of child processes, such as the shell started by
    // runCommand.
    listenFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
        return;

    // SO_REUSEADDR lets a fixed port be bound again right after an earlier peer on it closed,
    // despite TIME_WAIT.
    const int yes = 1;
    ::setsockopt (listenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    // Port 0 asks the kernel for a free port. getsockname below reads which port was given, and
    // port() reports it.
    address.sin_port = htons (static_cast<uint16_t> (port));
    ::inet_pton (AF_INET, ip.c_str(), &address.sin_addr);

    socklen_t length = sizeof (address);
    // On any failure, no thread is started and isListening reports false, so the destructor has
    // nothing to join.
    if (::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0
        || ::listen (listenFd, 16) != 0
        || ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (listenFd);
        listenFd = -1;
        return;
    }

    boundPort = ntohs (address.sin_port);
    // Started last, once listenFd and boundPort are final, because the thread reads listenFd.
    acceptThread = std::thread ([this] { acceptLoop(); });
}

ScriptedTcpPeer::~ScriptedTcpPeer()
{
    // Set before joining: every loop checks it, so the accept thread and all workers leave their
    // loops and return.
    stopping = true;

    if (acceptThread.joinable())
        acceptThread.join();

    // workers is touched here only after the accept thread has been joined, so no thread adds to
    // it during this loop.
    for (auto& worker : workers)
        worker.join();

    if (listenFd >= 0)
        ::close (listenFd);
}

void ScriptedTcpPeer::setBehaviour (Behaviour newBehaviour, const std::string& reply)
{
    const std::lock_guard<std::mutex> lock (mutex);
    behaviour = newBehaviour;
    replyText = reply;
}

// Only holdUntilReleased workers read this flag. It stays set, so connections in that mode that
// come later reply at once.
void ScriptedTcpPeer::release()
{
    released = true;
}

std::vector<std::string> ScriptedTcpPeer::requests() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Returns a copy taken under the lock, so the caller can read it while workers keep appending.
    return received;
}

int ScriptedTcpPeer::connectionCount() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return connections;
}

int ScriptedTcpPeer::maxConcurrentConnections() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return maxOpen;
}

int ScriptedTcpPeer::openConnections() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return open;
}

bool ScriptedTcpPeer::waitForConnections (int count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    // The predicate is rechecked on every wakeup, including wakeups caused by other counters.
    // Returns false if the timeout passes first.
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return connections >= count; });
}

bool ScriptedTcpPeer::waitForRequests (std::size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock (mutex);
    return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return received.size() >= count; });
}

void ScriptedTcpPeer::acceptLoop()
{
    while (! stopping)
    {
        // Polls instead of blocking in accept, so stopping is noticed between slices.
        if (! readable (listenFd, pollSliceMs))
            continue;

        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept is simply retried on the next pass.
        if (fd < 0)
            continue;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            ++connections;
            // open counts connections still being served, and maxOpen keeps its peak. For example,
            // open going 1, 2, 1, 2 leaves maxOpen at 2.
            maxOpen = std::max (maxOpen, ++open);
        }
        changed.notify_all();

        // Workers are joined in the destructor; the accept thread is the only one adding them.
        workers.emplace_back ([this, fd] { serve (fd); });
    }
}

std::string ScriptedTcpPeer::readRequest (int fd)
{
    std::string request;
    char buffer[1024];

    // Stops at the first blank line, at the size cap, on close or error, or on shutdown. Bytes
    // that arrive in the same recv after the blank line stay in the recorded text.
    while (! stopping && request.find ("\r\n\r\n") == std::string::npos && request.size() < maxRequestBytes)
    {
        if (! readable (fd, pollSliceMs))
            continue;

        const auto got = ::recv (fd, buffer, sizeof (buffer), 0);
        if (got <= 0)
            break;

        request.append (buffer, static_cast<std::size_t> (got));
    }

    return request;
}

bool ScriptedTcpPeer::sendSome (int fd, const char* data, std::size_t size)
{
    while (size > 0 && ! stopping)
    {
        pollfd entry { fd, POLLOUT, 0 };
        // Waits until the socket can take data. A poll timeout loops back to recheck stopping.
        if (::poll (&entry, 1, pollSliceMs) <= 0)
            continue;

        // The client hung up or the socket has an error, so report failure and let flood and
        // trickle stop.
        if ((entry.revents & (POLLERR | POLLHUP)) != 0)
            return false;

        // MSG_NOSIGNAL keeps a send to a closed client from raising SIGPIPE and ending the test
        // process; the send fails with an error instead.
        const auto sent = ::send (fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (sent <= 0)
            return false;

        // Counts only bytes the kernel accepted, so bytesSent shows how far flood or trickle got
        // before the client left.
        sentBytes += static_cast<std::size_t> (sent);
        data += sent;
        size -= static_cast<std::size_t> (sent);
    }

    // False when stopping cut the send short with bytes left.
    return size == 0;
}

bool ScriptedTcpPeer::clientStillThere (int fd, int waitMs)
{
    // No data within waitMs counts as still connected. When the socket is readable, peeking one
    // byte tells data, which stays unread, apart from end of file or an error.
    if (! readable (fd, waitMs))
        return true;

    char byte;
    return ::recv (fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

void ScriptedTcpPeer::serve (int fd)
{
    const auto request = readRequest (fd);

    Behaviour mode;
    std::string reply;
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Recorded before acting, even when empty or cut off, so waitForRequests counts every
        // connection that got this far.
        received.push_back (request);
        // Behaviour and reply are copied here. A later setBehaviour affects only connections whose
        // request is read after that.
        mode = behaviour;
        reply = replyText;
    }
    changed.notify_all();

    switch (mode)
    {
        case Behaviour::replyAndClose:
            sendSome (fd, reply.data(), reply.size());
            break;

        case Behaviour::replyAndLinger:
            sendSome (fd, reply.data(), reply.size());
            while (! stopping && clientStillThere (fd, pollSliceMs)) {}
            break;

        case Behaviour::silent:
            while (! stopping && clientStillThere (fd, pollSliceMs)) {}
            break;

        case Behaviour::resetAfterRequest:
        {
            // SO_LINGER on with a zero timeout makes the close at the end send a reset instead of
            // an orderly shutdown.
            const linger resetOnClose { 1, 0 };
            ::setsockopt (fd, SOL_SOCKET, SO_LINGER, &resetOnClose, sizeof (resetOnClose));
            break;
        }

        case Behaviour::trickle:
            // Cycles through the reply, so "ok" goes out as o, k, o, k and so on. The pace comes
            // from clientStillThere's wait, which ends early only when the client sends data or
            // closes. An empty reply sends nothing.
            for (std::size_t i = 0; ! stopping && ! reply.empty(); i = (i + 1) % reply.size())
                if (! sendSome (fd, &reply[i], 1) || ! clientStillThere (fd, trickleIntervalMs))
                    break;
            break;

        case Behaviour::flood:
        {
            const std::string filler (4096, 'x');
            // Runs until sendSome fails, either because the client left or because stopping was
            // set.
            while (! stopping && sendSome (fd, filler.data(), filler.size())) {}
            break;
        }

        case Behaviour::holdUntilReleased:
        {
            bool clientThere = true;
            // clientThere remembers whether the loop ended because the client left, so nothing is
            // sent to a closed connection. After release, the reply goes out once.
            while (! stopping && ! released && (clientThere = clientStillThere (fd, pollSliceMs))) {}
            if (clientThere)
                sendSome (fd, reply.data(), reply.size());
            break;
        }
    }

    // Counted closed before the close itself: the client may see the end and connect again
    // before this thread runs on, which would count as two at once.
    {
        const std::lock_guard<std::mutex> lock (mutex);
        --open;
    }
    ::close (fd);
    // Wakes waiters after the open count dropped and the socket closed.
    changed.notify_all();
}
} // namespace testsupport
