/*
 * Runs one HTTP listener for a simulated unit on a server thread. That thread accepts connections,
 * closes and reopens the listener on request, and joins finished connection threads. Each accepted
 * connection gets its own thread running serve(): readRequest() collects the request head, the
 * Handler chooses an Answer, and deliver() sends it as normal, trickled, endless or silent output,
 * or as a reset. Every loop polls the atomic stopping flag in short steps, so stop() can end all
 * threads. lock and changed carry listening-state changes between setListening() and the server
 * thread.
 */
#include "unitsim/HttpServer.h"

#include "unitsim/NetUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>

namespace unitsim
{
namespace
{
    constexpr int pollStepMs = 25;
    constexpr int requestTimeoutMs = 3000;
    constexpr int sendTimeoutMs = 5000;
    constexpr int listenStateTimeoutMs = 2000;
    // Reading stops once the head reaches this size, possibly passing it by one receive of up to
    // 2048 bytes.
    constexpr std::size_t requestLimit = 16384;
    // Once this many connection threads are live, acceptOne() turns new connections away unserved.
    constexpr std::size_t workerLimit = 64;
    constexpr std::size_t fillerChunk = 1024;
    constexpr int fillerIntervalMs = 10;

    // Method and path are set only when the first line holds two separate blanks: "GET /info
    // HTTP/1.1" gives GET and /info; a line with one blank leaves both empty.
    void splitRequestLine (HttpServer::Request& request)
    {
        const auto lineEnd = request.raw.find_first_of ("\r\n");
        const auto line = request.raw.substr (0, lineEnd);
        const auto firstBlank = line.find (' ');
        const auto lastBlank = line.rfind (' ');
        if (firstBlank == std::string::npos || lastBlank == firstBlank)
            return;
        request.method = line.substr (0, firstBlank);
        request.path = line.substr (firstBlank + 1, lastBlank - firstBlank - 1);
    }
} // namespace

HttpServer::HttpServer (std::uint32_t a, int p, Handler& h) : address (a), port (p), handler (h)
{
    std::string error;
    // Bound here so a busy port fails construction rather than the server thread.
    listener = Socket::openListener (address, port, error);
    if (! listener.isValid())
        throw std::runtime_error ("unitsim: " + error);

    serverThread = std::thread ([this]
    {
        net::nameThisThread ("http");
        run();
    });
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::stop()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        // Set under lock so a setListening() waiter woken by notify_all sees it in its predicate.
        stopping = true;
    }
    changed.notify_all();
    // run() closes the listener and joins every connection thread before this join returns.
    if (serverThread.joinable())
        serverThread.join();
}

bool HttpServer::setListening (bool shouldListen)
{
    std::unique_lock<std::mutex> guard (lock);
    wantListening = shouldListen;
    changed.notify_all();
    // Returns false on timeout, on stop, or when a reopen failed and listening stayed behind
    // wantListening.
    return changed.wait_for (guard, std::chrono::milliseconds (listenStateTimeoutMs),
                             [&] { return listening == shouldListen || stopping; })
           && listening == shouldListen;
}

void HttpServer::run()
{
    while (! stopping)
    {
        // Changes are applied between accepts, so the listener is only closed or replaced on this
        // thread.
        applyListeningState();
        reapWorkers (false);

        if (listener.isValid())
        {
            if (net::waitFor (listener.fd(), POLLIN, pollStepMs) == net::WaitResult::ready)
                acceptOne();
        }
        else
        {
            std::unique_lock<std::mutex> guard (lock);
            // With no listener, waits on changed rather than sleeping, so setListening(true) wakes
            // the loop at once.
            changed.wait_for (guard, std::chrono::milliseconds (pollStepMs));
        }
    }

    listener.close();
    // Blocks until every connection thread ends; each sees stopping within one poll step.
    reapWorkers (true);
}

void HttpServer::applyListeningState()
{
    std::lock_guard<std::mutex> guard (lock);
    if (wantListening == listening)
        return;

    if (wantListening)
    {
        std::string error;
        listener = Socket::openListener (address, port, error);
        if (! listener.isValid())
        {
            // listening keeps its old value, so setListening() times out with false and each later
            // pass tries again.
            handler.reportProblem ("cannot listen again: " + error);
            return;
        }
    }
    else
    {
        listener.close();
    }
    listening = wantListening;
    changed.notify_all();
}

void HttpServer::acceptOne()
{
    sockaddr_in peer {};
    socklen_t peerSize = sizeof (peer);
    Socket connection (::accept (listener.fd(), reinterpret_cast<sockaddr*> (&peer), &peerSize));
    if (! connection.isValid())
        return;

    if (workers.size() >= workerLimit)
    {
        handler.reportProblem ("too many open connections; closed one from " + net::toText (peer));
        return;
    }

    ::fcntl (connection.fd(), F_SETFL, ::fcntl (connection.fd(), F_GETFL) | O_NONBLOCK);

    // Non-blocking so recv and send return at once and waitFor alone governs waiting. The done
    // flag is shared so reapWorkers() can tell a finished thread without joining it.
    auto done = std::make_shared<std::atomic<bool>> (false);
    auto peerText = net::toText (peer);
    // mutable lets the captured socket be moved into serve().
    std::thread thread ([this, done, peerText, c = std::move (connection)]() mutable
    {
        net::nameThisThread ("request");
        serve (std::move (c), peerText);
        *done = true;
    });
    workers.push_back ({ std::move (thread), std::move (done) });
}

void HttpServer::reapWorkers (bool all)
{
    for (auto it = workers.begin(); it != workers.end();)
    {
        if (all || *it->done)
        {
            // Joining a done thread does not block; with all set this waits for live threads too.
            it->thread.join();
            it = workers.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

void HttpServer::serve (Socket connection, std::string peer)
{
    const auto request = readRequest (connection.fd(), std::move (peer));
    // During shutdown the Handler is never asked for an answer.
    if (stopping)
        return;

    const auto answer = handler.answer (request);

    if (answer.delivery == HttpDelivery::reset)
    {
        // Checked before any delay, so the peer gets the reset without reply bytes.
        connection.closeWithReset();
        return;
    }

    if (answer.delayMs > 0 && ! pause (answer.delayMs))
        return;

    // Afterwards the write side is shut so the peer reads end of stream.
    deliver (connection.fd(), answer);
    ::shutdown (connection.fd(), SHUT_WR);
}

HttpServer::Request HttpServer::readRequest (int fd, std::string peer)
{
    Request request;
    request.peer = std::move (peer);
    request.peerAddress = request.peer.substr (0, request.peer.find (':'));

    const auto deadline = net::Clock::now() + std::chrono::milliseconds (requestTimeoutMs);
    char buffer[2048];

    while (! stopping && request.raw.size() < requestLimit && request.raw.find ("\r\n\r\n") == std::string::npos)
    {
        if (net::Clock::now() >= deadline)
            break;

        // A timeout just loops to recheck the deadline and the stop flag.
        const auto wait = net::waitFor (fd, POLLIN, net::millisecondsUntil (deadline, pollStepMs));
        if (wait == net::WaitResult::failed)
            break;
        if (wait == net::WaitResult::timeout)
            continue;

        // 0 means the peer closed; EAGAIN and EINTR are retried.
        const auto got = ::recv (fd, buffer, sizeof (buffer), 0);
        if (got > 0)
            request.raw.append (buffer, static_cast<std::size_t> (got));
        else if (got == 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }

    // Method and path are split out whatever the kind.
    if (request.raw.find ("\r\n\r\n") != std::string::npos)
        request.kind = Request::Kind::complete;
    else
        request.kind = request.raw.empty() ? Request::Kind::empty : Request::Kind::partial;

    splitRequestLine (request);
    return request;
}

void HttpServer::deliver (int fd, const Answer& answer)
{
    switch (answer.delivery)
    {
        case HttpDelivery::silence:
            // Nothing is sent; the connection is held until the peer closes or the server stops.
            waitForPeerClose (fd);
            return;

        // One byte per send with trickleIntervalMs between bytes; a failed send or a stop ends it.
        case HttpDelivery::trickle:
            for (const char c : answer.bytes)
                if (! sendAll (fd, &c, 1) || ! pause (answer.trickleIntervalMs))
                    return;
            return;

        case HttpDelivery::endless:
        {
            if (! sendAll (fd, answer.bytes.data(), answer.bytes.size()))
                return;
            std::string filler (fillerChunk, '.');
            filler.back() = '\n';
            // Example: 500 reply bytes and a cap of 3000 send filler at counts 500, 1524 and 2548,
            // three 1024-byte chunks and 3572 bytes in all; a cap at or below the reply size sends
            // none.
            for (auto sent = answer.bytes.size(); sent < answer.endlessCapBytes; sent += filler.size())
                if (! pause (fillerIntervalMs) || ! sendAll (fd, filler.data(), filler.size()))
                    return;
            return;
        }

        case HttpDelivery::normal:
        case HttpDelivery::refuse:
        case HttpDelivery::reset:
            // reset never arrives here from serve(), which closes the connection first.
            sendAll (fd, answer.bytes.data(), answer.bytes.size());
            return;
    }
}

bool HttpServer::sendAll (int fd, const char* data, std::size_t size)
{
    const auto deadline = net::Clock::now() + std::chrono::milliseconds (sendTimeoutMs);
    std::size_t sent = 0;

    while (sent < size && ! stopping && net::Clock::now() < deadline)
    {
        const auto wait = net::waitFor (fd, POLLOUT, net::millisecondsUntil (deadline, pollStepMs));
        if (wait == net::WaitResult::failed)
            return false;
        if (wait == net::WaitResult::timeout)
            continue;

        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, so the send fails with an error
        // instead.
        const auto written = ::send (fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (written > 0)
            sent += static_cast<std::size_t> (written);
        else if (written < 0 && errno != EAGAIN && errno != EINTR)
            return false;
    }
    // False when the 5000 ms deadline or a stop came first.
    return sent == size;
}

void HttpServer::waitForPeerClose (int fd)
{
    char buffer[512];
    while (! stopping)
    {
        const auto wait = net::waitFor (fd, POLLIN, pollStepMs);
        if (wait == net::WaitResult::failed)
            return;
        if (wait == net::WaitResult::ready)
        {
            // Whatever the peer sends is read and discarded.
            const auto got = ::recv (fd, buffer, sizeof (buffer), 0);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
                return;
        }
    }
}

bool HttpServer::pause (int milliseconds)
{
    const auto until = net::Clock::now() + std::chrono::milliseconds (std::max (milliseconds, 0));
    while (! stopping && net::Clock::now() < until)
        std::this_thread::sleep_for (std::chrono::milliseconds (std::min (pollStepMs, net::millisecondsUntil (until, pollStepMs) + 1)));
    // Callers abandon the reply when this is false.
    return ! stopping;
}
} // namespace unitsim
