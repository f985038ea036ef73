// Timed tool: how long the standalone program takes from its start to its first "/info" request
// to a simulated unit, and what the standalone and the VST2 plug-in cost at rest while bound to
// that unit with its meters standing still (nothing to send, nothing to show): CPU, wake-ups and
// threads from /proc. The plug-in is measured never shown, with its editor open in a host that
// idles at 30 Hz, with its editor closed again, and then with the host running audio blocks
// (256 samples at 48 kHz; the host's own audio thread counts in those figures). The unit runs in a namespace of its own, so
// the measured side sees one network adapter, as on a real machine.
// JUCE-free (the plug-in brings its own). Run inside the private namespace with a display:
//   scripts/netns.sh scripts/with-display.sh build/release/bench/idle_bench
#include "support/NetworkGuard.h"
#include "support/PrivateHome.h"
#include "support/ProcessLoad.h"
#include "support/UnitProcess.h"
#include "vst2/HostWindow.h"
#include "vst2/PluginHost.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

extern char** environ;

namespace
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* unitIp = "10.77.0.2";
constexpr int startupRuns = 5;
constexpr auto connectTimeout = 30s;
constexpr auto settleTime = 3s;
constexpr auto measureTime = 10s;
constexpr auto hostIdleInterval = std::chrono::milliseconds (1000 / 30);
constexpr int steadyFirstMeter = -4000;
constexpr int steadySecondMeter = -800;
constexpr int blockSamples = 256;
constexpr float sampleRate = 48000.0f;

// A child program, ended with SIGTERM (then SIGKILL) when it goes.
class ChildProgram
{
public:
    explicit ChildProgram (const char* path)
    {
        char* const argv[] = { const_cast<char*> (path), nullptr };
        if (::posix_spawn (&pid, path, nullptr, nullptr, argv, environ) != 0)
            pid = -1;
    }

    ~ChildProgram()
    {
        if (pid <= 0)
            return;

        ::kill (pid, SIGTERM);
        const auto deadline = Clock::now() + 5s;
        while (::waitpid (pid, nullptr, WNOHANG) == 0)
        {
            if (Clock::now() > deadline)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for (20ms);
        }
    }

    ChildProgram (const ChildProgram&) = delete;
    ChildProgram& operator= (const ChildProgram&) = delete;

    pid_t pid = -1;
};

// A fresh, empty settings folder for each start, so that every start is a first start.
void emptyHome()
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator (std::getenv ("HOME"), ignored))
        std::filesystem::remove_all (entry.path(), ignored);
}

// The time of the unit's first "/info" request from `since` on, running `step` meanwhile.
bool waitForInfoRequest (benchsupport::UnitProcess& unit, Clock::time_point since, Clock::time_point& requestTime,
                         const std::function<void()>& step = {})
{
    const auto deadline = Clock::now() + connectTimeout;
    benchsupport::UnitProcess::Line line;

    while (Clock::now() < deadline)
    {
        if (unit.waitForLine ("GET /info", since, step ? hostIdleInterval : 100ms, line))
        {
            requestTime = line.time;
            return true;
        }

        if (step)
            step();
    }

    return false;
}

// Runs `step` every host idle interval for the given time, or, without a step, only sleeps (so
// that the host's own thread adds no wake-ups).
void spend (std::chrono::milliseconds time, const std::function<void()>& step = {})
{
    const auto end = Clock::now() + time;

    if (! step)
    {
        std::this_thread::sleep_until (end);
        return;
    }

    while (Clock::now() < end)
    {
        step();
        std::this_thread::sleep_for (hostIdleInterval);
    }
}

benchsupport::ProcessLoad measureLoad (pid_t pid, const std::function<void()>& step = {})
{
    const auto before = benchsupport::snapshotOf (pid);
    spend (measureTime, step);
    return benchsupport::loadBetween (before, benchsupport::snapshotOf (pid));
}

void measureStandalone (benchsupport::UnitProcess& unit)
{
    std::vector<double> startupMs;

    for (int run = 0; run < startupRuns; ++run)
    {
        emptyHome();
        const auto start = Clock::now();
        ChildProgram program (DROVAMAT_STANDALONE_PATH);
        Clock::time_point info;

        if (program.pid > 0 && waitForInfoRequest (unit, start, info))
            startupMs.push_back (std::chrono::duration<double, std::milli> (info - start).count());

        // The last run stays up: bound to the unit, it idles.
        if (run + 1 == startupRuns && ! startupMs.empty())
        {
            std::this_thread::sleep_for (settleTime);
            benchsupport::printLoad ("standalone, bound, editor open:", measureLoad (program.pid));
        }
    }

    std::sort (startupMs.begin(), startupMs.end());
    if (startupMs.empty())
        std::printf ("standalone: no start reached \"/info\"\n");
    else
        std::printf ("standalone start -> first \"/info\": median %.0f ms, min %.0f ms, max %.0f ms (%d starts)\n",
                     startupMs[startupMs.size() / 2], startupMs.front(), startupMs.back(), (int) startupMs.size());
}

void measurePlugin (benchsupport::UnitProcess& unit)
{
    emptyHome();
    vst2test::PluginHost host (DROVAMAT_VST2_PATH);

    if (host.openInstance() == nullptr)
    {
        std::printf ("VST2: cannot load %s: %s\n", DROVAMAT_VST2_PATH, host.getLoadError().c_str());
        return;
    }

    std::this_thread::sleep_for (settleTime);
    benchsupport::printLoad ("VST2, editor never opened:", measureLoad (::getpid()));

    HostWindow window;
    if (! window.isOpen())
    {
        std::printf ("VST2 with its editor: needs an X display (run under scripts/with-display.sh)\n");
        return;
    }

    const auto idle = [&host] { host.dispatch (effEditIdle); };
    const auto opened = Clock::now();
    host.dispatch (effEditOpen, 0, 0, window.handle());
    Clock::time_point info;

    if (! waitForInfoRequest (unit, opened, info, idle))
        std::printf ("VST2: the plug-in did not reach the unit\n");

    spend (settleTime, idle);
    benchsupport::printLoad ("VST2, bound, editor open, host idles at 30 Hz:", measureLoad (::getpid(), idle));

    host.dispatch (effEditClose);
    spend (settleTime);
    benchsupport::printLoad ("VST2, bound, editor closed:", measureLoad (::getpid()));

    // A host whose engine runs: an audio thread processes a block every 5.3 ms.
    host.dispatch (effSetSampleRate, 0, 0, nullptr, sampleRate);
    host.dispatch (effSetBlockSize, 0, blockSamples);
    host.dispatch (effMainsChanged, 0, 1);
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        std::vector<float> left (blockSamples), right (blockSamples);
        float* channels[] = { left.data(), right.data() };
        auto* effect = host.getEffect();
        auto next = Clock::now();
        const auto period = std::chrono::microseconds ((long long) (blockSamples * 1.0e6 / sampleRate));

        while (running)
        {
            std::this_thread::sleep_until (next);
            next += period;
            effect->processReplacing (effect, channels, channels, blockSamples);
        }
    });

    spend (settleTime);
    benchsupport::printLoad ("VST2, bound, editor closed, host runs audio:", measureLoad (::getpid()));
    running = false;
    audio.join();
    host.dispatch (effMainsChanged, 0, 0);
    host.closeInstance();
}
} // namespace

int main()
{
    if (testsupport::refusesToRunOutsideANamespace())
        return 2;

    // The fixed fallback probe goes to an address where nothing answers.
    setenv ("KAW_DEVICE_FALLBACK_IP", "10.77.0.9", 1);
    const testsupport::PrivateHome home (false);

    benchsupport::UnitProcess unit (DROVAMAT_UNITSIM_PATH, "10.77.0.1/24", unitIp, { "--announce", "10.77.0.1" });
    benchsupport::UnitProcess::Line started;
    if (! unit.isRunning() || ! unit.waitForLine ("stream port", {}, 10s, started))
    {
        std::fprintf (stderr, "the simulated unit did not start\n");
        return 2;
    }

    unit.send ("meters " + std::string (unitIp) + " " + std::to_string (steadyFirstMeter) + " "
               + std::to_string (steadySecondMeter));

    measureStandalone (unit);
    measurePlugin (unit);
    return 0;
}
