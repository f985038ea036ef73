#pragma once

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>

// What a process's threads cost while it idles, read from /proc: CPU time, wake-ups (context
// switches) and the number of threads. Plain C++, for tools with and without JUCE.
namespace benchsupport
{
struct ThreadTimes
{
    std::string name;
    double cpuSeconds = 0.0;
    long long switches = 0;
};

// The threads of a process at one moment, by thread id.
struct ProcessSnapshot
{
    std::map<int, ThreadTimes> threads;
    std::chrono::steady_clock::time_point time;
};

ProcessSnapshot snapshotOf (pid_t pid);

struct ThreadGroupLoad
{
    double cpuPercent = 0.0;   // of one core
    double wakeupsPerSecond = 0.0;
    int threads = 0;
};

struct ProcessLoad
{
    ThreadGroupLoad total;
    std::map<std::string, ThreadGroupLoad> byName; // threads grouped by their name
};

// The load between two snapshots of threads alive in both; threads whose name starts with
// `excludedPrefix` are left out (say, a simulator running in the measured process), and so are
// the threads given by id (say, a host's own audio thread).
ProcessLoad loadBetween (const ProcessSnapshot& before, const ProcessSnapshot& after, const std::string& excludedPrefix = {},
                         const std::set<int>& excludedThreads = {});

// One line for the total, then one indented line per thread name, busiest first.
void printLoad (const char* what, const ProcessLoad& load);
} // namespace benchsupport
