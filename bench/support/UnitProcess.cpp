/*
 * Runs a unit simulator in a network namespace of its own, linked to this one by a veth pair, and
 * talks to it through its standard input and output. The constructor creates the pair and
 * addresses this end. It then spawns unshare, whose shell waits for dvku1, addresses it and execs
 * the simulator. Once the child's namespace differs from ours, the constructor moves dvku1 into
 * it. A reader thread stores each output line with its arrival time, send writes command lines,
 * and waitForLine waits for a match. The destructor closes input, stops the child, joins the
 * reader and removes the link.
 */
#include "support/UnitProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

// Passed to posix_spawnp so the child inherits this process's environment.
extern char** environ;

namespace benchsupport
{
namespace
{
constexpr const char* linkName = "dvku0";
constexpr const char* unitLinkName = "dvku1";
constexpr auto namespaceWait = std::chrono::seconds (5);

// Runs in the child after it has entered its own namespace: waits for its end of the pair, puts
// the unit's address on it and becomes the simulator.
constexpr const char* childScript =
    "ip link set lo up; "
    "while ! ip link show dvku1 >/dev/null 2>&1; do sleep 0.01; done; "
    "ip addr add \"$1\" brd + dev dvku1 && ip link set dvku1 up && shift && exec \"$@\"";

// The ns/net link's target names a namespace, so two processes in the same one give the same text;
// an unreadable link gives an empty string.
std::string namespaceOf (pid_t process)
{
    char target[128] = {};
    const auto path = "/proc/" + std::to_string (process) + "/ns/net";
    const auto length = ::readlink (path.c_str(), target, sizeof (target) - 1);
    return length > 0 ? std::string (target, (size_t) length) : std::string();
}
} // namespace

UnitProcess::UnitProcess (const std::string& unitsimPath, const std::string& localCidr, const std::string& unitAddress,
                          const std::vector<std::string>& extra)
{
    // "brd +" derives the broadcast address from the prefix length.
    const auto setUp = "ip link add " + std::string (linkName) + " type veth peer name " + unitLinkName + " && ip addr add "
                       + localCidr + " brd + dev " + linkName + " && ip link set " + linkName + " up";
    if (std::system (setUp.c_str()) != 0)
        return;

    // The prefix keeps its slash ("/24"), so the unit's end gets the same prefix length as this
    // end.
    const auto prefix = localCidr.substr (localCidr.find ('/'));
    // The shell sees "unit" as $0 and the unit's CIDR as $1; the script shifts $1 away and execs
    // the remaining simulator path and arguments.
    std::vector<std::string> args { "unshare", "-n", "--", "/bin/sh", "-c", childScript, "unit", unitAddress + prefix,
                                    unitsimPath, "--unit", unitAddress };
    args.insert (args.end(), extra.begin(), extra.end());

    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back (arg.data());
    argv.push_back (nullptr);

    int toChild[2] = { -1, -1 }, fromChild[2] = { -1, -1 };
    if (::pipe (toChild) != 0 || ::pipe (fromChild) != 0)
        return;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The child reads commands on stdin and writes to stdout, and closes the parent's pipe ends.
    // Closing input then gives the child end-of-file.
    posix_spawn_file_actions_adddup2 (&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, fromChild[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose (&actions, toChild[1]);
    posix_spawn_file_actions_addclose (&actions, fromChild[0]);

    const auto spawned = ::posix_spawnp (&pid, "unshare", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    ::close (toChild[0]);
    ::close (fromChild[1]);
    input = toChild[1];
    output = fromChild[0];

    // pid is set to -1 so the destructor neither kills nor waits; the pipe ends are still closed
    // there.
    if (spawned != 0)
    {
        pid = -1;
        return;
    }

    // Started before the namespace wait, so output from the child's first moment is kept.
    reader = std::thread ([this] { readLines(); });

    // Hand over the unit's end once the child has its own namespace.
    const auto own = namespaceOf (::getpid());
    const auto deadline = Clock::now() + namespaceWait;
    // Polls every 2 ms, for at most 5 s, until the child has left our namespace. The handover is
    // tried even if the deadline passes.
    while (namespaceOf (pid) == own && Clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));

    const auto handOver = "ip link set " + std::string (unitLinkName) + " netns " + std::to_string (pid);
    if (std::system (handOver.c_str()) != 0)
        std::fprintf (stderr, "cannot move %s into the unit's namespace\n", unitLinkName);
}

UnitProcess::~UnitProcess()
{
    // Closing the command pipe first lets the child see end-of-file before SIGTERM.
    if (input >= 0)
        ::close (input);

    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
    }

    // Joined after the child is reaped, so the pending read can end; output is closed only after
    // the join, so the reader never reads a closed descriptor.
    if (reader.joinable())
        reader.join();

    if (output >= 0)
        ::close (output);

    // The pair goes with the unit's namespace; this removes our end if it is still there.
    std::system (("ip link del " + std::string (linkName) + " 2>/dev/null").c_str());
}

void UnitProcess::send (const std::string& command)
{
    const auto line = command + "\n";
    // Does nothing when the pipe was never set up; the write's result is not checked.
    if (input >= 0)
        (void) ::write (input, line.data(), line.size());
}

bool UnitProcess::waitForLine (const std::string& text, Clock::time_point since, std::chrono::milliseconds timeout, Line& found)
{
    std::unique_lock<std::mutex> guard (lock);
    // The predicate rescans every stored line on each wake and copies the first match at or after
    // `since`. It returns false on timeout. Lines are never removed, so an earlier `since` can
    // find the same line again.
    return arrived.wait_for (guard, timeout, [&]
    {
        for (const auto& line : lines)
            if (line.time >= since && line.text.find (text) != std::string::npos)
            {
                found = line;
                return true;
            }
        return false;
    });
}

void UnitProcess::readLines()
{
    std::string pending;
    char buffer[4096];

    for (;;)
    {
        const auto got = ::read (output, buffer, sizeof (buffer));
        // Stops at end-of-file or error; a last line without a newline is never stored.
        if (got <= 0)
            return;

        // All lines from one read share this time stamp.
        const auto now = Clock::now();
        pending.append (buffer, (size_t) got);

        for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                lines.push_back ({ now, pending.substr (0, end) });
            }
            pending.erase (0, end + 1);
            // Notifies outside the lock, after each complete line.
            arrived.notify_all();
        }
    }
}
} // namespace benchsupport
