// Measures the knob road end to end on loopback:
//   1. latency from a parameter change on the message thread to the unit receiving its "/knob?"
//      request (1000 changes, each posted to the message loop at a random moment, as a user's
//      drag arrives), against the simulated unit (stamped when its request log takes the knob)
//      and against a plain listening socket (stamped when the request's bytes are in), which
//      leaves out the simulator's own per-connection work;
//   2. a burst of 1000 changes of one knob within one second against the simulated unit: how
//      many requests carry them, and whether the unit ends on the final value;
//   3. series of 5 changes 20 ms apart against a simulated unit that streams every 100 ms and
//      lags 0, 1 or 2 stream periods: how often everything ends on the last value, the time from
//      the last change to the unit holding it and to the report that confirms it (which ends the
//      hold), and the requests per series.
// Run it only inside a private network namespace: scripts/netns.sh build/bench/knob_road_bench

#include "core/PluginProcessor.h"
#include "link/StateIdentifiers.h"
#include "support/ProcessorTestAccess.h"

#include <unitsim/Simulator.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
// JUCE's Linux event loop step (also used by JUCE's own plug-in message thread).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using namespace StateIdentifiers;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr const char* simulatedUnitIp = "127.0.0.2";
constexpr const char* plainReceiverIp = "127.0.0.4";
constexpr const char* streamingUnitIp = "127.0.0.3";
constexpr const char* hubIp = "127.0.0.1";
constexpr int streamPort = 50013;
constexpr int streamIntervalMs = 100;
constexpr int seriesCount = 1000;
constexpr int probeSeriesCount = 100;
constexpr int changesPerSeries = 5;
constexpr int changeSpacingMs = 20;
constexpr int seriesStep = 6;
constexpr int settleCheckMs = 4 * streamIntervalMs;
constexpr int httpPort = 80;
constexpr int latencySamples = 1000;
constexpr int maxPhaseUs = 5000;
constexpr int burstChanges = 1000;
constexpr int burstSpanMs = 1000;
constexpr int waitMs = 5000;

bool onlyLoopbackPresent()
{
    ifaddrs* list = nullptr;
    if (getifaddrs (&list) != 0)
        return false;

    bool ok = true;
    for (auto* entry = list; entry != nullptr; entry = entry->ifa_next)
        if (entry->ifa_name != nullptr && std::strcmp (entry->ifa_name, "lo") != 0)
            ok = false;

    freeifaddrs (list);
    return ok;
}

// Arrival times of knob 0 values, stamped on the receiving thread.
class Arrivals
{
public:
    void add (int value)
    {
        const auto now = Clock::now();
        const std::lock_guard<std::mutex> lock (mutex);
        entries.push_back ({ now, value });
    }

    bool find (int value, std::size_t from, Clock::time_point& when)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (auto i = from; i < entries.size(); ++i)
            if (entries[i].second == value)
            {
                when = entries[i].first;
                return true;
            }
        return false;
    }

    std::size_t size()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return entries.size();
    }

    std::string valuesSince (std::size_t from)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::string text;
        for (auto i = from; i < entries.size(); ++i)
            text += (text.empty() ? "" : " ") + std::to_string (entries[i].second);
        return text;
    }

private:
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, int>> entries;
};

// The least a unit can do: accept, take the request's bytes, answer, close. One thread.
class PlainReceiver
{
public:
    PlainReceiver (const char* ip, Arrivals& sink) : arrivals (sink)
    {
        listener = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons (httpPort);
        ::inet_pton (AF_INET, ip, &address.sin_addr);

        if (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (listener, 16) == 0)
            thread = std::thread ([this] { run(); });
    }

    ~PlainReceiver()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
        ::close (listener);
    }

    bool isRunning() const { return thread.joinable(); }

private:
    void run()
    {
        while (! stop)
        {
            pollfd entry { listener, POLLIN, 0 };
            if (::poll (&entry, 1, 20) <= 0)
                continue;

            const int fd = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                serve (fd);
        }
    }

    void serve (int fd)
    {
        std::string request;
        char buffer[2048];

        while (request.find ("\r\n\r\n") == std::string::npos)
        {
            pollfd entry { fd, POLLIN, 0 };
            if (::poll (&entry, 1, 1000) <= 0)
                break;
            const auto got = ::recv (fd, buffer, sizeof (buffer), 0);
            if (got <= 0)
                break;
            request.append (buffer, (std::size_t) got);
        }

        if (const auto value = knobZeroValue (request); value >= 0)
            arrivals.add (value);

        static constexpr char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK";
        ::send (fd, reply, sizeof (reply) - 1, MSG_NOSIGNAL);
        ::close (fd);
    }

    static int knobZeroValue (const std::string& request)
    {
        const auto start = request.find ("/knob?");
        const auto end = request.find (' ', start == std::string::npos ? 0 : start);
        if (start == std::string::npos || end == std::string::npos)
            return -1;

        juce::StringArray parts;
        parts.addTokens (juce::String (request.substr (start + 6, end - start - 6)), "/", "");
        for (int i = 0; i + 1 < parts.size(); i += 2)
            if (parts[i] == "0")
                return parts[i + 1].getIntValue();
        return -1;
    }

    Arrivals& arrivals;
    int listener = -1;
    std::atomic<bool> stop { false };
    std::thread thread;
};

// Runs the message loop the way an application does (blocking until the next event; the knob
// sender's 5 ms timer guarantees one), until the condition holds or the time is up.
template <typename Condition>
bool runUntil (Condition&& condition, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (Clock::now() >= deadline)
            return condition();

        juce::dispatchNextMessageOnSystemQueue (false);
    }

    return true;
}

double percentile (std::vector<double> values, double p)
{
    std::sort (values.begin(), values.end());
    const auto rank = (std::size_t) std::ceil (p / 100.0 * (double) values.size());
    return values[std::min (values.size() - 1, rank > 0 ? rank - 1 : 0)];
}

void setPlain (juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

struct Road
{
    KAW::PluginProcessor& processor;
    KAW::ProcessorTestAccess access { processor };
    juce::RangedAudioParameter& attack = *processor.getValueTreeState().getParameter ("0");

    void bindTo (const char* ip) { access.state().setProperty (DEVICE_IP, juce::String (ip), nullptr); }
    bool idle() const { return ! access.knobRequestInFlight(); }
};

void measureLatency (const char* label, Road& road, Arrivals& arrivals)
{
    std::mt19937 random (12345);
    std::uniform_int_distribution<int> phaseUs (0, maxPhaseUs);
    std::vector<double> latencies;
    int lost = 0;

    for (int i = 0; i < latencySamples; ++i)
    {
        runUntil ([&] { return road.idle(); }, waitMs);

        // The change comes in from outside the loop at a random moment, as a user's drag does.
        const int value = 1 + i % 250;
        const auto from = arrivals.size();
        std::atomic<bool> changed { false };
        Clock::time_point start;

        std::thread user ([&, delay = std::chrono::microseconds (phaseUs (random))]
        {
            std::this_thread::sleep_for (delay);
            juce::MessageManager::callAsync ([&]
            {
                start = Clock::now();
                setPlain (road.attack, (float) value);
                changed = true;
            });
        });

        Clock::time_point arrived;
        const bool ok = runUntil ([&] { return changed && arrivals.find (value, from, arrived); }, waitMs);
        user.join();

        if (! ok)
        {
            ++lost;
            continue;
        }
        latencies.push_back (std::chrono::duration<double, std::milli> (arrived - start).count());
    }

    std::printf ("latency, parameter change -> %s (%zu samples, %d lost)\n", label, latencies.size(), lost);
    if (! latencies.empty())
        std::printf ("  min %.3f ms, median %.3f ms, p90 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                     percentile (latencies, 0), percentile (latencies, 50), percentile (latencies, 90),
                     percentile (latencies, 99), percentile (latencies, 100));
}

bool measureBurst (Road& road, unitsim::Unit& unit, Arrivals& arrivals, std::atomic<int>& knobRequests)
{
    setPlain (road.attack, 0.0f);
    runUntil ([&] { return unit.knob (0) == 0 && road.idle(); }, waitMs);
    runUntil ([] { return false; }, 50);

    const auto requestsBefore = knobRequests.load();
    const auto arrivalsBefore = arrivals.size();
    const auto burstStart = Clock::now();
    float finalValue = 0.0f;

    for (int i = 1; i <= burstChanges; ++i)
    {
        const auto due = burstStart + std::chrono::microseconds ((long long) i * burstSpanMs * 1000 / burstChanges);
        runUntil ([&] { return Clock::now() >= due; }, waitMs);
        finalValue = (float) i * 0.25f;
        setPlain (road.attack, finalValue);
    }
    const auto burstEnd = Clock::now();

    const int expected = (int) std::round (finalValue);
    runUntil ([&] { return unit.knob (0) == expected && road.idle(); }, waitMs);
    runUntil ([] { return false; }, 100);

    std::printf ("burst: %d changes of knob 0 in %.1f ms -> simulated unit\n", burstChanges,
                 std::chrono::duration<double, std::milli> (burstEnd - burstStart).count());
    std::printf ("  requests %d, knob 0 values received %zu, final unit value %d (expected %d): %s\n",
                 knobRequests.load() - requestsBefore, arrivals.size() - arrivalsBefore, unit.knob (0), expected,
                 unit.knob (0) == expected ? "correct" : "WRONG");
    return unit.knob (0) == expected;
}

struct SeriesFigures
{
    int series = 0, endedOnLastValue = 0, lost = 0;
    std::vector<double> toUnit, toConfirmation, requests;
};

// One series on knob 0: five rising values 20 ms apart on the message thread, then waits until
// the unit holds the last one and the plug-in has seen it confirmed, and then long enough for
// every report sent before the unit took it to have come in.
void runSeries (Road& road, unitsim::Unit& unit, Arrivals& arrivals, std::mt19937& random, std::atomic<int>& knobRequests, SeriesFigures& figures)
{
    const int start = std::uniform_int_distribution<int> (10, 200) (random);
    const int last = start + seriesStep * (changesPerSeries - 1);
    const auto requestsBefore = knobRequests.load();
    const auto arrivalsBefore = arrivals.size();

    Clock::time_point lastChange;
    for (int i = 0; i < changesPerSeries; ++i)
    {
        if (i > 0)
        {
            const auto due = lastChange + std::chrono::milliseconds (changeSpacingMs);
            runUntil ([&] { return Clock::now() >= due; }, waitMs);
        }
        lastChange = Clock::now();
        setPlain (road.attack, (float) (start + seriesStep * i));
    }

    Clock::time_point atUnit, confirmed;
    bool haveUnit = false, haveConfirmation = false;
    const bool settled = runUntil ([&]
    {
        if (! haveUnit && unit.knob (0) == last)
        {
            atUnit = Clock::now();
            haveUnit = true;
        }
        if (! haveConfirmation && ! road.access.sentValueHeld (0))
        {
            confirmed = Clock::now();
            haveConfirmation = true;
        }
        return haveUnit && haveConfirmation;
    }, 2 * waitMs);

    runUntil ([] { return false; }, settleCheckMs);

    ++figures.series;
    if (! settled)
    {
        ++figures.lost;
        return;
    }

    const auto parameterValue = (int) std::lround (road.attack.convertFrom0to1 (road.attack.getValue()));
    if (unit.knob (0) == last && parameterValue == last)
        ++figures.endedOnLastValue;
    else
        std::printf ("  series %d ended wrong: last change %d, unit %d, parameter %d; the unit received %s\n", figures.series, last,
                     unit.knob (0), parameterValue, arrivals.valuesSince (arrivalsBefore).c_str());

    figures.toUnit.push_back (std::chrono::duration<double, std::milli> (atUnit - lastChange).count());
    figures.toConfirmation.push_back (std::chrono::duration<double, std::milli> (confirmed - lastChange).count());
    figures.requests.push_back (knobRequests.load() - requestsBefore);
}

void printSeries (int lag, const SeriesFigures& f)
{
    std::printf ("series against a unit %d stream period(s) late: %d series, %d ended on the last value (%.1f %%), %d never settled\n",
                 lag, f.series, f.endedOnLastValue, 100.0 * f.endedOnLastValue / std::max (1, f.series), f.lost);
    if (f.toUnit.empty())
        return;
    std::printf ("  last change -> unit holds it: median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                 percentile (f.toUnit, 50), percentile (f.toUnit, 99), percentile (f.toUnit, 100));
    std::printf ("  last change -> confirming report (hold ends): median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                 percentile (f.toConfirmation, 50), percentile (f.toConfirmation, 99), percentile (f.toConfirmation, 100));
    std::printf ("  requests per series: median %.0f, p99 %.0f, max %.0f\n",
                 percentile (f.requests, 50), percentile (f.requests, 99), percentile (f.requests, 100));
}

bool measureSeries (unitsim::Simulator& sim, Arrivals& arrivals, std::atomic<int>& knobRequests)
{
    unitsim::UnitConfig config;
    config.address = streamingUnitIp;
    config.streamTarget = hubIp;
    config.streamPort = streamPort;
    config.streamIntervalMs = streamIntervalMs;
    auto& unit = sim.addUnit (config);

    auto processor = std::unique_ptr<KAW::PluginProcessor> (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
    Road road { *processor };
    road.access.state().setProperty (HTTP_PORT, httpPort, nullptr);
    road.bindTo (streamingUnitIp);
    road.access.state().setProperty (DEVICE_PORT, streamPort, nullptr);

    if (! runUntil ([&] { return ! (bool) road.access.state()[PLUGIN_INIT]; }, waitMs))
    {
        std::fprintf (stderr, "The streaming unit's reports never arrived.\n");
        return false;
    }

    std::mt19937 random (4242);
    bool allEnded = true;

    for (int lag : { 0, 1, 2 })
    {
        auto faults = unit.faults();
        faults.streamLagPeriods = lag;
        unit.setFaults (faults);

        SeriesFigures figures;
        const auto count = lag == 2 ? seriesCount : probeSeriesCount;
        for (int i = 0; i < count; ++i)
            runSeries (road, unit, arrivals, random, knobRequests, figures);

        printSeries (lag, figures);
        allEnded = allEnded && figures.endedOnLastValue == figures.series;
    }

    processor.reset();
    return allEnded;
}
} // namespace

int main()
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    if (! onlyLoopbackPresent())
    {
        std::fprintf (stderr, "Run this inside a private network namespace (scripts/netns.sh).\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime;

    unitsim::Simulator sim (unitsim::SimulatorConfig { false });
    unitsim::UnitConfig config;
    config.address = simulatedUnitIp;
    config.streaming = false;
    auto& unit = sim.addUnit (config);

    Arrivals atSimulator;
    std::atomic<int> knobRequests { 0 };
    sim.log().setObserver ([&] (const unitsim::LogEntry& e)
    {
        if (e.kind == unitsim::LogEntry::Kind::knobChange && e.knob == 0)
            atSimulator.add (e.value);
        if (e.kind == unitsim::LogEntry::Kind::httpRequest && e.path.rfind ("/knob?", 0) == 0)
            ++knobRequests;
    });

    Arrivals atPlainSocket;
    PlainReceiver plain (plainReceiverIp, atPlainSocket);
    if (! plain.isRunning())
    {
        std::fprintf (stderr, "Cannot listen on %s:%d.\n", plainReceiverIp, httpPort);
        return 2;
    }

    auto processor = std::unique_ptr<KAW::PluginProcessor> (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
    Road road { *processor };
    road.access.state().setProperty (PLUGIN_INIT, false, nullptr);
    road.access.state().setProperty (HTTP_PORT, httpPort, nullptr);

    road.bindTo (simulatedUnitIp);
    measureLatency ("simulated unit's request log", road, atSimulator);

    road.bindTo (plainReceiverIp);
    measureLatency ("request bytes at a plain listening socket", road, atPlainSocket);

    road.bindTo (simulatedUnitIp);
    const bool burstCorrect = measureBurst (road, unit, atSimulator, knobRequests);
    processor.reset();

    const bool seriesCorrect = measureSeries (sim, atSimulator, knobRequests);

    sim.log().setObserver ({});
    juce::DeletedAtShutdown::deleteAll();
    return burstCorrect && seriesCorrect ? 0 : 1;
}
