#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace benchsupport
{
// The simulated unit as a program of its own in a network namespace of its own, joined to this
// one by a veth pair: the measured process then sees one adapter, as on a real machine, and
// none of the simulator's threads. Its output lines are stamped as they arrive.
// Threads: one reader thread collects the lines; every public method may be called from any
// thread. `lock` guards `lines`.
class UnitProcess
{
public:
    using Clock = std::chrono::steady_clock;

    struct Line
    {
        Clock::time_point time;
        std::string text;
    };

    // unitsimPath: the drovamat-unitsim program; localCidr: this side of the pair (say
    // 10.77.0.1/24); unitAddress: the unit's address on the same subnet; extra: more arguments.
    UnitProcess (const std::string& unitsimPath, const std::string& localCidr, const std::string& unitAddress,
                 const std::vector<std::string>& extra);
    ~UnitProcess();

    UnitProcess (const UnitProcess&) = delete;
    UnitProcess& operator= (const UnitProcess&) = delete;

    bool isRunning() const { return pid > 0; }

    // A command line on the simulator's standard input ("meters ADDR A B", ...).
    void send (const std::string& command);

    // The first line, from `since` on, that holds the text; waits up to the timeout.
    bool waitForLine (const std::string& text, Clock::time_point since, std::chrono::milliseconds timeout, Line& found);

private:
    void readLines();

    pid_t pid = -1;
    int input = -1, output = -1;
    std::thread reader;
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<Line> lines;
};
} // namespace benchsupport
