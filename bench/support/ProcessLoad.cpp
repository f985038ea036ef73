/*
 * Samples each thread of a process from /proc/<pid>/task and turns two samples into rates.
 * snapshotOf reads every task folder's comm, schedstat and status and stamps the sample with a
 * steady-clock time. loadBetween matches thread ids across two samples, divides the differences by
 * the time between them, and sums the results into a total and a per-name group. printLoad then
 * prints the groups, busiest first.
 */
#include "support/ProcessLoad.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <vector>

namespace benchsupport
{
namespace
{
// Returns an empty string when the file cannot be read, since a failed getline leaves line empty.
std::string firstLineOf (const std::string& path)
{
    std::ifstream in (path);
    std::string line;
    std::getline (in, line);
    return line;
}

// Nanoseconds on a CPU, from the scheduler's statistics.
double cpuSecondsOf (const std::string& taskFolder)
{
    // schedstat's first field is the task's time on a CPU in nanoseconds; a missing file leaves 0.
    std::istringstream fields (firstLineOf (taskFolder + "/schedstat"));
    double nanoseconds = 0.0;
    fields >> nanoseconds;
    return nanoseconds * 1.0e-9;
}

long long switchesOf (const std::string& taskFolder)
{
    std::ifstream status (taskFolder + "/status");
    long long total = 0;

    // rfind with position 0 tests for a prefix. "voluntary_ctxt_switches:\t120" and
    // "nonvoluntary_ctxt_switches:\t5" add up to 125.
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("voluntary_ctxt_switches:", 0) == 0 || line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
            total += std::stoll (line.substr (line.find (':') + 1));

    return total;
}
} // namespace

ProcessSnapshot snapshotOf (pid_t pid)
{
    ProcessSnapshot snapshot;
    snapshot.time = std::chrono::steady_clock::now();
    const auto tasks = "/proc/" + std::to_string (pid) + "/task";

    if (auto* folder = ::opendir (tasks.c_str()))
    {
        while (auto* entry = ::readdir (folder))
        {
            // Skips "." and ".."; the other entries are thread ids.
            if (entry->d_name[0] == '.')
                continue;

            const auto task = tasks + "/" + entry->d_name;
            ThreadTimes times;
            times.name = firstLineOf (task + "/comm");
            times.cpuSeconds = cpuSecondsOf (task);
            times.switches = switchesOf (task);
            snapshot.threads[std::stoi (entry->d_name)] = times;
        }

        ::closedir (folder);
    }

    return snapshot;
}

ProcessLoad loadBetween (const ProcessSnapshot& before, const ProcessSnapshot& after, const std::string& excludedPrefix,
                         const std::set<int>& excludedThreads)
{
    ProcessLoad load;
    const auto seconds = std::chrono::duration<double> (after.time - before.time).count();

    // A zero or reversed interval returns an all-zero load instead of dividing by it.
    if (seconds <= 0.0)
        return load;

    for (const auto& [tid, now] : after.threads)
    {
        const auto earlier = before.threads.find (tid);

        // Threads born after `before` have no earlier entry and are skipped, and threads gone by
        // `after` are never visited.
        if (earlier == before.threads.end() || (! excludedPrefix.empty() && now.name.rfind (excludedPrefix, 0) == 0)
            || excludedThreads.count (tid) > 0)
            continue;

        // For example, 0.05 s of CPU over 2 s gives 2.5 %, and 200 switches over 2 s give 100
        // wake-ups/s.
        const auto cpu = 100.0 * (now.cpuSeconds - earlier->second.cpuSeconds) / seconds;
        const auto wakeups = (double) (now.switches - earlier->second.switches) / seconds;

        // Each thread counts once in the total and once in its name's group, which byName creates
        // on first use.
        for (auto* group : { &load.total, &load.byName[now.name] })
        {
            group->cpuPercent += cpu;
            group->wakeupsPerSecond += wakeups;
            ++group->threads;
        }
    }

    return load;
}

void printLoad (const char* what, const ProcessLoad& load)
{
    std::printf ("%-46s CPU %5.2f %% of a core  %7.0f wake-ups/s  %4d threads\n", what, load.total.cpuPercent,
                 load.total.wakeupsPerSecond, load.total.threads);

    // The map is copied into a vector so it can be ordered by CPU rather than by name.
    std::vector<std::pair<std::string, ThreadGroupLoad>> groups (load.byName.begin(), load.byName.end());
    std::sort (groups.begin(), groups.end(), [] (auto& a, auto& b) { return a.second.cpuPercent > b.second.cpuPercent; });

    // Groups under 0.01 % and under 1 wake-up/s are left out.
    for (const auto& [name, group] : groups)
        if (group.cpuPercent >= 0.01 || group.wakeupsPerSecond >= 1.0)
            std::printf ("    %-42s CPU %5.2f %%  %7.0f wake-ups/s  %4d threads\n", name.c_str(), group.cpuPercent,
                         group.wakeupsPerSecond, group.threads);
}
} // namespace benchsupport
