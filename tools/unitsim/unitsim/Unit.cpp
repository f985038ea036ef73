/*
 * Simulates one unit at one IPv4 address. An HTTP server answers pages and applies /knob paths,
 * and a sender thread streams knob and meter frames as UDP datagrams and sends announcements. The
 * discovery responder asks the unit whether and how to answer probes. One mutex, lock, guards knob
 * values, faults, targets and streaming state; sendGate is held around each stream datagram so
 * setStreaming can wait one out. Faults can be changed while running, and every event goes to the
 * shared RequestLog stamped with the time and this unit's address.
 */
#include "unitsim/Unit.h"

#include "unitsim/HttpPages.h"
#include "unitsim/KnobPath.h"
#include "unitsim/NetUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/socket.h>

namespace unitsim
{
namespace
{
    constexpr int idleWaitMs = 50;
    constexpr std::size_t oversizedDiscoveryLength = 600;
    constexpr std::size_t maxLagPeriods = 16;
    constexpr const char* knobPathBase = "/knob";

    LogEntry entryOf (LogEntry::Kind kind)
    {
        LogEntry entry;
        entry.kind = kind;
        return entry;
    }

    bool validKnob (int knobNumber) { return knobNumber >= 0 && knobNumber < protocol::knobCount; }

    std::uint32_t requireAddress (const std::string& text)
    {
        const auto parsed = net::parseIPv4 (text);
        if (! parsed)
            throw std::runtime_error ("unitsim: not an IPv4 address: \"" + text + "\"");
        return *parsed;
    }
} // namespace

// requireAddress throws during member initialisation, before any socket is opened, when the
// address is not IPv4 text.
Unit::Unit (const UnitConfig& c, RequestLog& l)
    : config (c),
      ownAddress (requireAddress (c.address)),
      log (l),
      knobValues (c.knobs),
      currentFaults (c.faults),
      streaming (c.streaming),
      streamTargetOverride (c.streamTarget),
      announceTarget (c.announceTarget)
{
    std::string error;
    // The unit's own socket takes an ephemeral port with broadcast allowed. It carries
    // announcements, sendDatagram, and streams that have no wrong sender.
    udp = Socket::openUdp (ownAddress, 0, true, error);
    if (! udp.isValid())
        throw std::runtime_error ("unitsim: " + error);

    // The server calls back into this unit through the Handler interface, so it is created only
    // after the state that answer reads has been set.
    http = std::make_unique<HttpServer> (ownAddress, config.httpPort, static_cast<HttpServer::Handler&> (*this));
    // A refusing unit keeps its server object but does not listen from the start.
    if (currentFaults.http == HttpDelivery::refuse)
        http->setListening (false);

    // The sender thread starts last, once every member it reads is in place.
    senderThread = std::thread ([this]
    {
        net::nameThisThread ("sender");
        runSender();
    });
}

Unit::~Unit() { stop(); }

void Unit::stop()
{
    {
        std::lock_guard<std::mutex> guard (lock);
        // stopping is set under the lock before notifying, so the sender cannot miss the wake
        // between checking and waiting. The thread is joined before the HTTP server stops.
        stopping = true;
    }
    wake.notify_all();
    if (senderThread.joinable())
        senderThread.join();
    if (http != nullptr)
        http->stop();
}

int Unit::knob (int knobNumber) const
{
    std::lock_guard<std::mutex> guard (lock);
    // Out-of-range knob numbers read as 0, and writes to them are ignored.
    return validKnob (knobNumber) ? knobValues[static_cast<std::size_t> (knobNumber)] : 0;
}

KnobValues Unit::knobs() const
{
    std::lock_guard<std::mutex> guard (lock);
    return knobValues;
}

void Unit::setKnob (int knobNumber, int value)
{
    std::lock_guard<std::mutex> guard (lock);
    if (validKnob (knobNumber))
        knobValues[static_cast<std::size_t> (knobNumber)] = value;
}

bool Unit::isOverridden (int knobNumber) const
{
    std::lock_guard<std::mutex> guard (lock);
    return validKnob (knobNumber) && overrides[static_cast<std::size_t> (knobNumber)];
}

void Unit::setOverride (int knobNumber, bool overridden)
{
    std::lock_guard<std::mutex> guard (lock);
    if (validKnob (knobNumber))
        overrides[static_cast<std::size_t> (knobNumber)] = overridden;
}

void Unit::setMeters (int firstChannel, int secondChannel)
{
    std::lock_guard<std::mutex> guard (lock);
    fixedMeters = std::make_pair (firstChannel, secondChannel);
}

void Unit::setMetersMoving()
{
    std::lock_guard<std::mutex> guard (lock);
    fixedMeters.reset();
}

void Unit::setStreaming (bool on)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        // A lagging unit that starts streaming again lags behind what it holds now, not before the pause.
        if (on && ! streaming)
            pastFrames.clear();
        streaming = on;
    }
    wake.notify_all();

    // Wait out a datagram in flight, so that none leaves after the stream was switched off.
    std::lock_guard<std::mutex> gate (sendGate);
}

bool Unit::isStreaming() const
{
    std::lock_guard<std::mutex> guard (lock);
    return streaming;
}

void Unit::setStreamTarget (const std::string& target)
{
    std::lock_guard<std::mutex> guard (lock);
    streamTargetOverride = target;
}

std::string Unit::streamTarget() const
{
    std::lock_guard<std::mutex> guard (lock);
    // An explicit target wins; otherwise the stream goes to the peer of the latest complete HTTP
    // request.
    return streamTargetOverride.empty() ? latestPeer : streamTargetOverride;
}

void Unit::setAnnounceTarget (const std::string& target)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        announceTarget = target;
    }
    wake.notify_all();
}

Faults Unit::faults() const
{
    std::lock_guard<std::mutex> guard (lock);
    return currentFaults;
}

bool Unit::setFaults (const Faults& newFaults)
{
    {
        std::lock_guard<std::mutex> guard (lock);
        currentFaults = newFaults;
    }
    // The listener follows the new HTTP fault: setListening(false) for refuse, true for any other
    // delivery. It is switched after the lock is released.
    return http->setListening (newFaults.http != HttpDelivery::refuse);
}

std::string Unit::currentStreamText() const
{
    std::lock_guard<std::mutex> guard (lock);
    return composeStreamText (frameLocked(), currentFaults.stream);
}

StreamFrame Unit::frameLocked() const
{
    StreamFrame frame;
    frame.values = knobValues;
    frame.overrides = overrides;
    frame.flagsAsBooleans = config.flagsAsBooleans;
    // Fixed meters replace the moving pattern. meterTick advances only in sendStreamDatagram, so
    // calls between ticks see the same meters.
    const auto meters = fixedMeters ? *fixedMeters : meterPattern (meterTick);
    frame.firstMeter = meters.first;
    frame.secondMeter = meters.second;
    return frame;
}

// One stream tick: remembers the knobs as they stand and returns the frame the lag asks for.
StreamFrame Unit::laggingFrameLocked()
{
    // At most maxLagPeriods + 1 = 17 snapshots are kept, the newest last.
    pastFrames.emplace_back (knobValues, overrides);
    while (pastFrames.size() > maxLagPeriods + 1)
        pastFrames.pop_front();

    auto frame = frameLocked();
    // A negative lag counts as 0, and the lag is capped at the snapshots available. For example,
    // lag 3 with 10 snapshots picks index 6: knobs from three ticks ago, while the meters stay
    // current.
    const auto lag = std::min (static_cast<std::size_t> (std::max (currentFaults.streamLagPeriods, 0)), pastFrames.size() - 1);
    const auto& past = pastFrames[pastFrames.size() - 1 - lag];
    frame.values = past.first;
    frame.overrides = past.second;
    return frame;
}

// ---- HTTP --------------------------------------------------------------------------------------

HttpServer::Answer Unit::answer (const HttpServer::Request& request)
{
    Faults active;
    auto knobFault = KnobRequestFault::none;
    {
        std::lock_guard<std::mutex> guard (lock);
        // The faults are copied and the knob fault consumed under one lock, so the answer works on
        // one consistent snapshot even if setFaults runs meanwhile.
        active = currentFaults;
        knobFault = takeKnobFaultLocked (request);
        if (request.kind == HttpServer::Request::Kind::complete)
        {
            // Each complete request records its peer as the default stream target.
            latestPeer = request.peerAddress;
            // Asking /info (query ignored) arms the stream of a unit that streams only once asked.
            // portQuestions counts the askings so older connected sockets can be told apart.
            // streamAtOnce makes the sender send without waiting for the interval.
            if (config.streamsOnceAskedForPort && request.path.substr (0, request.path.find ('?')) == "/info")
            {
                portAsked = true;
                ++portQuestions;
                streamAtOnce = true;
                wake.notify_all();
            }
        }
    }

    HttpServer::Answer result;
    result.delivery = active.http;
    result.trickleIntervalMs = active.trickleIntervalMs;
    result.endlessCapBytes = active.endlessCapBytes;

    // A connection closed without a request is logged as a connect and answered with no bytes.
    if (request.kind == HttpServer::Request::Kind::empty)
    {
        auto entry = entryOf (LogEntry::Kind::tcpConnect);
        entry.peer = request.peer;
        addLog (std::move (entry));
        return result;
    }

    auto entry = entryOf (LogEntry::Kind::httpRequest);
    entry.peer = request.peer;
    entry.raw = request.raw;
    entry.path = request.path;
    addLog (std::move (entry));

    // A hung or resetting unit acts on nothing it was asked.
    if (active.http == HttpDelivery::silence || active.http == HttpDelivery::reset)
        return result;

    // drop and reset change the delivery of this answer only, and status replaces the page. In all
    // three cases pageFor is not called, so no knob changes. slow applies the knobs and then
    // delays the normal page.
    switch (knobFault)
    {
        case KnobRequestFault::drop: result.delivery = HttpDelivery::silence; break;
        case KnobRequestFault::reset: result.delivery = HttpDelivery::reset; break;
        case KnobRequestFault::status: result.bytes = pages::status (active.knobFaultStatus, request.path); break;
        case KnobRequestFault::slow:
            result.bytes = pageFor (request, active);
            result.delayMs = active.knobSlowAnswerMs;
            break;
        case KnobRequestFault::none: result.bytes = pageFor (request, active); break;
    }
    return result;
}

KnobRequestFault Unit::takeKnobFaultLocked (const HttpServer::Request& request)
{
    const bool isKnobRequest = request.kind == HttpServer::Request::Kind::complete
                               && request.path.substr (0, request.path.find ('?')) == knobPathBase;
    auto& left = currentFaults.knobFaultsLeft;

    // Other requests never use up a fault, and knobFaultsLeft 0 means it is spent. A negative
    // count is never decremented, so the fault hits every knob request; left 2 hits the next two.
    if (! isKnobRequest || currentFaults.knobRequests == KnobRequestFault::none || left == 0)
        return KnobRequestFault::none;

    if (left > 0)
        --left;
    return currentFaults.knobRequests;
}

std::string Unit::pageFor (const HttpServer::Request& request, const Faults& active)
{
    // Anything but a complete GET with a non-empty path gets 400.
    if (request.kind != HttpServer::Request::Kind::complete || request.method != "GET" || request.path.empty())
        return pages::status (400, request.path);

    const auto base = request.path.substr (0, request.path.find ('?'));
    // A configured status for the path without its query wins over every built-in page.
    const auto statusPage = active.statusPages.find (base);
    if (statusPage != active.statusPages.end())
        return pages::status (statusPage->second, request.path);

    if (base == "/dinfo")
    {
        const auto facts = pageFacts();
        if (active.shortDinfo)
            return pages::shortDinfo (facts);
        return active.paddedDinfo ? pages::paddedDinfo (facts) : pages::dinfo (facts);
    }
    if (base == "/info")
        return active.infoBody ? pages::reply (200, "application/json", *active.infoBody) : pages::info (pageFacts());
    // A bare /knob falls through to 404; anything longer, even /knob?, is parsed and applied.
    if (base == knobPathBase && request.path.size() > base.size())
        return applyKnobPath (request.path);
    if (base == "/")
        return pages::home (pageFacts());

    return pages::status (404, request.path);
}

std::string Unit::applyKnobPath (const std::string& path)
{
    const auto request = parseKnobPath (path);
    {
        std::lock_guard<std::mutex> guard (lock);
        // The index is not checked here; this relies on parseKnobPath putting only knobs 0..22
        // into settings.
        for (const auto& setting : request.settings)
            knobValues[static_cast<std::size_t> (setting.knob)] = setting.value;
    }

    // Entries are logged after the lock is released, because addLog may call the observer, and
    // that observer may call back into this unit.
    for (const auto& setting : request.settings)
    {
        auto entry = entryOf (LogEntry::Kind::knobChange);
        entry.path = path;
        entry.knob = setting.knob;
        entry.value = setting.value;
        addLog (std::move (entry));
    }
    for (const auto& rejected : request.rejected)
    {
        auto entry = entryOf (LogEntry::Kind::badKnobPair);
        entry.path = path;
        entry.raw = rejected;
        addLog (std::move (entry));
    }

    // The same page answers whether or not any pair was rejected.
    return pages::knobsAccepted();
}

pages::PageFacts Unit::pageFacts() const
{
    std::lock_guard<std::mutex> guard (lock);
    return { config.address, config.serial, config.httpPort, config.streamPort, knobValues };
}

void Unit::reportProblem (const std::string& what)
{
    auto entry = entryOf (LogEntry::Kind::problem);
    entry.raw = what;
    addLog (std::move (entry));
}

// ---- stream and announcements ------------------------------------------------------------------

void Unit::runSender()
{
    using std::chrono::milliseconds;
    // Intervals below 1 ms are raised to 1 ms, so a zero setting cannot make the loop spin.
    const auto streamInterval = milliseconds (std::max (config.streamIntervalMs, 1));
    const auto announceInterval = milliseconds (std::max (config.announceIntervalMs, 1));
    auto nextStream = net::Clock::now();
    auto nextAnnounce = net::Clock::now();

    std::unique_lock<std::mutex> guard (lock);
    while (! stopping)
    {
        auto now = net::Clock::now();
        const bool streamDue = streaming && (now >= nextStream || streamAtOnce);
        // streamAtOnce is consumed even while not streaming, so an /info asked during a pause
        // causes no send later.
        streamAtOnce = false;
        const bool announceDue = ! announceTarget.empty() && now >= nextAnnounce;

        // The lock is released while sending, so HTTP answers and setters are not held up by
        // network calls. The send functions lock again for the state they read.
        guard.unlock();
        if (streamDue)
        {
            // Holding sendGate for the datagram makes setStreaming(false) return only once that
            // datagram has left.
            std::lock_guard<std::mutex> gate (sendGate);
            sendStreamDatagram();
        }
        if (announceDue)
            sendAnnouncement();
        guard.lock();

        now = net::Clock::now();
        if (streamDue)
            nextStream = std::max (nextStream + streamInterval, now);
        if (announceDue)
            nextAnnounce = std::max (nextAnnounce + announceInterval, now);

        auto until = now + milliseconds (idleWaitMs);
        if (streaming)
            until = std::min (until, nextStream);
        if (! announceTarget.empty())
            until = std::min (until, nextAnnounce);
        // Sleeps until the nearest due time, at most 50 ms, waking early on stop or an /info
        // request. The 50 ms cap also picks up changes made without a notify.
        wake.wait_until (guard, until, [this] { return stopping.load() || streamAtOnce; });
    }
}

void Unit::sendStreamDatagram()
{
    std::string text, target, wrongSender;
    std::uint64_t question = 0;
    {
        std::lock_guard<std::mutex> guard (lock);
        target = streamTargetOverride.empty() ? latestPeer : streamTargetOverride;
        // Nothing goes out without a target, after streaming was switched off since the sender
        // decided, or from a port-asking unit not yet asked /info.
        if (target.empty() || ! streaming || (config.streamsOnceAskedForPort && ! portAsked))
            return;
        text = composeStreamText (laggingFrameLocked(), currentFaults.stream);
        wrongSender = currentFaults.wrongSender;
        question = portQuestions;
        // Moving meters advance one tick per composed frame.
        if (! fixedMeters)
            ++meterTick;
    }

    const auto to = net::parseIPv4 (target);
    auto* socket = senderSocketFor (wrongSender);
    if (! to || socket == nullptr)
    {
        noteSendError (! to ? "stream target is not an IPv4 address: " + target : "no socket for " + wrongSender);
        return;
    }

    // A port-asking unit without a wrong sender streams over a connected socket, where a refusal
    // becomes visible; all other cases use plain sendto.
    if (config.streamsOnceAskedForPort && wrongSender.empty())
    {
        if (sendToAskingHost (text, *to, target, question))
            ++sentDatagrams;
        return;
    }

    const auto where = net::makeSocketAddress (*to, config.streamPort);
    const auto sent = ::sendto (socket->fd(), text.data(), text.size(), 0, reinterpret_cast<const sockaddr*> (&where), sizeof (where));
    if (sent >= 0)
        ++sentDatagrams;
    // An empty message after a success clears the remembered error, so the next failure is
    // reported again.
    noteSendError (sent < 0 ? "stream to " + target + " failed: " + std::strerror (errno) : "");
}

// Through a socket connected to the host, whose refusal of an earlier datagram (no socket on
// the port) fails the next send: the stream then stops until "/info" is asked again, which
// opens a new socket (a refusal of the old stream never stops the new one).
bool Unit::sendToAskingHost (const std::string& text, std::uint32_t to, const std::string& target, std::uint64_t question)
{
    // A new connected socket is opened for each new /info question or target. This drops the old
    // socket together with any refusal pending on it.
    if (! connectedStream.isValid() || connectedStreamQuestion != question || connectedStreamTarget != target)
    {
        std::string error;
        connectedStream = Socket::openUdp (ownAddress, 0, false, error);
        const auto where = net::makeSocketAddress (to, config.streamPort);
        if (connectedStream.isValid() && ::connect (connectedStream.fd(), reinterpret_cast<const sockaddr*> (&where), sizeof (where)) != 0)
            error = std::string ("connect: ") + std::strerror (errno);
        if (! error.empty())
        {
            connectedStream.close();
            noteSendError ("stream socket towards " + target + " unusable: " + error);
            return false;
        }
        connectedStreamQuestion = question;
        connectedStreamTarget = target;
    }

    if (::send (connectedStream.fd(), text.data(), text.size(), 0) >= 0)
    {
        noteSendError ("");
        return true;
    }

    const auto refused = errno == ECONNREFUSED;
    noteSendError ("stream to " + target + " failed: " + std::strerror (errno));

    if (refused)
    {
        std::lock_guard<std::mutex> guard (lock);
        // Only a refusal on the socket of the latest question clears portAsked; if /info was asked
        // again meanwhile, the new stream continues.
        if (portQuestions == question)
            portAsked = false;
    }
    return false;
}

void Unit::noteSendError (const std::string& error)
{
    // Every 100 ms the same failure would flood the log: report changes only.
    {
        std::lock_guard<std::mutex> guard (lock);
        if (error == lastSendError)
            return;
        lastSendError = error;
    }
    // An empty error marks success: it resets lastSendError without logging anything.
    if (! error.empty())
        reportProblem (error);
}

Socket* Unit::senderSocketFor (const std::string& wrongSender)
{
    if (wrongSender.empty())
        return &udp;

    // The wrong-sender socket is reopened only when the address changes. A failing address is
    // remembered as well, so it is not retried on every tick.
    if (wrongSender != wrongSenderBound)
    {
        wrongSenderBound = wrongSender;
        std::string error;
        const auto address = net::parseIPv4 (wrongSender);
        wrongSenderUdp = address ? Socket::openUdp (*address, 0, false, error) : Socket {};
        if (! wrongSenderUdp.isValid())
            noteSendError ("wrong sender " + wrongSender + " unusable: " + (address ? error : "not an IPv4 address"));
    }
    return wrongSenderUdp.isValid() ? &wrongSenderUdp : nullptr;
}

void Unit::sendAnnouncement()
{
    std::string target;
    {
        std::lock_guard<std::mutex> guard (lock);
        target = announceTarget;
    }
    const auto to = net::parseIPv4 (target);
    // The announcement is the unit type name, a space and the serial, sent to announcePort. A
    // target that is not an IPv4 address is skipped without a log entry.
    if (to)
        sendDatagram (std::string (protocol::unitTypeName) + " " + config.serial, *to, protocol::announcePort);
}

// ---- discovery ---------------------------------------------------------------------------------

bool Unit::answersProbeTo (std::uint32_t destination, unsigned arrivalInterface) const
{
    if (destination == ownAddress)
        return true;

    const auto where = net::findInterface (ownAddress);
    if (! where)
        return false;

    if (destination == 0xffffffffu)
        return where->index == arrivalInterface;

    // Under a /32 mask the broadcast address equals the host itself, so only exact probes are
    // answered.
    return where->netmask != 0xffffffffu && destination == (ownAddress | ~where->netmask);
}

std::optional<std::string> Unit::discoveryReply() const
{
    std::lock_guard<std::mutex> guard (lock);
    if (currentFaults.discoverySilent)
        return std::nullopt;
    if (currentFaults.discoveryReplyText)
        return currentFaults.discoveryReplyText;

    // The serial begins 3 characters after the first colon.
    auto text = "SNR: \"" + config.serial + "\" " + protocol::unitTypeName + " " + config.address;
    if (currentFaults.oversizedDiscoveryReply)
        text += " " + std::string (oversizedDiscoveryLength - std::min (text.size() + 1, oversizedDiscoveryLength), '#');
    return text;
}

bool Unit::sendDatagram (const std::string& bytes, std::uint32_t toAddress, int toPort)
{
    const auto where = net::makeSocketAddress (toAddress, toPort);
    const auto sent = ::sendto (udp.fd(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*> (&where), sizeof (where));
    if (sent < 0)
        reportProblem ("datagram to " + net::toText (toAddress) + ":" + std::to_string (toPort) + " failed: " + std::strerror (errno));
    return sent >= 0;
}

void Unit::addLog (LogEntry entry)
{
    // Every entry is stamped here with the time and this unit's address, so callers set only the
    // fields of their kind.
    entry.time = std::chrono::system_clock::now();
    entry.unit = config.address;
    log.add (std::move (entry));
}
} // namespace unitsim
