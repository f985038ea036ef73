/*
 * Runs a real KAW::PluginProcessor against a simulated unit that streams UDP reports to this
 * process, and checks what each report does to the processor's parameters and state tree. The
 * fixture binds the processor's state to the unit's address and stream port and waits until
 * exactly one UDP socket is open on that port. It then subscribes a recording listener to the
 * shared stream hub. Tests either let the unit stream its current frame until a condition holds,
 * or send hand-made datagrams from the unit's address through deliver. Snapshots of all
 * parameters, override flags, meter properties and PLUGIN_INIT show that a report changed nothing
 * beyond what it carries.
 */
#include "core/PluginProcessor.h"
#include "link/StateIdentifiers.h"
#include "stream/StreamTestSupport.h"
#include "support/MessageLoop.h"
#include "support/ProcessorTestAccess.h"

#include "unitsim/Simulator.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace StateIdentifiers;
using namespace std::string_literals;
using streamtest::DatagramSender;
using streamtest::RecordingListener;
using testsupport::pumpFor;
using testsupport::pumpPending;
using testsupport::pumpUntil;

namespace
{
constexpr int streamPort = 50001;
// Upper bound in milliseconds for every wait made through waitFor.
constexpr int deadlineMs = 10000;
// The simulated unit's send period in milliseconds.
constexpr int streamIntervalMs = 20;
// Receives the first element of the compressor array, while COMP receives the second.
const juce::Identifier compRight ("COMP_R");

struct Snapshot
{
    // Normalised values in the processor's parameter order, plus one flag per top-level child of
    // the state, which is void for a child without a MANUAL_OVERRIDE child.
    std::vector<float> parameters;
    std::vector<juce::var> flags;
    juce::var comp, compR, pluginInit;

    bool operator== (const Snapshot& other) const
    {
        return parameters == other.parameters && flags == other.flags && comp == other.comp
               && compR == other.compR && pluginInit == other.pluginInit;
    }
};

// A processor bound to one simulated unit on 127.0.0.2 that streams to this process.
class UnitReports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fails at once if the sender could not be set up on the unit's address.
        ASSERT_TRUE (sender.isReady());

        unitsim::UnitConfig config;
        config.address = streamtest::unitAddress;
        config.streamTarget = streamtest::hubAddress;
        config.streamPort = streamPort;
        config.streamIntervalMs = streamIntervalMs;
        // The unit starts silent, so each test decides when a frame is streamed.
        config.streaming = false;
        ASSERT_NO_THROW (unit = &simulator.addUnit (config));
        // Baseline meters: a streamed frame sets COMP to -100 and COMP_R to -200, the starting
        // point that several tests check against.
        unit->setMeters (-100, -200);

        // Writing the address and port makes the processor open its receiver. The wait below
        // confirms exactly one socket on the port before the listener is added.
        state.setProperty (DEVICE_IP, streamtest::unitAddress, nullptr);
        state.setProperty (DEVICE_PORT, streamPort, nullptr);
        ASSERT_TRUE (pumpUntil ([] { return streamtest::countUdpSocketsOnPort (streamPort) == 1; }, deadlineMs));
        // The hub is shared, so the listener is removed again in TearDown.
        hub->subscribe (streamPort, &bystander);
    }

    void TearDown() override { hub->unsubscribe (streamPort, &bystander); }

    juce::RangedAudioParameter& parameterOf (int knob) const
    {
        // Parameter IDs are the knob numbers as text.
        auto* parameter = processor->getValueTreeState().getParameter (juce::String (knob));
        EXPECT_NE (parameter, nullptr) << knob;
        return *parameter;
    }

    float valueOf (int knob) const
    {
        const auto& parameter = parameterOf (knob);
        // Denormalised, so a knob at 255 reads as 255 rather than as a 0..1 fraction.
        return parameter.convertFrom0to1 (parameter.getValue());
    }

    juce::ValueTree parameterChild (int knob) const
    {
        // A knob's child is the one whose "id" property equals the knob number; the result is an
        // invalid tree when there is none.
        return state.getChildWithProperty ("id", juce::String (knob));
    }

    // The unit's override flag as recorded under the knob's "PARAM" child; void when none.
    juce::var flagOf (int knob) const
    {
        return parameterChild (knob).getChildWithName (MANUAL_OVERRIDE).getProperty (MANUAL_OVERRIDE);
    }

    Snapshot snapshot() const
    {
        Snapshot s;
        for (auto* parameter : processor->getParameters())
            s.parameters.push_back (parameter->getValue());
        for (auto child : state)
            s.flags.push_back (child.getChildWithName (MANUAL_OVERRIDE).getProperty (MANUAL_OVERRIDE));
        s.comp = state.getProperty (COMP);
        s.compR = state.getProperty (compRight);
        s.pluginInit = state.getProperty (PLUGIN_INIT);
        return s;
    }

    static bool waitFor (const std::function<bool()>& condition) { return pumpUntil (condition, deadlineMs); }

    // Streams until every datagram of the unit's current frame has been applied, then stops.
    bool streamCurrentFrame (const std::function<bool()>& landed)
    {
        // Streams only while waiting and then stops; pumpPending drains messages already queued,
        // so later checks see a settled state.
        unit->setStreaming (true);
        const auto ok = waitFor (landed);
        unit->setStreaming (false);
        pumpPending();
        return ok;
    }

    // Sends one text from the unit's address and waits until the processor has had it.
    bool deliver (const std::string& bytes)
    {
        // The count is taken before sending, so the wait ends on this datagram and not an earlier
        // one.
        const auto before = bystander.numReceived();
        if (! sender.send (streamPort, bytes) || ! waitFor ([&] { return bystander.numReceived() > before; }))
            return false;

        const auto text = bystander.received().back().text;
        // A text without the separator leaves no parts in the state to wait for, so only pending
        // messages are drained.
        const auto separator = text.indexOf ("]],");
        if (separator < 0)
        {
            pumpPending();
            return true;
        }

        // {"knobs":[[1,0,0,0,0]], "comp":[1,2]} becomes {"knobs":[[1,0,0,0,0]]} and
        // {"comp":[1,2]}. The wait ends when the state holds both, so the processor has handled
        // the whole text.
        const auto knobs = text.substring (0, separator + 2) + "}";
        const auto comp = "{" + text.substring (separator + 4);
        return waitFor ([&] { return state.getProperty (UDP_JSON_DATA_KNOBS).toString() == knobs
                                     && state.getProperty (UDP_JSON_DATA_COMP).toString() == comp; });
    }

    // Members are built in declaration order: the processor first, then access and state taken
    // from it. Moving the processor below them would use it before it exists.
    std::unique_ptr<KAW::PluginProcessor> processor { dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()) };
    KAW::ProcessorTestAccess access { *processor };
    juce::ValueTree state { access.state() };
    std::shared_ptr<KAW::UdpStreamHub> hub { KAW::UdpStreamHub::getShared() };
    RecordingListener bystander; // subscribed after the receiver: sees each datagram after it
    DatagramSender sender { streamtest::unitAddress };
    unitsim::Simulator simulator { unitsim::SimulatorConfig { false, unitsim::protocol::discoveryPort } };
    unitsim::Unit* unit = nullptr;
};

struct KnobCase
{
    int knob;
    // unitValue is what the unit reports; parameterValue is the denormalised value the parameter
    // must end up with.
    int unitValue;
    std::optional<float> parameterValue; // none: the knob has no parameter
};

// Unit value -> parameter value for every knob the unit reports (Dual Mono off in the report).
const KnobCase knobTable[] = {
    { 0, 100, 100.0f },  { 1, 37, 37.0f },    { 2, 255, 255.0f },  { 3, 12, 12.0f },
    { 4, 99, {} },       { 5, 255, 1.0f },    { 6, 21, 20.0f },    { 7, 15, 15.0f },
    { 8, 200, 200.0f },  { 9, 50, {} },       { 10, 7, 7.0f },     { 11, 11, 11.0f },
    { 12, 128, 128.0f }, { 13, 77, {} },      { 14, 1, 1.0f },     { 15, 15, 15.0f },
    { 16, 16, 16.0f },   { 17, 17, 17.0f },   { 18, 18, 18.0f },   { 19, 19, 19.0f },
    { 20, 20, 20.0f },   { 21, 21, 21.0f },   { 22, 0, 0.0f },
};

// A second frame: edges of the conversions, Dual Mono on in the report.
const KnobCase edgeTable[] = {
    { 0, 300, 255.0f }, { 1, -5, 0.0f }, { 5, 0, 0.0f },  { 6, 1, 0.0f },     { 7, 40, 15.0f },
    { 10, 15, 3.0f },   { 14, 0, 0.0f }, { 22, 1, 1.0f }, { 2, 254, 254.0f },
};

template <size_t N>
bool tableHolds (const KnobCase (&table)[N], const std::function<float (int)>& valueOf)
{
    for (const auto& row : table)
        if (row.parameterValue.has_value() && std::abs (valueOf (row.knob) - *row.parameterValue) > 0.001f)
            return false;
    return true;
}
} // namespace

TEST_F (UnitReports, ParametersFollowEveryKnobOfTheUnit)
{
    for (const auto& row : knobTable)
        unit->setKnob (row.knob, row.unitValue);

    const auto value = [this] (int knob) { return valueOf (knob); };
    // The wait ends only when every row holds, not just the first knob to change.
    ASSERT_TRUE (streamCurrentFrame ([&] { return tableHolds (knobTable, value); }));

    for (const auto& row : knobTable)
    {
        const auto* parameter = processor->getValueTreeState().getParameter (juce::String (row.knob));
        // A knob without a parameter gets neither a parameter nor a child in the state.
        if (! row.parameterValue.has_value())
        {
            EXPECT_EQ (parameter, nullptr) << row.knob;
            EXPECT_FALSE (parameterChild (row.knob).isValid()) << row.knob;
            continue;
        }

        EXPECT_NEAR (valueOf (row.knob), *row.parameterValue, 0.001f) << "knob " << row.knob;
    }

    // Switches hold 0 or 1 as their normalised value, whatever the unit reported for on.
    EXPECT_EQ (parameterOf (5).getValue(), 1.0f);
    EXPECT_EQ (parameterOf (14).getValue(), 1.0f);

    // The second frame moves only the edge rows, and the others keep their values from the first.
    // Knob 22 goes to 1, so knob 10's reported 15 reads as 3.
    for (const auto& row : edgeTable)
        unit->setKnob (row.knob, row.unitValue);

    ASSERT_TRUE (streamCurrentFrame ([&] { return tableHolds (edgeTable, value); }));
    for (const auto& row : edgeTable)
        EXPECT_NEAR (valueOf (row.knob), *row.parameterValue, 0.001f) << "knob " << row.knob;
}

TEST_F (UnitReports, ModeIsReadWithTheDualMonoStateOfTheSameReport)
{
    struct Row
    {
        int dualMono, unitMode;
        float mode;
    };

    // With Dual Mono on the reported Mode is 12 less (15 gives 3, 22 gives 10, 12 gives 0); with
    // it off the value passes through.
    const Row rows[] = { { 1, 15, 3.0f }, { 1, 22, 10.0f }, { 0, 4, 4.0f }, { 1, 12, 0.0f }, { 0, 9, 9.0f } };

    for (const auto& row : rows)
    {
        // Both knobs change between two datagrams, so no half-changed report is ever streamed.
        unit->setStreaming (false);
        testsupport::pumpFor (150);
        unit->setKnob (22, row.dualMono);
        unit->setKnob (10, row.unitMode);
        unit->setStreaming (true);
        // Both knobs must match together, so a Mode read with the previous Dual Mono state cannot
        // pass.
        ASSERT_TRUE (streamCurrentFrame ([&] { return std::abs (valueOf (10) - row.mode) < 0.001f
                                                      && std::abs (valueOf (22) - (float) row.dualMono) < 0.001f; }))
            << "Dual Mono " << row.dualMono << ", unit Mode " << row.unitMode << " gave " << valueOf (10);
    }
}

TEST_F (UnitReports, OverrideFlagsLandUnderEachParameter)
{
    unit->setOverride (3, true);
    unit->setOverride (9, true); // no parameter: no child anywhere
    unit->setKnob (0, 1);
    ASSERT_TRUE (streamCurrentFrame ([&] { return valueOf (0) == 1.0f; }));

    // Every PARAM child holds exactly one child, its MANUAL_OVERRIDE flag: 23 reported knobs minus
    // the 3 without parameters leaves 20.
    int children = 0;
    for (auto child : state)
        if (child.hasType ("PARAM"))
        {
            EXPECT_EQ (child.getNumChildren(), 1) << child.getProperty ("id").toString();
            children += child.getChildWithName (MANUAL_OVERRIDE).isValid() ? 1 : 0;
        }

    EXPECT_EQ (children, 20);
    EXPECT_EQ (flagOf (3), juce::var (true));
    EXPECT_EQ (flagOf (0), juce::var (false));

    // Flipping the flags in the next frame updates the existing flag children in place.
    unit->setOverride (3, false);
    unit->setOverride (0, true);
    unit->setKnob (0, 2);
    ASSERT_TRUE (streamCurrentFrame ([&] { return valueOf (0) == 2.0f; }));
    EXPECT_EQ (flagOf (3), juce::var (false));
    EXPECT_EQ (flagOf (0), juce::var (true));
    EXPECT_EQ (parameterChild (3).getNumChildren(), 1) << "the child is updated, not added again";
}

TEST_F (UnitReports, OverrideFlagFormsAndMissingFlags)
{
    struct Row
    {
        const char* entry;
        bool flag;
    };

    // true or any nonzero number sets the flag; 0, false, a missing fifth element, a string, null
    // and an array all give false.
    const Row rows[] = {
        { "[1,0,0,0,true]", true }, { "[2,0,0,0,1]", true },   { "[3,0,0,0,2.5]", true },
        { "[4,0,0,0,0]", false },   { "[5,0,0,0,false]", false }, { "[6,0,0,0]", false },
        { "[7]", false },           { "[8,0,0,0,\"yes\"]", false }, { "[9,0,0,0,null]", false },
        { "[10,0,0,0,[1]]", false },
    };

    for (const auto& row : rows)
    {
        // Clearing the flag child first means a false result shows the report wrote false, not
        // that an older value survived.
        state.getChildWithProperty ("id", "0").removeAllChildren (nullptr);
        ASSERT_TRUE (deliver (std::string ("{\"knobs\":[") + row.entry + "], \"comp\":[1,2]}")) << row.entry;
        EXPECT_EQ (flagOf (0), juce::var (row.flag)) << row.entry;
    }
}

TEST_F (UnitReports, FirstCompleteReportEndsTheInitialWait)
{
    // PLUGIN_INIT starts true: the initial wait for the unit's first complete report.
    EXPECT_TRUE (static_cast<bool> (state.getProperty (PLUGIN_INIT)));

    // An empty knob list and a report cut short by a non-array entry are not complete.
    ASSERT_TRUE (deliver (R"({"knobs":[], "x":[[1]], "comp":[5,6]})"));
    EXPECT_TRUE (static_cast<bool> (state.getProperty (PLUGIN_INIT)));
    EXPECT_EQ (state.getProperty (COMP), juce::var (6));

    // The entry 5 is not an array, so the list stops there. Knob 0 takes 10, and the entry after
    // it, which would have set knob 2 to 1, is not applied.
    ASSERT_TRUE (deliver (R"({"knobs":[[10,0,0,0,0],5,[1,0,0,0,0]], "comp":[7,8]})"));
    EXPECT_TRUE (static_cast<bool> (state.getProperty (PLUGIN_INIT)));
    EXPECT_EQ (valueOf (0), 10.0f) << "entries before the bad one stay applied";
    EXPECT_EQ (valueOf (2), 0.0f);
    EXPECT_EQ (state.getProperty (COMP), juce::var (8)) << "the compressor part is a report of its own";

    // Within one text, a cut-short knob list also drops the "comp" member.
    access.applyDeviceJson (R"({"knobs":[[11,0,0,0,0],5], "comp":[7,9]})", streamtest::unitAddress);
    EXPECT_EQ (valueOf (0), 11.0f);
    EXPECT_EQ (state.getProperty (COMP), juce::var (8));

    unit->setKnob (0, 42);
    // Only a complete streamed frame clears PLUGIN_INIT, and applyingRemote is false again once
    // that frame has been applied.
    ASSERT_TRUE (streamCurrentFrame ([&] { return ! static_cast<bool> (state.getProperty (PLUGIN_INIT)); }));
    EXPECT_EQ (valueOf (0), 42.0f);
    EXPECT_FALSE (access.applyingRemote());
}

TEST_F (UnitReports, FirstCompleteReportAfterStartUpSendsNothingBack)
{
    // Counts the /knob? requests the simulator logged for the unit's address.
    const auto knobRequests = [&] { return simulator.log().count (unitsim::RequestLog::requestFor (streamtest::unitAddress, "/knob?")); };

    // Values away from the parameters' defaults, so that the report moves them.
    unit->setKnob (0, 42);
    unit->setKnob (10, 3);
    unit->setKnob (12, 99);
    ASSERT_TRUE (streamCurrentFrame ([&] { return ! static_cast<bool> (state.getProperty (PLUGIN_INIT)); }));
    EXPECT_EQ (valueOf (0), 42.0f);
    EXPECT_EQ (valueOf (12), 99.0f);

    // Many sender ticks: anything the report had queued would have gone out by now.
    pumpFor (200);
    EXPECT_EQ (knobRequests(), 0u);

    // The road itself is open: the user's own change goes out.
    parameterOf (1).setValueNotifyingHost (parameterOf (1).convertTo0to1 (77.0f));
    EXPECT_TRUE (waitFor ([&] { return knobRequests() > 0; }));
}

TEST_F (UnitReports, InitialWaitSetAgainReappliesTheLastKnobReport)
{
    unit->setKnob (0, 42);
    ASSERT_TRUE (streamCurrentFrame ([&] { return valueOf (0) == 42.0f; }));

    // The local change to 5 is overwritten as soon as PLUGIN_INIT is set again, without pumping:
    // the stored knob report is reapplied at once and the flag cleared.
    parameterOf (0).setValueNotifyingHost (parameterOf (0).convertTo0to1 (5.0f));
    state.setProperty (PLUGIN_INIT, true, nullptr);

    EXPECT_EQ (valueOf (0), 42.0f);
    EXPECT_FALSE (static_cast<bool> (state.getProperty (PLUGIN_INIT)));
}

TEST_F (UnitReports, MouseDragHoldsKnobsThatAreNotOverridden)
{
    // While MOUSE_DRAG is set, knobs without an override keep their value but still record their
    // flag; knob 1 is overridden and follows the unit.
    state.setProperty (MOUSE_DRAG, true, nullptr);
    unit->setKnob (0, 50);
    unit->setKnob (1, 60);
    unit->setOverride (1, true);
    ASSERT_TRUE (streamCurrentFrame ([&] { return valueOf (1) == 60.0f; }));
    EXPECT_EQ (valueOf (0), 0.0f);
    EXPECT_EQ (flagOf (0), juce::var (false)) << "the flag is recorded all the same";

    // Once the drag ends, the next frame applies the held knob 0.
    state.setProperty (MOUSE_DRAG, false, nullptr);
    unit->setKnob (1, 61);
    ASSERT_TRUE (streamCurrentFrame ([&] { return valueOf (1) == 61.0f; }));
    EXPECT_EQ (valueOf (0), 50.0f);
}

TEST_F (UnitReports, RestoreHoldKeepsKnobsUntilTwoSecondsAfterTheirPush)
{
    const auto now = static_cast<juce::int64> (juce::Time::getMillisecondCounter());
    access.restoreHoldActive() = true;
    access.setPushTime (0, 0);          // not pushed since the restore: held
    access.setPushTime (1, now);        // pushed just now: held for 2 s
    access.setPushTime (2, now - 5000); // pushed long ago: taken

    for (int knob : { 0, 1, 2, 3 })
        unit->setKnob (knob, 90 + knob);
    unit->setOverride (3, true); // overridden: taken whatever the hold says

    // Knobs 2 and 3 follow the frame, while knobs 0 and 1 stay at 0 as long as the hold applies.
    ASSERT_TRUE (streamCurrentFrame ([&] { return valueOf (2) == 92.0f && valueOf (3) == 93.0f; }));
    EXPECT_EQ (valueOf (0), 0.0f);
    EXPECT_EQ (valueOf (1), 0.0f);

    // With the hold off, the next frame applies every knob, including those held before.
    access.restoreHoldActive() = false;
    unit->setKnob (2, 80);
    ASSERT_TRUE (streamCurrentFrame ([&] { return valueOf (2) == 80.0f; }));
    EXPECT_EQ (valueOf (0), 90.0f);
    EXPECT_EQ (valueOf (1), 91.0f);
}

TEST_F (UnitReports, MeterValuesFromTheUnit)
{
    unit->setMeters (-500, -1200); // the unit sends "comp":[second, first]
    // COMP ends at the first value given to setMeters and COMP_R at the second, because the unit
    // sends them in reverse order.
    ASSERT_TRUE (streamCurrentFrame ([&] { return state.getProperty (COMP) == juce::var (-500); }));
    EXPECT_EQ (state.getProperty (compRight), juce::var (-1200));
}

TEST_F (UnitReports, CompressorPartForms)
{
    // A sentinel no row produces, so any write to either property shows.
    constexpr int untouched = 4242;
    constexpr int intMin = std::numeric_limits<int>::min();
    constexpr int intMax = std::numeric_limits<int>::max();

    struct Row
    {
        const char* comp;
        std::optional<int> comp0, compR;
    };

    // A single value or a one-element array goes to COMP only; a longer array puts its second
    // element in COMP and its first in COMP_R. Doubles truncate toward zero (1.9 gives 1, -2.7
    // gives -2), strings give their leading number, true gives 1, null gives 0, and elements
    // beyond int clamp to its limits. A bare 7.5 or 9999999999, an empty array, a string or an
    // object change nothing.
    const Row rows[] = {
        { "[11,22]", 22, 11 },
        { "[33]", 33, {} },
        { "7", 7, {} },
        { "7.5", {}, {} },
        { "[]", {}, {} },
        { "\"x\"", {}, {} },
        { "{\"a\":1}", {}, {} },
        { "9999999999", {}, {} },
        { "[1.9,-2.7,5]", -2, 1 },
        { "[\"12abc\",true]", 1, 12 },
        { "[1e300,-1e300]", intMin, intMax },
        { "[\"-99999999999\",null]", 0, intMin },
    };

    for (const auto& row : rows)
    {
        state.setProperty (COMP, untouched, nullptr);
        state.setProperty (compRight, untouched, nullptr);
        // Each row is wrapped in a report with one knob entry, so only the compressor part varies.
        ASSERT_TRUE (deliver (std::string ("{\"knobs\":[[1,0,0,0,0]], \"comp\":") + row.comp + "}")) << row.comp;
        EXPECT_EQ (state.getProperty (COMP), juce::var (row.comp0.value_or (untouched))) << row.comp;
        EXPECT_EQ (state.getProperty (compRight), juce::var (row.compR.value_or (untouched))) << row.comp;
    }
}

TEST_F (UnitReports, ReportsForAnotherAddressAreIgnored)
{
    // The state now belongs to another address, so a report from the unit's address is dropped,
    // and an empty text from the bound address changes nothing either.
    state.setProperty (DEVICE_IP, streamtest::strangerAddress, nullptr);
    const auto before = snapshot();
    access.applyDeviceJson (R"({"knobs":[[99,0,0,0,1]]})", streamtest::unitAddress);
    access.applyDeviceJson ("", streamtest::strangerAddress);
    EXPECT_TRUE (snapshot() == before);
}

//==============================================================================
// The simulated unit's faulty stream forms: what each may change, and nothing crashes.
struct FormCase
{
    const char* name;
    unitsim::StreamForm form;
    // knobsFollow and compFollows mean the new knob value and meters arrive; flagsFollow means the
    // new override flags arrive; flagsCleared means every flag reads false.
    bool knobsFollow, flagsFollow, flagsCleared, compFollows;
};

class UnitReportForms : public UnitReports, public ::testing::WithParamInterface<FormCase>
{
};

TEST_P (UnitReportForms, ChangeOnlyWhatTheyCarry)
{
    const auto& c = GetParam();

    // A normal frame first sets the baseline: knob 0 at 10, an override on knob 3, and meters -100
    // and -200.
    unit->setOverride (3, true);
    unit->setKnob (0, 10);
    ASSERT_TRUE (streamCurrentFrame ([&] { return valueOf (0) == 10.0f && state.getProperty (COMP) == juce::var (-100); }));
    const auto before = snapshot();

    unitsim::Faults faults;
    faults.stream = c.form;
    // From here the unit sends its frames in the faulty form, while knob 0, two overrides and both
    // meters change.
    ASSERT_TRUE (unit->setFaults (faults));
    unit->setKnob (0, 77);
    unit->setOverride (3, false);
    unit->setOverride (8, true);
    unit->setMeters (-300, -400);

    const auto seen = bystander.numReceived();
    unit->setStreaming (true);
    // At least five datagrams must arrive, so each form has been received several times before its
    // outcome is judged.
    ASSERT_TRUE (waitFor ([&] { return bystander.numReceived() >= seen + 5; }));
    if (c.knobsFollow)
    {
        EXPECT_TRUE (waitFor ([&] { return valueOf (0) == 77.0f; }));
    }
    if (c.compFollows)
    {
        EXPECT_TRUE (waitFor ([&] { return state.getProperty (COMP) == juce::var (-300); }));
    }
    unit->setStreaming (false);
    // After stopping, 100 ms of pumping lets anything still queued land before the final checks.
    pumpFor (100);

    EXPECT_EQ (valueOf (0), c.knobsFollow ? 77.0f : 10.0f);
    EXPECT_EQ (state.getProperty (COMP), juce::var (c.compFollows ? -300 : -100));
    EXPECT_EQ (state.getProperty (compRight), juce::var (c.compFollows ? -400 : -200));

    if (c.flagsFollow)
    {
        EXPECT_EQ (flagOf (3), juce::var (false));
        EXPECT_EQ (flagOf (8), juce::var (true));
    }
    else if (c.flagsCleared)
    {
        EXPECT_EQ (flagOf (3), juce::var (false));
        EXPECT_EQ (flagOf (8), juce::var (false));
    }
    else
    {
        EXPECT_EQ (flagOf (3), juce::var (true));
        EXPECT_EQ (flagOf (8), juce::var (false));
    }

    // A form that carries nothing usable must leave the whole snapshot as it was.
    if (! c.knobsFollow && ! c.compFollows && ! c.flagsCleared && ! c.flagsFollow)
    {
        EXPECT_TRUE (snapshot() == before) << "nothing at all changes";
    }

    // PLUGIN_INIT stays cleared from the baseline frame, whatever the form.
    EXPECT_FALSE (static_cast<bool> (state.getProperty (PLUGIN_INIT)));
}

// Only notJson, nulBytes and wrongTypes change nothing at all. truncated and noBlank lose the
// meters, emptyEntries carries only the meters, and shortEntries moves the knob and meters while
// clearing every flag.
INSTANTIATE_TEST_SUITE_P (Stream, UnitReportForms,
                          ::testing::Values (
                              //        name            form                       knobs  flags  cleared comp
                              FormCase { "normal", unitsim::StreamForm::normal, true, true, false, true },
                              FormCase { "oversized", unitsim::StreamForm::oversized, true, true, false, true },
                              FormCase { "truncated", unitsim::StreamForm::truncated, true, true, false, false },
                              FormCase { "notJson", unitsim::StreamForm::notJson, false, false, false, false },
                              FormCase { "nulBytes", unitsim::StreamForm::nulBytes, false, false, false, false },
                              FormCase { "wrongTypes", unitsim::StreamForm::wrongTypes, false, false, false, false },
                              FormCase { "shortEntries", unitsim::StreamForm::shortEntries, true, false, true, true },
                              FormCase { "emptyEntries", unitsim::StreamForm::emptyEntries, false, false, false, true },
                              FormCase { "noBlank", unitsim::StreamForm::noBlank, true, true, false, false }),
                          [] (const ::testing::TestParamInfo<FormCase>& info) { return std::string (info.param.name); });

//==============================================================================
// Hostile or broken datagrams from the unit's address: nothing changes, nothing crashes.
TEST_F (UnitReports, MalformedDatagramsChangeNothing)
{
    const std::string deep (60000, '[');
    const std::string quotesAndBrackets = std::string (30000, '"') + std::string (30000, '[');

    // Each case leaves both parts without anything applicable (what follows a part's first value
    // is ignored, so that is not an error here).
    const std::pair<const char*, std::string> cases[] = {
        { "truncated without separator", R"({"knobs":[[200,0,0,0,1],[20)" },
        { "truncated inside both parts", R"({"knobs":[[200,0,0,0,1],[3,"]], "comp":[5,)" },
        { "not JSON", "hello ]], world" },
        { "only the separator", "]]," },
        { "separator at the end", R"({"knobs":[[200,0,0,0,1]]]],)" },
        { "empty parts", "{]], }" },
        { "NUL first", "\0{\"knobs\":[[200,0,0,0,1]], \"comp\":[5,6]}"s },
        { "NUL inside", "{\"knobs\":[[2\0""00,0,0,0,1]], \"comp\":[5,6]}"s },
        { "huge garbage", std::string (30000, 'x') + "]]," + std::string (30000, 'y') },
        { "deep knob part", "{\"knobs\":" + deep + "]], \"comp\":[5," },
        { "deep compressor part", "{\"knobs\":[[200,\"]],  " + deep },
        { "deep after quotes", "{\"knobs\":[[\"]], \"comp\":" + quotesAndBrackets },
        { "top level array", R"([[200,0,0,0,1]], "comp":[5,6]])" },
        { "knobs not an array", R"({"knobs":7, "x":[[1]], "comp":{"d":1}})" },
        { "first entry not an array", R"({"knobs":[5,[200,0,0,0,1]], "comp":[5,)" },
        { "values of the wrong type", R"({"knobs":[[true,0,0,0,1],[null],["200"],[[200],0,0,0,1],[{"v":2}]], "comp":"loud"})" },
        { "high bytes", "{\"knobs\":[[\xff\xfe,0,0,0,1]], \"comp\":[\xc3\xa9]}" },
    };

    // The baseline is a normal frame, so each case must leave knob 0 at 10, the override on knob
    // 3, and meters -100 and -200.
    unit->setOverride (3, true);
    unit->setKnob (0, 10);
    ASSERT_TRUE (streamCurrentFrame ([&] { return valueOf (0) == 10.0f && state.getProperty (COMP) == juce::var (-100); }));
    const auto before = snapshot();

    // Cases containing NUL are std::string literals with the s suffix, so the NUL stays in the
    // bytes. "\0""00" splits the literal so the escape ends after one digit.
    for (const auto& [name, bytes] : cases)
    {
        // deliver also returns true for texts without a separator, after draining messages, so
        // those cases are checked like the rest.
        ASSERT_TRUE (deliver (bytes)) << name;
        EXPECT_TRUE (snapshot() == before) << name;
        // No failed report may leave the processor marked as applying a remote change.
        EXPECT_FALSE (access.applyingRemote()) << name;
    }
}

TEST_F (UnitReports, OutsizedNumbersAreClampedAndKnobsBeyondTheLastAreIgnored)
{
    std::string entries;
    // 24 entries for knobs 0 to 23: knob 0 has value and flag 1e300, knob 1 only -1e300, and the
    // rest value 9 with the flag on.
    for (int knob = 0; knob < 24; ++knob)
        entries += (knob == 0 ? "[1e300,0,0,0,1e300]" : knob == 1 ? ",[-1e300]" : ",[9,0,0,0,1]");

    ASSERT_TRUE (deliver ("{\"knobs\":[" + entries + "], \"comp\":[1]}"));
    // 1e300 clamps to 255 and -1e300 to 0, and a huge flag counts as on. The 24th entry has no
    // knob and creates no child, and the report still counts as complete.
    EXPECT_EQ (valueOf (0), 255.0f);
    EXPECT_EQ (valueOf (1), 0.0f);
    EXPECT_EQ (flagOf (0), juce::var (true));
    EXPECT_FALSE (parameterChild (23).isValid());
    EXPECT_FALSE (static_cast<bool> (state.getProperty (PLUGIN_INIT)));
}

// Numbers and texts that once overflowed or overran the report reader: each changes at most
// what a well-formed report could change (long digit runs clamp like any outsized value).
TEST_F (UnitReports, HostileReportsChangeOnlyWhatAValidReportWould)
{
    constexpr int intMin = std::numeric_limits<int>::min();
    constexpr int intMax = std::numeric_limits<int>::max();
    const std::string huge = "99999999999999999999999";
    const std::string deep (40, '['), deepEnd (40, ']');

    struct Row
    {
        const char* name;
        std::string text;
        // Expected denormalised value and flag of knob 0, and the COMP and COMP_R values, after
        // the row's text.
        float knob0;
        bool flag0;
        int comp, compR;
    };

    // Before each row: knob 0 at 10 without override, COMP -100, COMP_R -200.
    const Row rows[] {
        { "long integers", "{\"knobs\": [[" + huge + ", 0, 0, 0, " + huge + "]], \"comp\": [" + huge + ", 1]}", 255.0f, true, 1, intMax },
        { "long negative integers", "{\"knobs\": [[-" + huge + ", 0, 0, 0, -" + huge + "]], \"comp\": [-" + huge + "]}", 0.0f, true, intMin, -200 },
        { "minus alone", R"({"knobs":[[77,0,0,0,0]], "comp": -})", 77.0f, false, -100, -200 },
        { "minus at the end", R"({"knobs":[[77,0,0,0,0]], "comp": -)", 77.0f, false, -100, -200 },
        { "beyond double", R"({"knobs":[[1e400,0,0,0,1]], "comp":[1e400,5]})", 10.0f, false, -100, -200 },
        { "NaN", R"({"knobs":[[NaN,0,0,0,1]], "comp":[NaN]})", 10.0f, false, -100, -200 },
        { "nested", "{\"knobs\":" + deep + "1" + deepEnd + ", \"comp\":[" + deep + deepEnd + "]}", 10.0f, false, -100, -200 },
        { "truncated knobs", R"({"knobs":[[9)", 10.0f, false, -100, -200 },
        { "truncated comp", R"({"knobs":[[9,0,0,0,1]], "comp":[5)", 9.0f, true, -100, -200 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Restores the baseline before each row, since rows change knob 0 and the meters.
        ASSERT_TRUE (deliver (R"({"knobs":[[10,0,0,0,0]], "comp":[-200,-100]})"));
        ASSERT_EQ (valueOf (0), 10.0f);
        const auto before = snapshot();

        // Long integers clamp. The 23-digit knob value gives 255 and sets the flag; the
        // compressor's second element 1 goes to COMP, and the huge first element goes to COMP_R as
        // int max. Texts refused whole, such as 1e400, NaN or nesting past the limit, change
        // nothing. A truncated compressor part leaves the knob part applied.
        ASSERT_TRUE (deliver (row.text));
        EXPECT_EQ (valueOf (0), row.knob0);
        EXPECT_EQ (flagOf (0), juce::var (row.flag0));
        EXPECT_EQ (state.getProperty (COMP), juce::var (row.comp));
        EXPECT_EQ (state.getProperty (compRight), juce::var (row.compR));
        EXPECT_FALSE (access.applyingRemote());

        // Nothing but knob 0 and the meters moved.
        auto after = snapshot();
        // Knob 0's parameter, all flags and both meters are copied from before, so any other
        // difference fails the comparison.
        after.parameters[(size_t) parameterOf (0).getParameterIndex()] = before.parameters[(size_t) parameterOf (0).getParameterIndex()];
        after.flags = before.flags;
        after.comp = before.comp;
        after.compR = before.compR;
        EXPECT_TRUE (after == before);
    }
}
