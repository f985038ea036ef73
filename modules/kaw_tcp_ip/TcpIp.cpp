/*
 * Talks HTTP to a unit over a fresh TCP connection per request. Each exchange sends a GET that
 * asks the unit to close, then reads until the unit closes, falls silent, or the size cap or
 * deadline is reached. A completed reply is kept under a spin lock for lastReply. The listener
 * keeps snapshots of DEVICE_IP and DEVICE_NAME for other threads and mirrors DEVICE_IP into
 * SLAVE_CONNECTED_IP. stopRequested is handed to every socket so that a stop ends blocking calls.
 */
#include "TcpIp.h"

#include "link/FileLogger.h"
#include "link/StateIdentifiers.h"
#include "platform/TcpSocket.h"

namespace KAW
{
namespace
{
using Platform::Deadline;
using Platform::TcpSocket;

constexpr int missingPathLogCode = 202;
constexpr int httpGetLogLine = 135;
constexpr int httpGetStatusLogLine = 199;
constexpr const char* missingPathMessage = "No webpage specified";

bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}
} // namespace

TcpIp::TcpIp (const juce::String&, juce::ValueTree& stateTree)
    : state (stateTree)
{
    // HTTP_PORT is read only here; the listener does not follow later changes to it.
    httpPort = static_cast<int> (state.getProperty (StateIdentifiers::HTTP_PORT, defaultHttpPort));
    deviceIp.referTo (state.getPropertyAsValue (StateIdentifiers::DEVICE_IP, nullptr));
    refreshSnapshots();
    // setIp's posted calls hold a weak reference to `self`; clearing masterReference in the
    // destructor makes them find nothing.
    self = this;
    state.addListener (this);
}

TcpIp::~TcpIp()
{
    // Raised first, so sockets of exchanges still running on other threads see the stop.
    stopRequested = true;
    state.removeListener (this);
    masterReference.clear();
}

std::string TcpIp::requestText (const juce::String& path, const juce::String& address)
{
    // "Connection: close" makes the unit end its reply by closing, which is what normally ends the
    // read loop.
    return ("GET " + path + " HTTP/1.1\r\n"
            + "Host: " + address + "\r\n"
            + "Connection: close\r\n\r\n")
        .toStdString();
}

juce::String TcpIp::lastReply() const
{
    const juce::SpinLock::ScopedLockType scope (replyLock);
    return lastReplyText;
}

juce::String TcpIp::currentDeviceIp() const
{
    const juce::SpinLock::ScopedLockType scope (snapshotLock);
    return deviceIpSnapshot;
}

void TcpIp::logMissingPath (int line)
{
    juce::String folder;
    {
        const juce::SpinLock::ScopedLockType scope (snapshotLock);
        folder = deviceNameSnapshot;
    }

    logToFile (missingPathLogCode, missingPathMessage, __FILE__, line, folder.toStdString());
}

TcpIp::Outcome TcpIp::exchange (const juce::String& path, const juce::String& address, juce::String& reply)
{
    // The whole exchange is bounded, so a unit that trickles or never stops talking cannot hold
    // the caller's thread or grow its memory.
    const auto wholeExchange = Deadline::afterMs (exchangeDeadlineMs);
    TcpSocket socket (&stopRequested);

    // The connect waits for the earlier of its own timeout and the whole-exchange deadline.
    if (socket.connect (address, httpPort, Deadline::afterMs (connectTimeoutMs).earlierOf (wholeExchange))
        != TcpSocket::Status::ok)
        return Outcome::noConnection;

    const auto request = requestText (path, address);

    if (socket.sendAll (request.data(), request.size(), wholeExchange) != TcpSocket::Status::ok)
        return Outcome::notSent;

    std::string received;
    received.reserve (firstBlockBytes);
    char chunk[readChunkBytes];

    // Read until the unit closes, falls silent, or the cap or the deadline is reached.
    while (received.size() < static_cast<std::size_t> (replyCapBytes))
    {
        // Each read is limited to the room left, so `received` never grows past replyCapBytes.
        const auto room = juce::jmin (sizeof (chunk), static_cast<std::size_t> (replyCapBytes) - received.size());
        const auto result = socket.receive (chunk, room, Deadline::afterMs (readIdleTimeoutMs).earlierOf (wholeExchange));

        // A stop discards the partial reply as notSent, and lastReply keeps its previous text.
        if (result.status == TcpSocket::Status::aborted)
            return Outcome::notSent;

        // A close, a silence or an error ends reading; whatever has arrived counts as the complete
        // reply.
        if (result.status != TcpSocket::Status::ok)
            break;

        received.append (chunk, static_cast<std::size_t> (result.bytes));
    }

    socket.close();

    // Bytes go in as they came; JUCE strings stop at a zero byte and tolerate broken sequences.
    reply = juce::String (juce::CharPointer_UTF8 (received.data()),
                          juce::CharPointer_UTF8 (received.data() + received.size()));

    {
        const juce::SpinLock::ScopedLockType scope (replyLock);
        // Only completed exchanges replace lastReply.
        lastReplyText = reply;
    }

    return Outcome::completed;
}

juce::String TcpIp::httpGet (juce::String path, juce::String& address)
{
    if (path.isEmpty())
    {
        logMissingPath (httpGetLogLine);
        return errorText;
    }

    if (address.isEmpty())
        return errorText;

    juce::String reply;
    return exchange (path, address, reply) == Outcome::completed ? reply : juce::String (errorText);
}

int TcpIp::httpGetStatus (juce::String path, juce::String& address)
{
    if (path.isEmpty())
    {
        logMissingPath (httpGetStatusLogLine);
        return resultNoRequest;
    }

    if (address.isEmpty())
        return resultNoRequest;

    juce::String reply;

    switch (exchange (path, address, reply))
    {
        case Outcome::completed:    return resultOk;
        case Outcome::noConnection: return resultNoConnection;
        case Outcome::notSent:      return resultNotSent;
    }

    return resultNotSent;
}

int TcpIp::probeConnection (juce::String address, const std::atomic<bool>* giveUp)
{
    // An empty address probes the snapshot of DEVICE_IP.
    if (address.isEmpty())
        address = currentDeviceIp();

    // The probe ends early on either the client's stop or the caller's giveUp flag.
    TcpSocket socket (&stopRequested, giveUp);

    switch (socket.connect (address, httpPort, Deadline::afterMs (probeTimeoutMs)))
    {
        case TcpSocket::Status::ok:       return resultOk;
        case TcpSocket::Status::noSocket: return probeNoSocket;
        default:                          return probeNotReached;
    }
}

void TcpIp::setIp (juce::String address)
{
    if (! onMessageThread())
    {
        // Off the message thread the write is posted; it is dropped if the client is destroyed
        // before it runs.
        juce::MessageManager::callAsync ([weak = self, address]
                                         {
                                             if (auto* client = weak.get())
                                                 client->setIp (address);
                                         });
        return;
    }

    state.setProperty (StateIdentifiers::SLAVE_CONNECTED_IP, address, nullptr);
}

void TcpIp::refreshSnapshots()
{
    const auto ip = state.getProperty (StateIdentifiers::DEVICE_IP).toString();
    const auto name = state.getProperty (StateIdentifiers::DEVICE_NAME).toString();

    const juce::SpinLock::ScopedLockType scope (snapshotLock);
    deviceIpSnapshot = ip;
    deviceNameSnapshot = name;
}

void TcpIp::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property)
{
    using namespace StateIdentifiers;

    if (property == TCP_QUIT)
    {
        // TCP_QUIT is answered by setting TCP_EXIT.
        state.setProperty (TCP_EXIT, true, nullptr);
        return;
    }

    if (property == DEVICE_NAME)
    {
        refreshSnapshots();
        return;
    }

    // DEVICE_IP changes anywhere in the tree (the root's or a unit-list child's): follow the root.
    if (property == DEVICE_IP)
    {
        refreshSnapshots();
        // The listener runs on the message thread, so this setIp writes SLAVE_CONNECTED_IP
        // directly.
        setIp (state.getProperty (DEVICE_IP).toString());
    }
}

void TcpIp::valueTreeRedirected (juce::ValueTree&)
{
    // After a redirect, the Value and the snapshots are pointed at the new tree's DEVICE_IP.
    deviceIp.referTo (state.getPropertyAsValue (StateIdentifiers::DEVICE_IP, nullptr));
    refreshSnapshots();
}
} // namespace KAW
