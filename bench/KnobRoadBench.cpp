// Measures the knob road end to end on loopback:
//   1. latency from a parameter change on the message thread to the unit receiving its "/knob?"
//      request (1000 changes, each posted to the message loop at a random moment, as a user's
//      drag arrives), against the simulated unit (stamped when its request log takes the knob)
//      and against a plain listening socket (stamped when the request's bytes are in), which
//      leaves out the simulator's own per-connection work; then against the simulated unit with
//      each change alone (at least 5 ms after the last request ended), which goes out at once;
//   2. a burst of 1000 changes of one knob within one second against the simulated unit: how
//      many requests carry them, and whether the unit ends on the final value;
//   3. series of 5 changes 20 ms apart against a simulated unit that streams every 100 ms and
//      lags 0, 1 or 2 stream periods: how often everything ends on the last value, the time from
//      the last change to the unit holding it and to the report that confirms it (which ends the
//      hold), and the requests per series;
//   4. back-to-back changes in a host that runs JUCE's messages only in its idle calls, 30 or 60
//      times a second, as JUCE's Linux VST2 wrapper does while its editor is open (the editor is
//      open when there is a display): changes from the editor (made on the message thread in an
//      idle call) and host automation on an audio thread that runs 256-sample blocks at 48 kHz.
//      Changes come every 2 to 12 ms whether or not a request is running; a change counts as
//      arrived when the plain socket receives its value or a later one.
//   5. host automation while the host plays: an audio thread runs 512-frame blocks at 48 kHz in
//      real time, and a change every 20 to 60 ms is set at the start of a block; the time from
//      the change to the simulated unit's request log taking it.
// Run it only inside a private network namespace: scripts/netns.sh build/bench/knob_road_bench
// ("knob_road_bench host" runs part 4 alone; give it a display for the editor; "knob_road_bench
// quick" runs part 1 against the simulated unit, with no audio running, and part 5, in about a
// minute).

#include "core/PluginProcessor.h"
#include "editor/WrappedDVKEditor.h"
#include "link/StateIdentifiers.h"
#include "support/NetworkGuard.h"
#include "support/ProcessorTestAccess.h"

#include <unitsim/Simulator.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <arpa/inet.h>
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
constexpr int isolatedRestUs = 5000;
constexpr int burstChanges = 1000;
constexpr int burstSpanMs = 1000;
constexpr int waitMs = 5000;
constexpr int hostRuns = 4;
constexpr int conditionPollUs = 200;
constexpr int hostChangesPerRun = 250;
constexpr int hostPauseMs = 300;
constexpr int minChangeGapUs = 2000;
constexpr int maxChangeGapUs = 12000;
constexpr int blockSamples = 256;
constexpr double sampleRate = 48000.0;
constexpr int playingBlockSamples = 512;
constexpr int playingChanges = 1000;
constexpr int playingValues = 250;
constexpr int minPlayingGapUs = 20000;
constexpr int maxPlayingGapUs = 60000;
constexpr int runPauseMs = 1000;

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

    // When the first value >= `value` came in at or after `from`, among the entries after index
    // `start`.
    bool firstAtLeast (int value, std::size_t start, Clock::time_point from, Clock::time_point& when)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (auto i = start; i < entries.size(); ++i)
            if (entries[i].second >= value && entries[i].first >= from)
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

// Runs the message loop the way an application does, until the condition holds or the time is
// up; with nothing to dispatch it looks at the condition again after a short pause, since the
// knob sender no longer posts anything to the message loop.
template <typename Condition>
bool runUntil (Condition&& condition, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (Clock::now() >= deadline)
            return condition();

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::microseconds (conditionPollUs));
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

// restUs: how long after the previous request ended the next change may come at the earliest;
// from the sender's rhythm (5 ms) on, every change finds the sender idle.
void measureLatency (const char* label, Road& road, Arrivals& arrivals, int restUs = 0)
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

        std::thread user ([&, delay = std::chrono::microseconds (restUs + phaseUs (random))]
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

// A host whose only message dispatch happens in its idle calls, `hz` times a second.
class IdlingHost
{
public:
    explicit IdlingHost (int hz) : period (std::chrono::microseconds (1000000 / hz)) {}

    // Runs idle calls until the condition holds (looked at after each) or the time is up.
    template <typename Condition>
    void runUntil (Condition&& condition, int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

        while (! condition() && Clock::now() < deadline)
        {
            std::this_thread::sleep_until (nextIdle);
            nextIdle += period;
            while (juce::dispatchNextMessageOnSystemQueue (true))
            {
            }
        }
    }

private:
    std::chrono::microseconds period;
    Clock::time_point nextIdle = Clock::now();
};

struct Change
{
    Clock::time_point when;
    int value = 0;
};

// A value counts as arrived with the first request that carries it, or a later value of the
// same rising run; what never arrived is counted apart.
void collectLatencies (const std::vector<Change>& changes, Arrivals& arrivals, std::size_t start,
                       std::vector<double>& latencies, int& lost)
{
    for (const auto& change : changes)
    {
        Clock::time_point arrived;
        if (arrivals.firstAtLeast (change.value, start, change.when, arrived))
            latencies.push_back (std::chrono::duration<double, std::milli> (arrived - change.when).count());
        else
            ++lost;
    }
}

enum class ChangeSource
{
    editor,
    automation
};

// One run: `hostChangesPerRun` rising values of knob 0, each 2 to 12 ms after the last, from the
// editor (posted to the message thread, which runs them in the next idle call) or from host
// automation on a thread that runs audio blocks.
std::vector<Change> runChanges (KAW::PluginProcessor& processor, juce::RangedAudioParameter& attack, IdlingHost& host,
                                ChangeSource source, std::mt19937& random)
{
    std::vector<Change> changes ((std::size_t) hostChangesPerRun);
    std::atomic<int> made { 0 };
    std::vector<int> gapsUs;
    std::uniform_int_distribution<int> gap (minChangeGapUs, maxChangeGapUs);
    for (int i = 0; i < hostChangesPerRun; ++i)
        gapsUs.push_back (gap (random));

    std::thread outside ([&]
    {
        if (source == ChangeSource::editor)
        {
            for (int i = 0; i < hostChangesPerRun; ++i)
            {
                std::this_thread::sleep_for (std::chrono::microseconds (gapsUs[(std::size_t) i]));
                juce::MessageManager::callAsync ([&, i]
                {
                    changes[(std::size_t) i] = { Clock::now(), i + 1 };
                    setPlain (attack, (float) (i + 1));
                    ++made;
                });
            }
            return;
        }

        // The audio thread: a block every 5.3 ms; a change is applied at the start of the first
        // block due after its moment, as a host applies automation.
        juce::AudioBuffer<float> buffer (2, blockSamples);
        juce::MidiBuffer midi;
        const auto blockPeriod = std::chrono::microseconds ((long long) (blockSamples * 1.0e6 / sampleRate));
        auto nextBlock = Clock::now();
        auto nextChange = Clock::now() + std::chrono::microseconds (gapsUs[0]);
        int i = 0;

        while (made < hostChangesPerRun)
        {
            std::this_thread::sleep_until (nextBlock);
            nextBlock += blockPeriod;

            if (Clock::now() >= nextChange && i < hostChangesPerRun)
            {
                changes[(std::size_t) i] = { Clock::now(), i + 1 };
                setPlain (attack, (float) (i + 1));
                ++made;
                ++i;
                if (i < hostChangesPerRun)
                    nextChange += std::chrono::microseconds (gapsUs[(std::size_t) i]);
            }

            processor.processBlock (buffer, midi);
        }
    });

    host.runUntil ([&] { return made == hostChangesPerRun; }, 60000);
    outside.join();
    return changes;
}

void measureInIdlingHost (int hz, ChangeSource source, KAW::PluginProcessor& processor, Arrivals& arrivals)
{
    Road road { processor };
    IdlingHost host (hz);
    std::mt19937 random ((unsigned) (hz * 10 + (int) source));
    std::vector<double> latencies;
    int lost = 0;

    for (int run = 0; run < hostRuns; ++run)
    {
        // Each run starts from a low value the unit has taken, with the sender at rest.
        setPlain (road.attack, 0.0f);
        host.runUntil ([&] { return road.idle(); }, waitMs);
        host.runUntil ([] { return false; }, hostPauseMs);

        const auto start = arrivals.size();
        const auto changes = runChanges (processor, road.attack, host, source, random);
        const auto last = changes.back().value;
        Clock::time_point ignored;
        host.runUntil ([&] { return arrivals.firstAtLeast (last, start, changes.back().when, ignored); }, waitMs);

        collectLatencies (changes, arrivals, start, latencies, lost);
    }

    std::printf ("back-to-back changes from the %s, host idling at %d Hz: %zu changes, %d never arrived\n",
                 source == ChangeSource::editor ? "editor (message thread)" : "host's automation (audio thread)", hz,
                 latencies.size(), lost);
    if (! latencies.empty())
        std::printf ("  change -> value (or a later one) at the unit: median %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                     percentile (latencies, 50), percentile (latencies, 90), percentile (latencies, 99), percentile (latencies, 100));
}

// Host automation on the audio thread of a playing host, to the unit.
void measureAutomationWhilePlaying (Road& road, Arrivals& arrivals)
{
    auto& processor = road.processor;
    processor.prepareToPlay (sampleRate, playingBlockSamples);

    std::vector<Change> changes ((std::size_t) playingChanges);
    std::atomic<int> made { 0 };
    std::atomic<bool> stop { false };
    std::mt19937 random (777);
    std::uniform_int_distribution<int> gap (minPlayingGapUs, maxPlayingGapUs);
    std::vector<int> gapsUs;
    for (int i = 0; i < playingChanges; ++i)
        gapsUs.push_back (gap (random));

    setPlain (road.attack, 0.0f);
    runUntil ([&] { return road.access.knobSenderIdle(); }, waitMs);
    const auto start = arrivals.size();

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, playingBlockSamples);
        juce::MidiBuffer midi;
        const auto period = std::chrono::microseconds ((long long) (playingBlockSamples * 1.0e6 / sampleRate));
        auto nextBlock = Clock::now();
        auto nextChange = Clock::now() + std::chrono::milliseconds (500); // the watch sees the host play first
        int i = 0;

        while (! stop)
        {
            std::this_thread::sleep_until (nextBlock);
            nextBlock += period;

            if (i < playingChanges && Clock::now() >= nextChange)
            {
                // Rising values, starting again from 1 once the knob's range is used up.
                const int value = 1 + i % playingValues;
                changes[(std::size_t) i] = { Clock::now(), value };
                setPlain (road.attack, (float) value);
                ++i;
                made = i;
                if (i < playingChanges)
                    nextChange += std::chrono::microseconds (gapsUs[(std::size_t) i]);

                // Before the values start again from 1, the last of the run has time to arrive:
                // otherwise its arrival would be looked for in the next run.
                if (i % playingValues == 0)
                    nextChange += std::chrono::milliseconds (runPauseMs);
            }

            processor.processBlock (buffer, midi);
        }
    });

    runUntil ([&] { return made == playingChanges; }, 10 * 60 * 1000);
    runUntil ([&] { return road.access.knobSenderIdle(); }, waitMs);
    runUntil ([] { return false; }, 100);
    stop = true;
    audio.join();
    processor.releaseResources();

    std::vector<double> latencies;
    int lost = 0;
    collectLatencies (changes, arrivals, start, latencies, lost);

    std::printf ("host automation on the audio thread of a playing host (%d-frame blocks at %.0f Hz) -> simulated unit's request log: %zu changes, %d never arrived\n",
                 playingBlockSamples, sampleRate, latencies.size(), lost);
    if (! latencies.empty())
        std::printf ("  median %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n", percentile (latencies, 50), percentile (latencies, 90),
                     percentile (latencies, 99), percentile (latencies, 100));
}

// The plug-in in a host that idles at 30 and 60 Hz, its editor open when a display exists.
void measureIdlingHosts (Arrivals& atPlainSocket)
{
    auto processor = std::unique_ptr<KAW::PluginProcessor> (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
    Road road { *processor };
    road.access.state().setProperty (PLUGIN_INIT, false, nullptr);
    road.access.state().setProperty (HTTP_PORT, httpPort, nullptr);
    road.bindTo (plainReceiverIp);
    processor->prepareToPlay (sampleRate, blockSamples);

    // The editor itself, without the first opening's connection start: the unit is bound by hand.
    std::unique_ptr<WrappedDVKEditor> editor;
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
    {
        editor = std::make_unique<WrappedDVKEditor> (*processor);
        editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        editor->setVisible (true);
    }
    std::printf ("host idle calls only; editor %s\n", editor != nullptr ? "open" : "not open (no display)");

    for (int hz : { 30, 60 })
        for (auto source : { ChangeSource::editor, ChangeSource::automation })
            measureInIdlingHost (hz, source, *processor, atPlainSocket);

    if (editor != nullptr)
    {
        processor->editorBeingDeleted (editor.get());
        editor.reset();
    }
    processor->releaseResources();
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

int main (int argc, char** argv)
{
    const bool hostOnly = argc > 1 && std::string (argv[1]) == "host";
    const bool quick = argc > 1 && std::string (argv[1]) == "quick";

    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    if (testsupport::refusesToRunOutsideANamespace())
        return 2;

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

    if (hostOnly)
    {
        measureIdlingHosts (atPlainSocket);
        sim.log().setObserver ({});
        juce::DeletedAtShutdown::deleteAll();
        return 0;
    }

    auto processor = std::unique_ptr<KAW::PluginProcessor> (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
    Road road { *processor };
    road.access.state().setProperty (PLUGIN_INIT, false, nullptr);
    road.access.state().setProperty (HTTP_PORT, httpPort, nullptr);

    road.bindTo (simulatedUnitIp);
    measureLatency ("simulated unit's request log", road, atSimulator);
    measureLatency ("simulated unit's request log, each change alone (5 ms or more after the last request)", road,
                    atSimulator, isolatedRestUs);

    if (quick)
    {
        measureAutomationWhilePlaying (road, atSimulator);
        processor.reset();
        sim.log().setObserver ({});
        juce::DeletedAtShutdown::deleteAll();
        return 0;
    }

    road.bindTo (plainReceiverIp);
    measureLatency ("request bytes at a plain listening socket", road, atPlainSocket);

    road.bindTo (simulatedUnitIp);
    const bool burstCorrect = measureBurst (road, unit, atSimulator, knobRequests);
    measureAutomationWhilePlaying (road, atSimulator);
    processor.reset();

    const bool seriesCorrect = measureSeries (sim, atSimulator, knobRequests);
    measureIdlingHosts (atPlainSocket);

    sim.log().setObserver ({});
    juce::DeletedAtShutdown::deleteAll();
    return burstCorrect && seriesCorrect ? 0 : 1;
}
