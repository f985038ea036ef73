#pragma once

#include "unitsim/Socket.h"
#include "unitsim/UnitConfig.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace unitsim
{
// One unit's HTTP listener: one request per connection, each connection on its own short-lived
// thread. The content of every reply comes from the Handler.
//
// Threads: the server thread accepts and reaps connection threads; connection threads call the
// Handler. setListening() and stop() may be called from any thread; `lock` guards the wanted and
// actual listening state.
class HttpServer
{
public:
    struct Request
    {
        enum class Kind
        {
            complete, // a request head ending in an empty line
            empty,    // the peer closed without sending anything
            partial   // something arrived, but no complete head before the peer closed or time ran out
        };

        Kind kind = Kind::empty;
        std::string peer; // "a.b.c.d:port"
        std::string peerAddress;
        std::string raw;
        std::string method;
        std::string path;
    };

    struct Answer
    {
        std::string bytes;
        HttpDelivery delivery = HttpDelivery::normal;
        int trickleIntervalMs = 50;
        std::size_t endlessCapBytes = 0;
        int delayMs = 0; // before the reply's first byte
    };

    class Handler
    {
    public:
        virtual ~Handler() = default;
        virtual Answer answer (const Request& request) = 0;
        virtual void reportProblem (const std::string& what) = 0;
    };

    // Binds at once; throws std::runtime_error when the address and port cannot be bound.
    HttpServer (std::uint32_t address, int port, Handler& handler);
    ~HttpServer();

    HttpServer (const HttpServer&) = delete;
    HttpServer& operator= (const HttpServer&) = delete;

    // Closes or reopens the listener; waits until the server thread has done it.
    bool setListening (bool shouldListen);
    void stop();

private:
    struct Worker
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void run();
    void applyListeningState();
    void acceptOne();
    void reapWorkers (bool all);
    void serve (Socket connection, std::string peer);
    Request readRequest (int fd, std::string peer);
    void deliver (int fd, const Answer& answer);
    bool sendAll (int fd, const char* data, std::size_t size);
    void waitForPeerClose (int fd);
    bool pause (int milliseconds);

    const std::uint32_t address;
    const int port;
    Handler& handler;

    Socket listener; // server thread only, after construction
    std::list<Worker> workers; // server thread only

    std::mutex lock;
    std::condition_variable changed;
    bool wantListening = true;
    bool listening = true;

    std::atomic<bool> stopping { false };
    std::thread serverThread;
};
} // namespace unitsim
