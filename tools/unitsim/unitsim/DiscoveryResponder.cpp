/*
 * Answers discovery probes that arrive on one UDP socket, on a receive thread the constructor
 * starts. run() polls in short steps so that stop() is noticed. receiveOne() reads each datagram
 * together with its IP_PKTINFO destination address and arrival interface, and logs it. Only an
 * exact copy of the probe bytes goes on to answerProbe(). That asks each unit in the current list
 * whether it answers for that destination and interface, and sends each reply back to the prober's
 * address and port.
 */
#include "unitsim/DiscoveryResponder.h"

#include "unitsim/NetUtil.h"
#include "unitsim/Protocol.h"
#include "unitsim/Unit.h"

#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>

namespace unitsim
{
namespace
{
    // Caps how long run() stays in one wait, and so how long stop() waits for the thread to notice
    // the flag.
    constexpr int pollStepMs = 25;
    // Only the first 2048 bytes of a longer datagram are read and logged.
    constexpr std::size_t receiveLimit = 2048;

    // Builds a log entry stamped with the current time; received datagrams pass an empty unit,
    // replies pass the answering unit's address.
    LogEntry entryOf (LogEntry::Kind kind, const std::string& unit, const sockaddr_in& peer, std::string raw, std::string path)
    {
        LogEntry entry;
        entry.kind = kind;
        entry.time = std::chrono::system_clock::now();
        entry.unit = unit;
        entry.peer = net::toText (peer);
        entry.raw = std::move (raw);
        entry.path = std::move (path);
        return entry;
    }
} // namespace

DiscoveryResponder::DiscoveryResponder (int port, RequestLog& l, UnitList u) : log (l), units (std::move (u))
{
    std::string error;
    socket = Socket::openUdp (INADDR_ANY, port, true, error);
    if (! socket.isValid())
        throw std::runtime_error ("unitsim: discovery socket: " + error);

    // The probe's destination address tells a directed broadcast from a unicast probe.
    if (! net::setIntOption (socket.fd(), IPPROTO_IP, IP_PKTINFO, 1))
        throw std::runtime_error ("unitsim: IP_PKTINFO: " + std::string (std::strerror (errno)));

    // Started last, so the thread only ever sees a bound socket with IP_PKTINFO enabled.
    thread = std::thread ([this]
    {
        net::nameThisThread ("discovery");
        run();
    });
}

// Joins the thread before the socket and unit list are destroyed.
DiscoveryResponder::~DiscoveryResponder() { stop(); }

void DiscoveryResponder::stop()
{
    // run() sees the flag within one poll step; join then waits for any probe being answered to
    // finish.
    stopping = true;
    if (thread.joinable())
        thread.join();
}

void DiscoveryResponder::run()
{
    while (! stopping)
        if (net::waitFor (socket.fd(), POLLIN, pollStepMs) == net::WaitResult::ready)
            receiveOne();
}

void DiscoveryResponder::receiveOne()
{
    char buffer[receiveLimit];
    // Room for exactly one in_pktinfo control message.
    char control[CMSG_SPACE (sizeof (in_pktinfo))] = {};
    sockaddr_in sender {};
    iovec part { buffer, sizeof (buffer) };

    msghdr message {};
    message.msg_name = &sender;
    message.msg_namelen = sizeof (sender);
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof (control);

    const auto got = ::recvmsg (socket.fd(), &message, 0);
    // A failed read is dropped without logging.
    if (got < 0)
        return;

    // Both stay 0 when no IP_PKTINFO message arrives, and units then decide with destination 0 and
    // interface 0.
    std::uint32_t destination = 0;
    unsigned arrivalInterface = 0;
    for (auto* header = CMSG_FIRSTHDR (&message); header != nullptr; header = CMSG_NXTHDR (&message, header))
    {
        if (header->cmsg_level == IPPROTO_IP && header->cmsg_type == IP_PKTINFO)
        {
            in_pktinfo info {};
            std::memcpy (&info, CMSG_DATA (header), sizeof (info));
            destination = ntohl (info.ipi_addr.s_addr);
            arrivalInterface = static_cast<unsigned> (info.ipi_ifindex);
        }
    }

    std::string raw (buffer, static_cast<std::size_t> (got));
    // Only an exact byte match counts; a probe with extra or missing bytes is logged as stray and
    // not answered.
    const bool isProbe = raw == std::string (protocol::discoveryProbe, protocol::discoveryProbeLength);

    // Logged before answering, so the probe entry precedes its reply entries; the path field
    // carries the destination address as text.
    log.add (entryOf (isProbe ? LogEntry::Kind::discoveryProbe : LogEntry::Kind::strayDatagram, {}, sender, raw,
                      net::toText (destination)));

    if (isProbe)
        answerProbe (sender, destination, arrivalInterface);
}

void DiscoveryResponder::answerProbe (const sockaddr_in& sender, std::uint32_t destination, unsigned arrivalInterface)
{
    const auto senderAddress = ntohl (sender.sin_addr.s_addr);
    const auto senderPort = ntohs (sender.sin_port);

    // The list is fetched anew for each probe, so it reflects units added or removed since the
    // last one.
    for (auto* unit : units())
    {
        if (! unit->answersProbeTo (destination, arrivalInterface))
            continue;

        const auto reply = unit->discoveryReply();
        // A unit with no reply, or whose send fails, is skipped and not logged.
        if (reply && unit->sendDatagram (*reply, senderAddress, senderPort))
            log.add (entryOf (LogEntry::Kind::discoveryReply, unit->address(), sender, *reply, {}));
    }
}
} // namespace unitsim
