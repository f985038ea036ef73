#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport
{
// A stand-in for the far end of a TCP connection: listens on a local address, records what
// every connection sent before its first blank line (or before it closed), then behaves as told.
// Threads: an accept thread plus one thread per connection; the recorded requests are guarded
// by `mutex`; the test thread sets the behaviour and reads the records.
class ScriptedTcpPeer
{
public:
    enum class Behaviour
    {
        replyAndClose,     // send the reply text, close
        replyAndLinger,    // send the reply text, keep the connection open and silent
        silent,            // send nothing, keep the connection open
        resetAfterRequest, // read the request, then reset the connection
        trickle,           // one byte of the reply text every trickleIntervalMs, forever
        flood,             // send filler bytes as fast as the client takes them
        holdUntilReleased  // send nothing until release(), then reply and close
    };

    explicit ScriptedTcpPeer (const std::string& ip = "127.0.0.1", int port = 0);
    ~ScriptedTcpPeer();

    bool isListening() const { return listenFd >= 0; }
    int port() const { return boundPort; }

    void setBehaviour (Behaviour newBehaviour, const std::string& reply = {});
    void release();

    std::vector<std::string> requests() const;
    int connectionCount() const;
    bool waitForConnections (int count, int timeoutMs) const;
    bool waitForRequests (std::size_t count, int timeoutMs) const;

    // The most connections that were open at the same moment.
    int maxConcurrentConnections() const;
    int openConnections() const;

    // Bytes written to the client before it went away (flood and trickle).
    std::size_t bytesSent() const { return sentBytes.load(); }

    static constexpr int trickleIntervalMs = 50;

private:
    void acceptLoop();
    void serve (int fd);
    std::string readRequest (int fd);
    bool sendSome (int fd, const char* data, std::size_t size);
    bool clientStillThere (int fd, int waitMs);

    int listenFd = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<bool> released { false };
    std::atomic<std::size_t> sentBytes { 0 };

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    Behaviour behaviour = Behaviour::replyAndClose;
    std::string replyText = "HTTP/1.1 200 OK\r\n\r\nok";
    std::vector<std::string> received;
    int connections = 0;
    int open = 0;
    int maxOpen = 0;

    std::thread acceptThread;
    std::vector<std::thread> workers;
};
} // namespace testsupport
