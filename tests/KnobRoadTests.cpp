#include "core/PluginProcessor.h"
#include "link/StateIdentifiers.h"
#include "state/StateTestSupport.h"
#include "support/ParameterValues.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "support/ProcessorTestAccess.h"
#include "support/SystemCallTrap.h"

#include <unitsim/Simulator.h>

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <thread>

using namespace StateIdentifiers;
using unitsim::LogEntry;

namespace
{
constexpr const char* unitIp = "127.0.0.2";
constexpr const char* otherUnitIp = "127.0.0.3";
constexpr int waitMs = 5000;
// Long enough for several sender ticks, so that anything wrongly queued would have gone out.
constexpr int settleMs = 100;

// One plug-in instance, bound to a unit the way a finished connection binds it.
struct Instance : statetest::Instance
{
    void bindTo (const juce::String& ip)
    {
        state().setProperty (DEVICE_IP, ip, nullptr);
        state().setProperty (PLUGIN_INIT, false, nullptr);
    }
};

class KnobRoadTest : public ::testing::Test
{
protected:
    KnobRoadTest() : sim (unitsim::SimulatorConfig { false }), unit (sim.addUnit (unitConfig (unitIp))) {}

    static unitsim::UnitConfig unitConfig (const std::string& address)
    {
        unitsim::UnitConfig config;
        config.address = address;
        config.streaming = false;
        return config;
    }

    static unitsim::RequestLog::Predicate knobChangeOf (int knob, const std::string& address = unitIp)
    {
        return [knob, address] (const LogEntry& e)
        { return e.kind == LogEntry::Kind::knobChange && e.knob == knob && e.unit == address; };
    }

    std::size_t changesOf (int knob, const std::string& address = unitIp)
    {
        return sim.log().count (knobChangeOf (knob, address));
    }

    // Runs the message loop until the unit has been told about the knob; its last value or -1.
    int awaitKnob (int knob, const std::string& address = unitIp)
    {
        if (! testsupport::pumpUntil ([&] { return changesOf (knob, address) > 0; }, waitMs))
            return -1;

        int value = -1;
        for (const auto& e : sim.log().entries())
            if (knobChangeOf (knob, address) (e))
                value = e.value;
        return value;
    }

    // Changes that the instances sent for the first time: a unit that answers late gets a value
    // again (under TSan that happens whenever a report of the peer-lock nesting, suppressed in
    // tests/tsan.supp, holds up every thread start, the simulated unit's included).
    std::size_t firstSendsOf (int knob, std::initializer_list<const Instance*> senders)
    {
        // A retry is counted when it leaves; on a slow machine the unit may not have logged it yet.
        for (const auto* sender : senders)
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return sender->access.knobSenderIdle(); }, waitMs));

        auto count = changesOf (knob);
        for (const auto* sender : senders)
            count -= (std::size_t) sender->access.knobRetries (knob);
        return count;
    }

    std::string describeChanges (int knob)
    {
        std::string text;
        for (const auto& e : sim.log().entries())
            if (knobChangeOf (knob) (e))
                text += unitsim::describe (e) + "\n";
        return text;
    }

    std::vector<std::string> knobPaths()
    {
        std::vector<std::string> paths;
        for (const auto& e : sim.log().entries())
            if (e.kind == LogEntry::Kind::httpRequest && e.path.rfind ("/knob?", 0) == 0)
                paths.push_back (e.path);
        return paths;
    }

    unitsim::Simulator sim;
    unitsim::Unit& unit;
};
} // namespace

TEST_F (KnobRoadTest, EveryParameterReachesTheUnitAsItsUnitValue)
{
    Instance plugin;
    plugin.bindTo (unitIp);

    struct Row { const char* id; float value; int unitValue; };
    const Row rows[] = {
        { "0", 127.5f, 128 },  { "1", 127.49f, 127 }, { "2", 255.0f, 255 }, { "3", 0.5f, 1 },
        { "8", 200.5f, 201 },  { "11", 10.01f, 10 },  { "12", 254.99f, 255 }, { "17", 17.0f, 17 },
        { "15", 15.5f, 16 },   { "18", 99.99f, 100 }, { "19", 19.2f, 19 },   { "16", 16.7f, 17 },
        { "20", 20.0f, 20 },   { "21", 128.5f, 129 },
        { "10", 3.0f, 3 },     { "10", 7.5f, 8 },
        { "14", 1.0f, 1 },     { "14", 0.0f, 0 },
        { "5", 1.0f, 255 },    { "5", 0.0f, 0 },     // Autogain: x 255
        { "6", 20.0f, 21 },    { "6", 0.0f, 1 },     // Meter Image: + 1
        { "7", 15.0f, 15 },    { "7", 0.0f, 0 },
        { "22", 1.0f, 1 },
        { "10", 3.0f, 15 },    { "10", 0.0f, 12 },   // Mode: + 12 in Dual Mono
        { "22", 0.0f, 0 },
        { "10", 4.0f, 4 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " = " + juce::String (row.value));
        sim.log().clear();
        plugin.set (row.id, row.value);

        const auto knob = juce::String (row.id).getIntValue();
        EXPECT_EQ (awaitKnob (knob), row.unitValue);
        EXPECT_EQ (unit.knob (knob), row.unitValue);
    }

    EXPECT_TRUE (sim.log().count (unitsim::RequestLog::ofKind (LogEntry::Kind::badKnobPair)) == 0);
}

TEST_F (KnobRoadTest, PluginInitClosesTheRoadButNotThePush)
{
    Instance plugin;
    plugin.state().setProperty (DEVICE_IP, unitIp, nullptr);
    ASSERT_TRUE ((bool) plugin.state()[PLUGIN_INIT]);

    // While initialising, parameters and the Dual Mono copy still change; nothing is queued.
    plugin.set ("0", 100.0f);
    plugin.set ("22", 1.0f);
    EXPECT_FLOAT_EQ (plugin.value ("15"), 100.0f);
    EXPECT_TRUE ((bool) plugin.state()[DUAL_MONO]);

    plugin.state().setProperty (PLUGIN_INIT, false, nullptr);
    plugin.set ("1", 50.0f);
    EXPECT_EQ (awaitKnob (1), 50);
    for (int knob : { 0, 10, 15, 22 })
        EXPECT_EQ (changesOf (knob), 0u) << knob;

    // The push is not gated: every parameter, converted, in one go.
    plugin.state().setProperty (PLUGIN_INIT, true, nullptr);
    plugin.set ("5", 1.0f);
    plugin.set ("6", 4.0f);
    plugin.set ("10", 2.0f);
    sim.log().clear();
    plugin.access.pushAllParametersToDevice();

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return changesOf (7) > 0; }, waitMs));
    const std::pair<int, int> expected[] = {
        { 0, 100 }, { 1, 50 }, { 2, 0 }, { 3, 0 }, { 5, 255 }, { 6, 5 }, { 7, 8 }, { 8, 0 }, { 10, 14 },
        { 11, 0 }, { 12, 0 }, { 14, 0 }, { 15, 100 }, { 16, 0 }, { 17, 0 }, { 18, 0 }, { 19, 0 }, { 20, 0 },
        { 21, 0 }, { 22, 1 },
    };
    for (const auto& [knob, value] : expected)
    {
        EXPECT_EQ (unit.knob (knob), value) << knob;
        EXPECT_GT (plugin.access.pushTime (knob), 0) << knob;
    }
    EXPECT_EQ (knobPaths().size(), 1u);
    for (int knob : { 4, 9, 13 })
        EXPECT_EQ (plugin.access.pushTime (knob), 0) << knob;
}

TEST_F (KnobRoadTest, PushWithoutAUnitDoesNothing)
{
    Instance plugin;
    plugin.access.pushAllParametersToDevice();
    testsupport::pumpFor (settleMs);

    for (int knob = 0; knob < KAW::PluginProcessor::numKnobSlots; ++knob)
        EXPECT_EQ (plugin.access.pushTime (knob), 0) << knob;
    EXPECT_TRUE (sim.log().entries().empty());
}

TEST_F (KnobRoadTest, DualMonoCopiesTheFirstChannelAndResendsMode)
{
    Instance plugin;
    plugin.bindTo (unitIp);
    plugin.set ("0", 100.0f);
    plugin.set ("15", 40.0f);
    plugin.set ("10", 3.0f);
    ASSERT_EQ (awaitKnob (10), 3);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! plugin.access.knobRequestInFlight(); }, waitMs));
    sim.log().clear();

    plugin.set ("22", 1.0f);
    EXPECT_FLOAT_EQ (plugin.value ("15"), 100.0f);
    EXPECT_TRUE ((bool) plugin.state()[DUAL_MONO]);
    EXPECT_EQ (awaitKnob (22), 1);

    // One batch: the copied knob, Mode + 12 and the switch itself; equal partners are not sent.
    ASSERT_EQ (knobPaths().size(), 1u);
    EXPECT_EQ (knobPaths()[0], "/knob?10/15/15/100/22/1");

    sim.log().clear();
    plugin.set ("22", 0.0f);
    EXPECT_EQ (awaitKnob (22), 0);
    EXPECT_EQ (knobPaths(), std::vector<std::string> { "/knob?10/3/22/0" });
    EXPECT_FLOAT_EQ (plugin.value ("15"), 100.0f);
    EXPECT_FALSE ((bool) plugin.state()[DUAL_MONO]);
}

TEST_F (KnobRoadTest, AutomationOnAnotherThreadGoesToTheUnitOnly)
{
    Instance first, second;
    first.bindTo (unitIp);
    second.bindTo (unitIp);

    std::size_t allocations = 99;
    std::thread automation ([&]
    {
        auto& attack = first.parameter ("0");
        const auto normalised = attack.convertTo0to1 (77.0f);
        testsupport::ScopedAllocationCounter counter;
        attack.setValueNotifyingHost (normalised);
        allocations = counter.allocations();
    });
    automation.join();

    EXPECT_EQ (allocations, 0u) << "the audio thread's road may not allocate";
    EXPECT_EQ (awaitKnob (0), 77);
    testsupport::pumpFor (settleMs);
    EXPECT_FLOAT_EQ (second.value ("0"), 0.0f);
    EXPECT_EQ (changesOf (0), 1u);

    // Dual Mono from automation: the state property follows on the message thread.
    std::thread dualMonoAutomation ([&] { first.set ("22", 1.0f); });
    dualMonoAutomation.join();
    EXPECT_TRUE (first.access.dualMono());
    EXPECT_FLOAT_EQ (first.value ("15"), 77.0f);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return (bool) first.state()[DUAL_MONO]; }, waitMs));
    EXPECT_EQ (awaitKnob (15), 77);
    EXPECT_EQ (awaitKnob (10), 12);
    EXPECT_FALSE (second.access.dualMono());
}

// Host automation of every parameter, switches included, with bypass edges in between, on a
// thread standing in for the audio thread of a host that runs audio callbacks, while the message
// thread runs. That thread allocates nothing and makes no system call: it posts nothing, wakes
// nobody, writes to no pipe and never waits for a lock; yet every value reaches the unit, and
// DUAL_MONO and the bypass state reach the message thread.
TEST_F (KnobRoadTest, AutomationOnTheAudioThreadAllocatesNothingAndMakesNoSystemCall)
{
    Instance plugin;
    plugin.bindTo (unitIp);
    auto& processor = *plugin.processor;
    processor.prepareToPlay (48000.0, 64);

    constexpr float rounds[] = { 0.75f, 0.25f, 0.5f }; // switches on, off, on
    std::atomic<bool> done { false };
    std::size_t allocations = 0;
    testsupport::ScopedSystemCallTrap::Result firstSystemCall;
    int systemCalls = 0;
    int runtimeCalls = 0;
    bool watchedEveryCall = true;
    bool watched = false;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 64);
        juce::MidiBuffer midi;
        const auto giveUpAt = juce::Time::getMillisecondCounter() + (juce::uint32) waitMs;

        // The sender watches the callbacks once it has seen them.
        while (! plugin.access.knobSenderWatchingAudio() && juce::Time::getMillisecondCounter() < giveUpAt)
        {
            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        watched = plugin.access.knobSenderWatchingAudio();

        bool bypassed = false;
        for (const auto fraction : rounds)
        {
            for (auto* parameter : processor.getParameters())
            {
                auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
                const auto normalised = ranged.convertTo0to1 (ranged.convertFrom0to1 (fraction));
                bypassed = ! bypassed;

                testsupport::ScopedSystemCallTrap::Result call;
                {
                    testsupport::ScopedAllocationCounter counter;
                    testsupport::ScopedSystemCallTrap trap (call);
                    ranged.setValueNotifyingHost (normalised);
                    if (bypassed)
                        processor.processBlockBypassed (buffer, midi);
                    else
                        processor.processBlock (buffer, midi);

                    allocations += counter.allocations();
                }

                if (firstSystemCall.call < 0)
                    firstSystemCall = call;
                systemCalls += call.calls;
                runtimeCalls += call.runtimeCalls;
                watchedEveryCall = watchedEveryCall && call.watchedThroughout;

                // As a host's audio thread waits for its next block.
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        processor.processBlock (buffer, midi);
        done = true;
    });

    // Meanwhile the message thread keeps asking JUCE whether it is the message thread, as much of
    // JUCE does: that question takes a mutex, which the audio thread must never wait for.
    testsupport::pumpUntil ([&]
                            {
                                for (int i = 0; i < 1000; ++i)
                                    juce::MessageManager::existsAndIsCurrentThread();
                                return done.load();
                            },
                            60000);
    audio.join();

    ASSERT_TRUE (watched);
    EXPECT_EQ (allocations, 0u);
    if (testsupport::ScopedSystemCallTrap::isAvailable())
    {
        Dl_info caller {};
        const auto callerName = dladdr (firstSystemCall.calledFrom, &caller) != 0 && caller.dli_sname != nullptr ? caller.dli_sname : "?";
        EXPECT_EQ (systemCalls, 0) << "the audio thread made " << systemCalls << " system calls, the first " << firstSystemCall.call
                                   << " from " << firstSystemCall.calledFrom << " (" << callerName << ")";
        EXPECT_TRUE (watchedEveryCall) << "a call that the trap cannot make for the thread ended a watch";
        RecordProperty ("sanitizerRuntimeCalls", runtimeCalls);
    }

    auto& apvts = processor.getValueTreeState();
    const auto unitHoldsEveryValue = [&]
    {
        for (auto* parameter : processor.getParameters())
        {
            const auto& id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).paramID;
            const auto knob = id.getIntValue();
            const auto expected = KAW::PluginProcessor::toUnitValue (knob, apvts.getRawParameterValue (id)->load(), true);

            if (unit.knob (knob) != (int) expected)
                return false;
        }
        return true;
    };
    EXPECT_TRUE (testsupport::pumpUntil (unitHoldsEveryValue, waitMs));
    EXPECT_TRUE (plugin.access.dualMono());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return (bool) plugin.state()[DUAL_MONO]; }, waitMs));

    plugin.access.takeBypassFromAudioThread();
    EXPECT_FALSE (plugin.access.hostBypassed());
    EXPECT_EQ (plugin.state()[DEVICE_IP].toString(), unitIp);

    if (! testsupport::ScopedSystemCallTrap::isAvailable())
        GTEST_SKIP() << "the audio thread's system calls were not watched: " << testsupport::ScopedSystemCallTrap::unavailableReason();
}

TEST_F (KnobRoadTest, InstancesOfOneUnitShareMessageThreadChanges)
{
    sim.addUnit (unitConfig (otherUnitIp));
    Instance first, second, elsewhere, unbound;
    second.set ("1", 200.0f); // while unbound: goes nowhere
    first.bindTo (unitIp);
    second.bindTo (unitIp);
    elsewhere.bindTo (otherUnitIp);

    const auto before = (juce::int64) juce::Time::getMillisecondCounter();
    first.set ("0", 100.0f);
    const auto after = (juce::int64) juce::Time::getMillisecondCounter();

    EXPECT_FLOAT_EQ (second.value ("0"), 100.0f);
    EXPECT_FLOAT_EQ (elsewhere.value ("0"), 0.0f);
    EXPECT_FLOAT_EQ (unbound.value ("0"), 0.0f);
    EXPECT_GE (second.access.peerEchoDeadline (0), before + 50);
    EXPECT_LE (second.access.peerEchoDeadline (0), after + 50);

    // The peer's copy goes neither back to the unit nor on: one change of knob 0 reaches the unit.
    second.set ("3", 5.0f);
    EXPECT_FLOAT_EQ (first.value ("3"), 5.0f);
    EXPECT_EQ (awaitKnob (3), 5);
    EXPECT_EQ (awaitKnob (0), 100);
    testsupport::pumpFor (settleMs);
    EXPECT_EQ (firstSendsOf (0, { &first, &second }), 1u);
    EXPECT_EQ (firstSendsOf (3, { &first, &second }), 1u);
    EXPECT_EQ (sim.log().count (unitsim::RequestLog::ofKind (LogEntry::Kind::httpRequest, otherUnitIp)), 0u);

    // Inside the echo window a change is dropped; after it, it goes out.
    second.access.setPeerEchoDeadline (0, after + 60000);
    second.set ("0", 120.0f);
    EXPECT_FLOAT_EQ (first.value ("0"), 100.0f);
    second.access.setPeerEchoDeadline (0, 0);
    second.set ("0", 130.0f);
    EXPECT_FLOAT_EQ (first.value ("0"), 130.0f);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return changesOf (0) >= 2; }, waitMs));
    EXPECT_EQ (unit.knob (0), 130);
    testsupport::pumpFor (settleMs);
    EXPECT_EQ (firstSendsOf (0, { &first, &second }), 2u) << describeChanges (0);

    // Dual Mono from a peer: followed, but nothing copied and nothing queued there.
    sim.log().clear();
    first.set ("22", 1.0f);
    EXPECT_TRUE (second.access.dualMono());
    EXPECT_TRUE ((bool) second.state()[DUAL_MONO]);
    EXPECT_FLOAT_EQ (second.value ("16"), 0.0f) << "the second instance copied Release to Release2";
    EXPECT_EQ (awaitKnob (22), 1);
    testsupport::pumpFor (settleMs);
    EXPECT_EQ (firstSendsOf (22, { &first, &second }), 1u);
    EXPECT_EQ (firstSendsOf (10, { &first, &second }), 1u);
}

TEST_F (KnobRoadTest, ASlowListenerDoesNotLetAPeerChangeEchoBack)
{
    // A listener that takes longer than the echo window, called before the knob road (JUCE calls
    // a parameter's listeners last-added first), as a busy editor might.
    struct SlowListener : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { juce::Thread::sleep (120); }
        void parameterGestureChanged (int, bool) override {}
    } slow;

    Instance first, second;
    first.bindTo (unitIp);
    second.bindTo (unitIp);
    second.parameter ("0").addListener (&slow);

    first.set ("0", 90.0f);
    EXPECT_FLOAT_EQ (second.value ("0"), 90.0f);

    first.set ("1", 1.0f); // marker from the same sender
    EXPECT_EQ (awaitKnob (1), 1);
    testsupport::pumpFor (settleMs);
    EXPECT_EQ (changesOf (0), 1u) << describeChanges (0);

    second.parameter ("0").removeListener (&slow);
}

TEST_F (KnobRoadTest, IdentifyBlinksTheBypassKeyAndRestoresIt)
{
    Instance plugin;
    plugin.processor->startIdentify();
    EXPECT_FALSE (plugin.access.identifyBlinkerExists()) << "no unit bound";

    // Bypass on, and the road closed: the blink is not gated and changes no parameter.
    plugin.set ("14", 1.0f);
    plugin.state().setProperty (DEVICE_IP, unitIp, nullptr);
    plugin.processor->startIdentify();
    ASSERT_TRUE (plugin.access.identifyBlinkerExists());

    testsupport::pumpUntil ([&] { return changesOf (14) >= 21; }, 15000);

    std::vector<int> values;
    for (const auto& e : sim.log().entries())
        if (knobChangeOf (14) (e))
            values.push_back (e.value);

    ASSERT_GE (values.size(), 2u);
    EXPECT_LE (values.size(), 21u);
    EXPECT_EQ (values.front(), 1);
    EXPECT_EQ (values[values.size() - 2], 0);
    EXPECT_EQ (values.back(), 1) << "the Bypass value held at the start comes last";
    EXPECT_FLOAT_EQ (plugin.value ("14"), 1.0f);
}

TEST_F (KnobRoadTest, IdentifyKeepsTheBypassParameterAndARestartEndsOnIt)
{
    Instance plugin;
    plugin.set ("14", 0.0f);
    plugin.state().setProperty (DEVICE_IP, unitIp, nullptr);
    plugin.processor->startIdentify();

    // The unit reports its toggled key: the parameter does not take it.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return changesOf (14) >= 1; }, waitMs));
    std::vector<int> toggled (KAW::PluginProcessor::numKnobSlots, 0);
    toggled[6] = 1;
    toggled[14] = 1;
    plugin.access.applyDeviceJson (statetest::knobReport (toggled), unitIp);
    EXPECT_FLOAT_EQ (plugin.value ("14"), 0.0f);

    sim.log().clear();
    plugin.processor->startIdentify();

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return changesOf (14) >= 21; }, 15000)) << describeChanges (14);
    EXPECT_EQ (awaitKnob (14), 0) << "the Bypass value from before the first blink comes last";
}
