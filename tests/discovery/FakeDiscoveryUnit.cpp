/*
 * Simulates a discovery unit with UDP sockets bound to the unit port on the unit's IP and,
 * optionally, on a broadcast address. A background thread polls both sockets and answers each
 * exact probe from the unicast socket. The constructor binds the sockets before starting the
 * thread. The destructor sets stop and joins before closing them, so the thread never touches a
 * closed fd.
 */
#include "discovery/FakeDiscoveryUnit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace testsupport
{
namespace
{
constexpr uint16_t unitPort = 4029;
constexpr const char* probeText = "Ciao Mac ist hier";
constexpr int pollSliceMs = 5;

int boundSocket (const std::string& ip)
{
    const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
    ::setsockopt (fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof (one));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (unitPort);
    ::inet_pton (AF_INET, ip.c_str(), &address.sin_addr);

    // On bind failure the socket is closed and -1 is returned, which leaves listening false.
    if (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        return -1;
    }

    return fd;
}
} // namespace

FakeDiscoveryUnit::FakeDiscoveryUnit (Options optionsToUse) : options (std::move (optionsToUse))
{
    unicastFd = boundSocket (options.ip);
    if (! options.broadcastAddress.empty())
        broadcastFd = boundSocket (options.broadcastAddress);

    // Listening needs the unicast socket and, when a broadcast address was given, the broadcast
    // socket as well.
    listening = unicastFd >= 0 && (options.broadcastAddress.empty() || broadcastFd >= 0);
    thread = std::thread ([this] { run(); });
}

FakeDiscoveryUnit::~FakeDiscoveryUnit()
{
    stop = true;
    thread.join();

    for (int fd : { unicastFd, broadcastFd })
        if (fd >= 0)
            ::close (fd);
}

void FakeDiscoveryUnit::run()
{
    while (! stop)
    {
        // poll ignores an entry with a negative fd, so a missing broadcast socket just never
        // reports input.
        pollfd entries[2] = { { unicastFd, POLLIN, 0 }, { broadcastFd, POLLIN, 0 } };
        // The 5 ms slice bounds how long the thread takes to notice stop.
        if (::poll (entries, 2, pollSliceMs) <= 0)
            continue;

        for (auto& entry : entries)
        {
            if (entry.fd < 0 || (entry.revents & POLLIN) == 0)
                continue;

            char buffer[2048] {};
            sockaddr_in sender {};
            socklen_t senderSize = sizeof (sender);
            // At most size-1 bytes are read, so the buffer stays terminated.
            const auto size = ::recvfrom (entry.fd, buffer, sizeof (buffer) - 1, 0, reinterpret_cast<sockaddr*> (&sender), &senderSize);

            // Only a datagram of exactly the probe's length and bytes counts, so a probe with
            // trailing bytes is ignored.
            if (size == (ssize_t) std::strlen (probeText) && std::memcmp (buffer, probeText, (size_t) size) == 0)
            {
                ++probes;
                answer (ntohl (sender.sin_addr.s_addr), ntohs (sender.sin_port));
            }
        }
    }
}

void FakeDiscoveryUnit::answer (uint32_t prober, uint16_t proberPort)
{
    sockaddr_in target {};
    target.sin_family = AF_INET;
    target.sin_port = htons (proberPort);
    target.sin_addr.s_addr = htonl (prober);

    const auto send = [&] (const std::string& text)
    {
        ::sendto (unicastFd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*> (&target), sizeof (target));
    };

    for (const auto& text : options.replies)
        send (text);

    // With an interval set, answer keeps sending until stop and the run loop handles no further
    // probes meanwhile. Each counter value is offset by 1000000000 to keep ten digits, so counter
    // 0 sends reply("E1000000000").
    for (int counter = 0; options.endlessIntervalMs > 0 && ! stop; ++counter)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (options.endlessIntervalMs));
        send (reply ("E" + std::to_string (1000000000 + counter)));
    }
}
} // namespace testsupport
