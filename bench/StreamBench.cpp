// Times the unit's report road: a datagram leaves the unit's address, the port hub's thread
// receives it, the receiver splits and posts it, and the processor sets the parameter on the
// message thread. Also measures the datagram rate one port worker sustains with 16 receivers.
// Run inside a private network namespace: scripts/netns.sh build/bench/stream_bench

#include "core/PluginProcessor.h"
#include "link/StateIdentifiers.h"
#include "stream/StreamTestSupport.h"
#include "support/NetworkGuard.h"

#include "unitsim/StreamText.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace juce
{
// Drives JUCE's message loop by hand. With false it blocks until a message arrives; with true it
// returns false at once when none is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

using namespace StateIdentifiers;

namespace
{
constexpr int port = 50001;
// Each round waits up to 1 s for its report, so a run in which nothing arrives takes about 2000 s.
constexpr int latencyRounds = 2000;
constexpr int receiversForRate = 16;
constexpr double rateSeconds = 3.0;
constexpr size_t inFlightWindow = 64; // datagrams sent but not yet handled by the worker

// Creates the plugin through its factory entry and writes the unit's address and the bench port
// into its state tree; callers then wait in waitUntilBound for the port's socket.
std::unique_ptr<KAW::PluginProcessor> makeProcessor()
{
    auto processor = std::unique_ptr<KAW::PluginProcessor> (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
    auto state = processor->getValueTreeState().state;
    state.setProperty (DEVICE_IP, streamtest::unitAddress, nullptr);
    state.setProperty (DEVICE_PORT, port, nullptr);
    return processor;
}

// Knob 0 carries value. The first meter steps 0, -1, … -15999 with sequence and then wraps, so
// sequence 16001 gives -1.
std::string reportWithAttack (int value, std::uint64_t sequence)
{
    unitsim::StreamFrame frame;
    frame.values = unitsim::defaultKnobValues();
    frame.values[0] = value;
    frame.firstMeter = -static_cast<int> (sequence % 16000);
    return unitsim::composeStreamText (frame, unitsim::StreamForm::normal);
}

// Runs the message loop on this (the message) thread until `done` is set by another thread.
void runMessageLoopUntil (const std::atomic<bool>& done)
{
    // With false the dispatch sleeps until a message comes, so a set `done` is only seen after one
    // more message; wakeMessageLoop supplies it.
    while (! done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

// Posts an empty callback so that a blocked dispatch returns and the loop rechecks its flag.
void wakeMessageLoop()
{
    juce::MessageManager::callAsync ([] {});
}

// Notes, on the message thread, when parameter "0" takes the awaited value.
struct ArrivalWatch : juce::AudioProcessorParameter::Listener
{
    explicit ArrivalWatch (juce::RangedAudioParameter& p) : parameter (p) { parameter.addListener (this); }
    ~ArrivalWatch() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override
    {
        // Converts the value back to its range and rounds it before comparing, so the float round
        // trip of 37 still matches 37. awaited starts at -1, so nothing signals before the first
        // round.
        if (std::lround (parameter.convertFrom0to1 (parameter.getValue())) == awaited.load())
        {
            // The time is stored before the signal, so the woken unit thread reads a value that is
            // already set.
            arrivedAt = juce::Time::getMillisecondCounterHiRes();
            arrived.signal();
        }
    }

    void parameterGestureChanged (int, bool) override {}

    juce::RangedAudioParameter& parameter;
    std::atomic<int> awaited { -1 };
    std::atomic<double> arrivedAt { 0.0 };
    juce::WaitableEvent arrived;
};

// Counts the datagrams the worker has handed out; subscribed last, so every receiver has had each.
struct CountingListener : KAW::UdpStreamHub::Listener
{
    void onDatagram (const juce::String&, const juce::String&) override { ++count; }
    void onTick() override {}

    std::atomic<std::uint64_t> count { 0 };
};

bool waitUntilBound()
{
    // Polls every 5 ms, up to 1000 times (about 5 s), until exactly one UDP socket is open on the
    // port. measureRate makes 16 processors and still expects one, so they share one binding.
    for (int i = 0; i < 1000 && streamtest::countUdpSocketsOnPort (port) != 1; ++i)
        juce::Thread::sleep (5);
    return streamtest::countUdpSocketsOnPort (port) == 1;
}

// Takes the vector by value, so sorting leaves the caller's order alone; the vector must not be
// empty.
double percentile (std::vector<double> values, double fraction)
{
    std::sort (values.begin(), values.end());
    // Rounds to the nearest index. With 2000 values, 0.5 gives 0.5*1999+0.5 = 1000, and 0.99 gives
    // 1979.51, truncated to 1979.
    const auto index = static_cast<size_t> (fraction * static_cast<double> (values.size() - 1) + 0.5);
    return values[index];
}

void measureLatency()
{
    auto processor = makeProcessor();
    if (! waitUntilBound())
    {
        std::printf ("latency: the port could not be bound\n");
        return;
    }

    ArrivalWatch watch (*processor->getValueTreeState().getParameter ("0"));
    std::vector<double> latencies;
    std::atomic<bool> done { false };
    int timeouts = 0;

    // latencies and timeouts are written only by this thread and read after join, so they need no
    // lock.
    std::thread unitThread ([&]
                            {
                                streamtest::DatagramSender unit (streamtest::unitAddress);
                                for (int round = 0; round < latencyRounds; ++round)
                                {
                                    // Values cycle through 1..255, so consecutive rounds always
                                    // differ (round 254 sends 255, round 255 sends 1) and every
                                    // report changes the parameter.
                                    const auto value = 1 + round % 255;
                                    // awaited is set and the event reset before sending, so only
                                    // this round's value can signal.
                                    watch.awaited = value;
                                    watch.arrived.reset();
                                    // Taken before send, so each latency includes the send call
                                    // itself.
                                    const auto sentAt = juce::Time::getMillisecondCounterHiRes();
                                    unit.send (port, reportWithAttack (value, (std::uint64_t) round));

                                    // A report not seen within 1000 ms counts as lost. Its value
                                    // is no longer awaited, so a late arrival cannot signal a
                                    // later round.
                                    if (watch.arrived.wait (1000))
                                        latencies.push_back (watch.arrivedAt.load() - sentAt);
                                    else
                                        ++timeouts;
                                }
                                // The flag is set before the wake, so the woken loop sees it and
                                // returns.
                                done = true;
                                wakeMessageLoop();
                            });

    runMessageLoopUntil (done);
    unitThread.join();

    if (latencies.empty())
    {
        std::printf ("latency: no report arrived\n");
        return;
    }

    std::printf ("report to parameter on the message thread (%zu reports, %d lost):\n", latencies.size(), timeouts);
    std::printf ("  median %.3f ms, p99 %.3f ms, max %.3f ms\n", percentile (latencies, 0.5),
                 percentile (latencies, 0.99), *std::max_element (latencies.begin(), latencies.end()));
}

void measureRate()
{
    std::vector<std::unique_ptr<KAW::PluginProcessor>> processors;
    for (int i = 0; i < receiversForRate; ++i)
        processors.push_back (makeProcessor());

    if (! waitUntilBound())
    {
        std::printf ("rate: the port could not be bound\n");
        return;
    }

    auto hub = KAW::UdpStreamHub::getShared();
    CountingListener counter;
    hub->subscribe (port, &counter);

    std::atomic<bool> done { false };
    std::atomic<std::uint64_t> sent { 0 };
    double elapsedMs = 0.0;

    std::thread unitThread ([&]
                            {
                                streamtest::DatagramSender unit (streamtest::unitAddress);
                                const auto start = juce::Time::getMillisecondCounterHiRes();
                                const auto end = start + rateSeconds * 1000.0;
                                std::uint64_t sequence = 0;

                                while (juce::Time::getMillisecondCounterHiRes() < end)
                                {
                                    // Holds back while 64 sent datagrams are still uncounted. With
                                    // 100 sent and 36 counted, it yields instead of sending.
                                    if (sequence - counter.count.load() >= inFlightWindow)
                                    {
                                        std::this_thread::yield();
                                        continue;
                                    }

                                    // Values stay in 1..200 during the run, which leaves 250 free
                                    // for the final check.
                                    unit.send (port, reportWithAttack (1 + (int) (sequence % 200), sequence));
                                    ++sequence;
                                }

                                // After the 3 s send phase, waits up to 2 s more for the count to
                                // catch up; elapsedMs includes this drain.
                                while (counter.count.load() < sequence
                                       && juce::Time::getMillisecondCounterHiRes() < end + 2000.0)
                                    std::this_thread::yield();

                                elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
                                sent = sequence;
                                done = true;
                                wakeMessageLoop();
                            });

    runMessageLoopUntil (done);
    unitThread.join();

    const auto handled = counter.count.load();
    // For example, 30000 handled in 3000 ms prints 10000 datagrams/s.
    std::printf ("one port worker, %d receivers: %llu sent, %llu handled in %.0f ms = %.0f datagrams/s\n",
                 receiversForRate, (unsigned long long) sent.load(), (unsigned long long) handled, elapsedMs,
                 1000.0 * (double) handled / elapsedMs);

    // The newest report must still land in every instance.
    streamtest::DatagramSender unit (streamtest::unitAddress);
    // A processor showing 250 must have handled this datagram, since the rate run never sent 250.
    unit.send (port, reportWithAttack (250, 0));
    const auto sentAt = juce::Time::getMillisecondCounterHiRes();
    const auto allLanded = [&]
    {
        return std::all_of (processors.begin(), processors.end(), [] (const auto& p)
                            {
                                auto* parameter = p->getValueTreeState().getParameter ("0");
                                return std::lround (parameter->convertFrom0to1 (parameter->getValue())) == 250;
                            });
    };

    // Dispatches messages until all 16 show 250 or 5 s pass. With true the dispatch returns at
    // once on an empty queue, and the 1 ms sleep stops the wait from spinning.
    while (! allLanded() && juce::Time::getMillisecondCounterHiRes() < sentAt + 5000.0)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    std::printf ("  newest report landed in all %d instances: %s (%.2f ms after sending)\n", receiversForRate,
                 allLanded() ? "yes" : "NO", juce::Time::getMillisecondCounterHiRes() - sentAt);

    // Unsubscribes before counter goes out of scope, so the hub keeps no pointer to it.
    hub->unsubscribe (port, &counter);
}
} // namespace

int main()
{
    // Exits with 2 outside a private namespace, as the run line at the top requires.
    if (testsupport::refusesToRunOutsideANamespace())
        return 2;

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    measureLatency();
    measureRate();
    // Deletes JUCE's DeletedAtShutdown objects while juceRuntime is still alive, before its
    // destructor runs.
    juce::DeletedAtShutdown::deleteAll();
    return 0;
}
