#pragma once

#include "unitsim/HttpPages.h"
#include "unitsim/HttpServer.h"
#include "unitsim/RequestLog.h"
#include "unitsim/Socket.h"
#include "unitsim/StreamText.h"
#include "unitsim/UnitConfig.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace unitsim
{
// One simulated compressor unit on its own IPv4 address: HTTP pages, knob state, the UDP stream,
// announcements and its side of discovery.
//
// Threads: the HTTP server's threads call answer(); the sender thread sends stream datagrams and
// announcements; the discovery thread calls answersProbeTo(), discoveryReply() and sendDatagram().
// Every public method may be called from any thread. `lock` guards all mutable state below it.
class Unit : private HttpServer::Handler
{
public:
    // Binds the HTTP listener and the UDP socket at once; throws std::runtime_error on failure.
    Unit (const UnitConfig& config, RequestLog& log);
    ~Unit() override;

    Unit (const Unit&) = delete;
    Unit& operator= (const Unit&) = delete;

    const std::string& address() const { return config.address; }
    const std::string& serial() const { return config.serial; }
    int httpPort() const { return config.httpPort; }
    int streamPort() const { return config.streamPort; }

    int knob (int knobNumber) const;
    KnobValues knobs() const;
    void setKnob (int knobNumber, int value);
    bool isOverridden (int knobNumber) const;
    void setOverride (int knobNumber, bool overridden);

    // Fixed meter values (the pattern stops) or back to the moving pattern.
    void setMeters (int firstChannel, int secondChannel);
    void setMetersMoving();

    // Once setStreaming (false) has returned, no stream datagram leaves until it is switched on.
    void setStreaming (bool on);
    bool isStreaming() const;
    // Empty: follow the peer of the latest HTTP request.
    void setStreamTarget (const std::string& address);
    std::string streamTarget() const;
    void setAnnounceTarget (const std::string& address);

    Faults faults() const;
    // Returns false when a change of the listener (refuse on/off) did not take effect in time.
    bool setFaults (const Faults& newFaults);

    // The datagram the next tick would send (meters as they stand now).
    std::string currentStreamText() const;
    std::uint64_t datagramsSent() const { return sentDatagrams; }

    // Discovery side, used by the simulator's discovery socket.
    bool answersProbeTo (std::uint32_t destination, unsigned arrivalInterface) const;
    std::optional<std::string> discoveryReply() const;
    bool sendDatagram (const std::string& bytes, std::uint32_t toAddress, int toPort);

    void stop();

private:
    HttpServer::Answer answer (const HttpServer::Request& request) override;
    void reportProblem (const std::string& what) override;

    std::string pageFor (const HttpServer::Request& request, const Faults& currentFaults);
    KnobRequestFault takeKnobFaultLocked (const HttpServer::Request& request);
    StreamFrame laggingFrameLocked();
    std::string applyKnobPath (const std::string& path);
    pages::PageFacts pageFacts() const;
    StreamFrame frameLocked() const;

    void runSender();
    void sendStreamDatagram();
    void sendAnnouncement();
    void noteSendError (const std::string& error);
    Socket* senderSocketFor (const std::string& wrongSender);
    bool sendToAskingHost (const std::string& text, std::uint32_t to, const std::string& target, std::uint64_t question);

    void addLog (LogEntry entry);

    const UnitConfig config;
    const std::uint32_t ownAddress;
    RequestLog& log;

    mutable std::mutex lock;
    std::condition_variable wake;
    KnobValues knobValues;
    std::array<bool, protocol::knobCount> overrides {};
    Faults currentFaults;
    bool streaming;
    std::string streamTargetOverride;
    std::string latestPeer;
    bool portAsked = false; // a unit that streams once asked for its port has been asked
    std::uint64_t portQuestions = 0; // each one starts the stream afresh
    bool streamAtOnce = false;       // the next stream datagram leaves without waiting its turn
    std::string announceTarget;
    std::optional<std::pair<int, int>> fixedMeters;
    std::uint64_t meterTick = 0;
    // Knob values and flags of the latest stream ticks, newest last (a lagging unit sends older ones).
    std::deque<std::pair<KnobValues, std::array<bool, protocol::knobCount>>> pastFrames;
    std::string lastSendError;

    std::mutex sendGate; // held by the sender thread while it sends one stream datagram
    std::atomic<std::uint64_t> sentDatagrams { 0 };
    std::atomic<bool> stopping { false };

    Socket udp;             // own address; stream, announcements, discovery replies
    Socket wrongSenderUdp;  // sender thread only
    Socket connectedStream; // sender thread only: hears refusals of the stream's datagrams
    std::uint64_t connectedStreamQuestion = 0; // sender thread only: what it was opened for
    std::string connectedStreamTarget;          // sender thread only
    std::string wrongSenderBound; // sender thread only

    std::unique_ptr<HttpServer> http;
    std::thread senderThread;
};
} // namespace unitsim
