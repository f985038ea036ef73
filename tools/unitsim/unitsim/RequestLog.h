#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace unitsim
{
struct LogEntry
{
    enum class Kind
    {
        httpRequest,    // peer, raw, path
        tcpConnect,     // connection closed without a request (reachability probe)
        knobChange,     // knob, value
        badKnobPair,    // raw: the rejected part of a "/knob?" path
        discoveryProbe, // peer, raw, path: the probe's destination address
        discoveryReply, // unit answered peer; raw: the reply text
        strayDatagram,  // something else arrived on the discovery port
        problem         // the simulator itself failed at something; raw says what
    };

    Kind kind = Kind::problem;
    std::chrono::system_clock::time_point time;
    std::string unit; // the unit's address; empty for the discovery socket
    std::string peer; // "a.b.c.d:port"
    std::string raw;
    std::string path;
    int knob = -1;
    int value = 0;
};

// One line, as the command-line tool prints it.
std::string describe (const LogEntry& entry);

// Everything the simulated units saw. Written by the simulator's threads, read by tests.
// All members are guarded by one mutex; the observer is called without it held.
class RequestLog
{
public:
    using Predicate = std::function<bool (const LogEntry&)>;
    using Observer = std::function<void (const LogEntry&)>;

    void add (LogEntry entry);
    std::vector<LogEntry> entries() const;
    std::size_t count (const Predicate& matches) const;
    void clear();

    // The first entry that matches, waiting up to the timeout for one to arrive. Predicates run
    // with the log locked: they should only look at the entry.
    std::optional<LogEntry> waitFor (const Predicate& matches, std::chrono::milliseconds timeout) const;

    void setObserver (Observer observer);

    static Predicate requestFor (const std::string& unit, const std::string& pathPrefix);
    static Predicate ofKind (LogEntry::Kind kind, const std::string& unit = {});

private:
    static constexpr std::size_t entryLimit = 100000;

    mutable std::mutex lock;
    mutable std::condition_variable added;
    std::deque<LogEntry> log;
    std::shared_ptr<Observer> observer;
};
} // namespace unitsim
