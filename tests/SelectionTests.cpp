/*
 * Exercises how the plugin processor picks, binds, switches and drops a hardware unit, against a
 * simulator that answers discovery, HTTP and a UDP stream on the test subnet. Each test builds
 * processors and, where needed, editors through the SelectionTest fixture. Many tests first
 * restore a saved project so the processor holds one unit's settings. They then drive selections,
 * rescans, reconnection choices or clicks on the discard question, and check processor state, the
 * unit's knobs and the open windows. The fixture's wall clock only moves when a test adds to
 * `now`, which is how reconnection timers are made to fire on demand.
 */
#include "PresetPanelTestAccess.h"
#include "discovery/DiscoveryTestHosts.h"
#include "editor/windows/InfoWindow.h"
#include "editor/windows/InfoWindowContent.h"
#include "state/StateTestSupport.h"
#include "support/DVKEditorTestAccess.h"
#include "support/SharedDisplay.h"

#include <gtest/gtest.h>

#include <functional>

using namespace StateIdentifiers;
using KAW::ProcessorTestAccess;

namespace
{
// Stream port every simulated unit uses; tests compare DEVICE_PORT against it and pass it to
// switches as a known port.
constexpr int streamPort = 50010;
// Upper bound for waits on a full connect or reconnection, far longer than the short waits
// elsewhere.
constexpr int connectTimeoutMs = 20000;
constexpr const char* serialA = "DV00000001";
constexpr const char* serialB = "DV00000002";
constexpr const char* serialC = "DV00000003";
// Title the discard question is looked up by; findQuestion, openQuestions and TearDown all match
// this exact text.
constexpr const char* questionTitle = "Discard current settings?";

// The three addresses come from the shared test host list prepared in SetUp, so the simulator and
// the processor's fixed adapter source share one subnet.
const char* const ipA = testsupport::unitIps[0];
const char* const ipB = testsupport::unitIps[1];
const char* const ipC = testsupport::unitIps[2];

// Builds a streaming unit; the 50 ms interval means a few hundred milliseconds of pumping lets
// several reports arrive.
unitsim::UnitConfig unitConfig (const char* address, const char* serial)
{
    unitsim::UnitConfig config;
    config.address = address;
    config.serial = serial;
    config.streamPort = streamPort;
    config.streamIntervalMs = 50;
    return config;
}

// A project saved while bound to the unit with that serial: Attack 12.34, Attack2 89.01, Mix2
// 145.67, and the preset name given.
juce::MemoryBlock projectFor (const juce::String& serial, const juce::String& ip, const juce::String& presetName = {})
{
    // Each parameter id here lines up with the unit knob of the same number: later tests expect
    // the unit to show 12, 89 and 146, so pushed values end up rounded to whole knob steps (145.67
    // becomes 146).
    statetest::Instance source;
    source.set ("0", 12.34f);
    source.set ("15", 89.01f);
    source.set ("21", 145.67f);
    // These three properties make the blob look bound to that unit; an empty ip gives a project
    // with a serial but no address.
    source.state().setProperty (SERIAL, serial, nullptr);
    source.state().setProperty (DEVICE_IP, ip, nullptr);
    source.state().setProperty (Service::PresetManager::presetNameProperty, presetName, nullptr);
    return source.save();
}

// Walks the desktop's top-level components and returns the first InfoWindow whose name matches
// exactly, or null when none is open.
InfoWindow* findWindowTitled (const juce::String& title)
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<InfoWindow*> (desktop.getComponent (i)))
            if (window->getName() == title)
                return window;

    return nullptr;
}

InfoWindow* findQuestion()
{
    return findWindowTitled (questionTitle);
}

// Counts instead of finding so tests can show that only one discard question is on screen at a
// time.
int openQuestions()
{
    int count = 0;
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<InfoWindow*> (desktop.getComponent (i)))
            count += window->getName() == questionTitle ? 1 : 0;

    return count;
}

// Depth-first: each child is checked before its own subtree, so the first match in child order
// wins; null when no button carries the name.
juce::Button* buttonNamed (juce::Component& root, const juce::String& name)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getName() == name)
            return button;

        if (auto* found = buttonNamed (*child, name))
            return found;
    }

    return nullptr;
}

class SelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both run before every test so discovery sees the simulated hosts and errors from the
        // shared display do not fail the test.
        testsupport::ensureDiscoveryTestHosts();
        testsupport::tolerateErrorsFromSharedDisplay();
    }

    void TearDown() override
    {
        // An unanswered question outlives its processor; close it as the user would.
        while (auto* window = findQuestion())
            window->closeButtonPressed();

        // Each processor is told before its editor is destroyed, and editors are cleared before
        // the processors they point at.
        for (auto& editor : editors)
            editor->getAudioProcessor()->editorBeingDeleted (editor.get());

        editors.clear();
        processors.clear();
        // A short pump lets messages posted during destruction run before the next test starts.
        testsupport::pumpFor (20);
    }

    // Each processor gets the fixed test-subnet adapter source and a wall clock read from `now`,
    // so time only advances when a test adds to it; the returned reference stays valid until
    // processors is cleared.
    KAW::PluginProcessor& addProcessor()
    {
        processors.emplace_back (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
        auto& processor = *processors.back();
        ProcessorTestAccess access (processor);
        access.setAdapterSource (testsupport::FixedAdapterSource::testSubnet());
        access.setWallClock ([this] { return now.load(); });
        return processor;
    }

    // The editor is kept so TearDown can notify its processor; discard questions only appear once
    // an editor exists.
    void openEditor (KAW::PluginProcessor& processor) { editors.emplace_back (processor.createEditorIfNeeded()); }

    static juce::ValueTree stateOf (KAW::PluginProcessor& processor) { return ProcessorTestAccess (processor).state(); }

    static float valueOf (KAW::PluginProcessor& processor, const juce::String& id)
    {
        return processor.getValueTreeState().getRawParameterValue (id)->load();
    }

    // A restore can finish after setStateInformation returns; waiting until none is in flight, for
    // up to statetest::waitMs, lets the caller read restored values at once.
    static void restore (KAW::PluginProcessor& processor, const juce::MemoryBlock& blob)
    {
        processor.setStateInformation (blob.getData(), (int) blob.getSize());
        testsupport::pumpUntil ([&] { return ! ProcessorTestAccess (processor).restoreInFlight(); }, statetest::waitMs);
    }

    // True only when all four hold: the address matches, the stream is up, initialisation has
    // ended and the unit is bound, since a failed attempt can leave any one of them set alone.
    static bool receivingFrom (KAW::PluginProcessor& processor, const char* ip)
    {
        const auto state = stateOf (processor);
        return state[DEVICE_IP].toString() == ip && (bool) state[UDP_CONNECTED] && ! (bool) state[PLUGIN_INIT]
               && ProcessorTestAccess (processor).unitBound();
    }

    // Lets the timer start one more reconnection and waits until it has ended.
    bool runOneMoreReconnection (KAW::PluginProcessor& processor)
    {
        ProcessorTestAccess access (processor);
        // Moving the clock 5000 ms lets the reconnect timer start; the first wait (5 s) sees it
        // begin, the second sees it end, and false means either wait ran out.
        now += 5000;
        return testsupport::pumpUntil ([&] { return access.reconnectPending(); }, 5000)
               && testsupport::pumpUntil ([&] { return ! access.reconnectPending(); }, connectTimeoutMs);
    }

    // Queues a click on the named button of the open question; true means the click was triggered,
    // not that the answer was handled, so callers pump afterwards.
    static bool click (const juce::String& buttonName)
    {
        auto* window = findQuestion();
        auto* button = window != nullptr ? buttonNamed (*window, buttonName) : nullptr;

        if (button == nullptr)
            return false;

        button->triggerClick();
        return true;
    }

    // A unit counts as touched once any knob path was requested of it; used to show held values
    // never went to the wrong unit.
    static bool unitGotKnobRequests (unitsim::Simulator& sim, const char* ip) { return ! statetest::knobPaths (sim, ip).empty(); }

    // Starts well above zero so every added 5000 gives a later, positive time.
    std::atomic<juce::int64> now { 1000000 };
    // Declared before editors, so on destruction the editors go first even if TearDown left
    // anything behind.
    std::vector<std::unique_ptr<KAW::PluginProcessor>> processors;
    std::vector<std::unique_ptr<juce::AudioProcessorEditor>> editors;
};
} // namespace

TEST_F (SelectionTest, SelectingNoAddressOnlyForgetsTheCurrentOne)
{
    unitsim::Simulator sim;
    sim.addUnit (unitConfig (ipA, serialA));
    auto& processor = addProcessor();
    // Binding A first gives the empty selection something to forget.
    statetest::selectAndSettle (processor, ipA);
    ASSERT_EQ (processor.getCurrentDeviceIp(), ipA);

    // The reachability probe is logged once the unit sees the connection close, which can be
    // after selectDevice has returned.
    ASSERT_TRUE (sim.log().waitFor (unitsim::RequestLog::ofKind (unitsim::LogEntry::Kind::tcpConnect, ipA),
                                    std::chrono::seconds (5)));
    // Taken after the probe is logged so neither the snapshot nor the cleared log can be touched
    // by the first selection; anything logged later came from the empty one.
    const auto before = stateOf (processor).toXmlString();
    sim.log().clear();
    processor.selectDevice ({});
    // 200 ms is enough for any request to reach the simulator, so an empty log shows no probe was
    // started.
    testsupport::pumpFor (200);

    EXPECT_TRUE (processor.getCurrentDeviceIp().isEmpty());
    EXPECT_EQ (stateOf (processor).toXmlString(), before);
    EXPECT_TRUE (sim.log().entries().empty());
}

TEST_F (SelectionTest, SelectingAUnitTakesItsListedSerialAndItsOwnSettings)
{
    unitsim::Simulator sim;
    auto& unitA = sim.addUnit (unitConfig (ipA, serialA));
    sim.addUnit (unitConfig (ipB, serialB));
    unitA.setKnob (0, 40);

    auto& processor = addProcessor();
    ProcessorTestAccess access (processor);
    auto state = stateOf (processor);
    // A listed entry pairing ipA with serialA; selecting a listed address takes its serial from
    // this list.
    juce::ValueTree listed (DEVICE_IP);
    listed.setProperty (DEVICE_IP, ipA, nullptr);
    listed.setProperty (SERIAL, serialA, nullptr);
    state.getChildWithName (DEVICE_IP_LIST).appendChild (listed, nullptr);

    // A project bound to serialC leaves values waiting for a unit other than A.
    restore (processor, projectFor (serialC, {}));
    // Set as though A had already been offered and declined, so the checks below show picking A by
    // hand clears both.
    access.offeredSerial() = serialA;
    access.discardDeclined() = true;
    ASSERT_TRUE (access.restoredValuesPending());

    statetest::selectAndSettle (processor, ipA);

    EXPECT_EQ (processor.getCurrentDeviceIp(), ipA);
    EXPECT_EQ (state[DEVICE_IP].toString(), ipA);
    EXPECT_EQ (state[SERIAL].toString(), serialA);
    EXPECT_EQ (access.restoredSerial(), serialA);
    EXPECT_EQ (access.restoredIp(), ipA);
    EXPECT_TRUE (access.isPluginInit());
    EXPECT_FALSE (access.restoredValuesPending()) << "the user's choice takes the unit's settings";
    EXPECT_FALSE (access.restoreHoldActive());
    EXPECT_FALSE (access.discardDeclined()) << "the declined unit, selected by hand, may be offered again";
    EXPECT_TRUE (access.offeredSerial().isEmpty());

    // An address typed by hand that is not in the list keeps the serials as they are.
    statetest::selectAndSettle (processor, ipB);
    EXPECT_EQ (state[DEVICE_IP].toString(), ipB);
    EXPECT_EQ (state[SERIAL].toString(), serialA);
    EXPECT_EQ (access.restoredSerial(), serialA);

    // Choosing the unit already selected, after a restore, lets its reports in again.
    restore (processor, projectFor (serialC, {}));
    ASSERT_TRUE (access.restoreHoldActive());
    statetest::selectAndSettle (processor, ipB);
    EXPECT_FALSE (access.restoreHoldActive());

    // A 23-entry report with only knob 0 at 40; once the hold is off it reaches parameter "0"
    // unchanged.
    std::vector<int> report (23, 0);
    report[0] = 40;
    state.setProperty (UDP_JSON_DATA_KNOBS, statetest::knobReport (report), nullptr);
    EXPECT_FLOAT_EQ (valueOf (processor, "0"), 40.0f);
}

TEST_F (SelectionTest, AUnitThatDoesNotAnswerIsNotSelected)
{
    unitsim::Simulator sim;
    auto& unitA = sim.addUnit (unitConfig (ipA, serialA));
    // The unit is on the network but refuses HTTP, so its probe fails.
    auto faults = unitA.faults();
    faults.http = unitsim::HttpDelivery::refuse;
    ASSERT_TRUE (unitA.setFaults (faults));

    auto& processor = addProcessor();
    ProcessorTestAccess access (processor);
    // Clearing PLUGIN_INIT first lets the loop show that each failed selection sets it again.
    stateOf (processor).setProperty (PLUGIN_INIT, false, nullptr);

    // Three failing targets: a host that refuses, an address with an out-of-range last octet, and
    // a host name.
    for (const auto* address : { ipA, "10.77.0.256", "unit.example" })
    {
        statetest::selectAndSettle (processor, address);
        EXPECT_TRUE (processor.getCurrentDeviceIp().isEmpty()) << address;
        EXPECT_EQ (stateOf (processor)[DEVICE_IP].toString(), "") << address;
        EXPECT_TRUE (access.isPluginInit()) << address;
    }
}

TEST_F (SelectionTest, ASwitchPushesWaitingValuesOnlyWhenItBindsTheirUnit)
{
    struct Row
    {
        const char* name;
        int port;
        bool unitAnswers;
        bool binds;
    };

    // Each row gives the port handed to the switch, whether the unit answers HTTP and whether
    // binding is expected; a failed port query (-1) or a silent unit leaves the values waiting.
    const Row rows[] = {
        { "stream port known", streamPort, true, true },
        { "port query failed", -1, true, false },
        { "unit gone before the switch", streamPort, false, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        unitsim::Simulator sim (unitsim::SimulatorConfig { false });
        auto config = unitConfig (ipA, serialA);
        // No stream means no reports from the unit can alter parameters while the push is checked.
        config.streaming = false;
        auto& unitA = sim.addUnit (config);

        if (! row.unitAnswers)
        {
            auto faults = unitA.faults();
            faults.http = unitsim::HttpDelivery::refuse;
            ASSERT_TRUE (unitA.setFaults (faults));
        }

        auto& processor = addProcessor();
        ProcessorTestAccess access (processor);
        const auto state = stateOf (processor);
        restore (processor, projectFor (serialA, ipA));
        ASSERT_TRUE (access.restoredValuesPending());

        // Drives the switch directly with the row's port, bypassing discovery and any question.
        access.switchToDevice (ipA, serialA, row.port);
        ASSERT_TRUE (statetest::selectionSettles (processor));

        EXPECT_EQ (access.unitBound(), row.binds);
        EXPECT_EQ ((bool) state[CONNECTION], row.binds);
        EXPECT_EQ (access.restoredValuesPending(), ! row.binds) << "values wait for the next switch";
        // A push time above zero for knob 0 records that the held values were sent.
        EXPECT_EQ (access.pushTime (0) > 0, row.binds);
        EXPECT_EQ (state[SERIAL].toString(), serialA);
        EXPECT_EQ (state[DEVICE_IP].toString(), row.unitAnswers ? ipA : "");
        // The row's port is stored as given, so the failed-query row stores -1.
        EXPECT_EQ ((int) state[DEVICE_PORT], row.port);
        EXPECT_FALSE (access.reconnectPending());

        if (row.binds)
        {
            // Waits for knob 21 (145.67 rounds to 146), then checks the other pushed values
            // arrived as 12 and 89.
            EXPECT_TRUE (testsupport::pumpUntil ([&] { return unitA.knob (21) == 146; }, statetest::waitMs));
            EXPECT_EQ (unitA.knob (0), 12);
            EXPECT_EQ (unitA.knob (15), 89);
        }

        // The processor goes before this row's simulator leaves scope, so none outlives the units
        // it talks to.
        processors.clear();
    }
}

TEST_F (SelectionTest, TheBoundUnitIsFoundAgainBySerialAtANewAddress)
{
    unitsim::Simulator sim;
    // Unit A's serial now answers at ipC while the project remembers ipA.
    auto& movedA = sim.addUnit (unitConfig (ipC, serialA));
    sim.addUnit (unitConfig (ipB, serialB));

    auto& processor = addProcessor();
    restore (processor, projectFor (serialA, ipA, "Moved"));
    EXPECT_EQ (processor.getPresetManager().presetNameValue.toString(), "Moved");
    openEditor (processor);

    // Binding comes from discovery matching the held serial, not from the stored address.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return receivingFrom (processor, ipC); }, connectTimeoutMs));
    EXPECT_EQ (processor.getPresetManager().presetNameValue.toString(), "Moved") << "the held unit at a new address keeps the name";
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return movedA.knob (21) == 146; }, statetest::waitMs));
    EXPECT_EQ (movedA.knob (0), 12);
    EXPECT_FALSE (ProcessorTestAccess (processor).restoredValuesPending());
    EXPECT_EQ (openQuestions(), 0);
    // B was never asked for knobs, so the search did not try the other unit.
    EXPECT_FALSE (unitGotKnobRequests (sim, ipB));

    // Its own reports leave the pushed values alone.
    testsupport::pumpFor (300);
    // About six reports arrive in 300 ms at 50 ms each; parameter "0" still keeps 12.34 rather
    // than the unit's rounded 12.
    EXPECT_NEAR (valueOf (processor, "0"), 12.34f, 0.001f);
}

TEST_F (SelectionTest, ValuesForAnotherUnitWaitUntilTheUserAnswersCancel)
{
    unitsim::Simulator sim;
    auto& unitB = sim.addUnit (unitConfig (ipB, serialB));
    // B's knob 0 at 200 differs from the held 12.34, so any takeover would show in parameter "0".
    unitB.setKnob (0, 200);

    auto& processor = addProcessor();
    ProcessorTestAccess access (processor);
    const auto state = stateOf (processor);
    restore (processor, projectFor (serialA, ipA));
    openEditor (processor);

    ASSERT_TRUE (testsupport::pumpUntil ([] { return findQuestion() != nullptr; }, connectTimeoutMs));
    auto* content = dynamic_cast<InfoWindowContent*> (findQuestion()->getContentComponent());
    ASSERT_NE (content, nullptr);
    // The message names the held serial, the offered serial and its address; the two buttons are
    // checked by their text.
    EXPECT_EQ (content->getMessage(),
               "This plugin still holds the settings of device DV00000001, which isn't on the network right now. "
               "Connecting to another device (DV00000002 at 10.77.0.3) will replace them with that device's current "
               "settings.\n\nSave a preset first if you want to keep them.");
    EXPECT_EQ (content->getOkButton()->getButtonText(), "Connect anyway");
    EXPECT_EQ (content->getAbortButton()->getButtonText(), "Cancel");
    EXPECT_EQ (access.offeredSerial(), serialB);

    // Asked, not bound: no address, no stream, the held values untouched.
    testsupport::pumpFor (500);
    EXPECT_EQ (state[DEVICE_IP].toString(), "");
    EXPECT_FALSE (access.unitBound());
    EXPECT_FALSE ((bool) state[UDP_CONNECTED]);
    EXPECT_TRUE (access.restoreHoldActive());
    EXPECT_NEAR (valueOf (processor, "0"), 12.34f, 0.001f);

    juce::Component::SafePointer<InfoWindow> question (findQuestion());
    ASSERT_TRUE (click ("abort"));
    // The SafePointer turns null once the window deletes itself, which is how its closing is
    // detected.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return question == nullptr; }, 2000)) << "the window deletes itself";

    EXPECT_TRUE (access.discardDeclined());
    EXPECT_FALSE (access.discardQuestionOpen());
    EXPECT_EQ (state[DEVICE_IP].toString(), "");
    EXPECT_FALSE (access.unitBound());
    EXPECT_EQ (access.restoredSerial(), serialA);
    EXPECT_TRUE (access.restoredValuesPending());
    EXPECT_NEAR (valueOf (processor, "0"), 12.34f, 0.001f);

    // The next reconnection that chooses the declined unit neither asks nor switches.
    ASSERT_TRUE (runOneMoreReconnection (processor));
    EXPECT_EQ (openQuestions(), 0);
    EXPECT_EQ (state[DEVICE_IP].toString(), "");

    // A rescan keeps the unit that the waiting values belong to, whatever SERIAL says.
    stateOf (processor).setProperty (SERIAL, serialB, nullptr);
    processor.rescanDevices();
    EXPECT_EQ (access.restoredSerial(), serialA);
    EXPECT_FALSE (unitGotKnobRequests (sim, ipB));
    // Lets the rescan's reconnection end before TearDown runs.
    testsupport::pumpUntil ([&] { return ! access.reconnectPending(); }, connectTimeoutMs);
}

TEST_F (SelectionTest, ConnectAnywayBindsTheOfferedUnitWithItsOwnSettings)
{
    unitsim::Simulator sim;
    auto& unitB = sim.addUnit (unitConfig (ipB, serialB));
    unitB.setKnob (0, 200);

    auto& processor = addProcessor();
    ProcessorTestAccess access (processor);
    restore (processor, projectFor (serialA, ipA));
    openEditor (processor);

    ASSERT_TRUE (testsupport::pumpUntil ([] { return findQuestion() != nullptr; }, connectTimeoutMs));
    juce::Component::SafePointer<InfoWindow> question (findQuestion());
    // "ok" is the Connect anyway button checked in the previous test.
    ASSERT_TRUE (click ("ok"));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return question == nullptr; }, 2000));

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return receivingFrom (processor, ipB); }, connectTimeoutMs));
    // The name goes because the bound unit differs from the one the project was saved with.
    EXPECT_EQ (processor.getPresetManager().presetNameValue.toString(), "") << "another unit forgets the preset name";
    EXPECT_EQ (access.restoredSerial(), serialB);
    EXPECT_FALSE (access.restoreHoldActive());
    EXPECT_FALSE (access.restoredValuesPending());
    EXPECT_FALSE (access.discardDeclined());
    EXPECT_FLOAT_EQ (valueOf (processor, "0"), 200.0f) << "the unit's own settings replace the held ones";
    EXPECT_EQ (unitB.knob (0), 200);
}

TEST_F (SelectionTest, OneQuestionAtATimeAnsweredOnceAndOnlyWithAnEditor)
{
    // Both units answer, so either could be chosen; the test decides which through
    // carryOutReconnectChoice.
    unitsim::Simulator sim (unitsim::SimulatorConfig { false });
    sim.addUnit (unitConfig (ipB, serialB));
    sim.addUnit (unitConfig (ipC, serialC));

    auto& processor = addProcessor();
    ProcessorTestAccess access (processor);
    restore (processor, projectFor (serialA, ipA));

    // No editor: nothing is asked and the reconnection ends.
    access.carryOutReconnectChoice (ipB, serialB, streamPort, serialA);
    EXPECT_EQ (openQuestions(), 0);
    EXPECT_FALSE (access.reconnectPending());

    openEditor (processor);
    access.carryOutReconnectChoice (ipB, serialB, streamPort, serialA);
    // This choice arrives while B's question is open; no second window opens and the offer stays
    // B.
    access.carryOutReconnectChoice (ipC, serialC, streamPort, serialA);
    EXPECT_EQ (openQuestions(), 1);
    EXPECT_EQ (access.offeredSerial(), serialB);
    EXPECT_FALSE (access.reconnectPending());

    // Both buttons pressed before the window could react: one answer, the first.
    juce::Component::SafePointer<InfoWindow> question (findQuestion());
    // Both clicks are queued before any pumping; only the first, Connect anyway, takes effect.
    ASSERT_TRUE (click ("ok"));
    ASSERT_TRUE (click ("abort"));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return question == nullptr; }, 2000));
    // The accepted switch to B still probes its unit, so the test waits for the selection to
    // settle.
    ASSERT_TRUE (statetest::selectionSettles (processor)) << "the switch waits for its probe";

    EXPECT_FALSE (access.discardDeclined());
    EXPECT_FALSE (access.discardQuestionOpen());
    EXPECT_EQ (access.restoredSerial(), serialB);
    EXPECT_EQ (stateOf (processor)[DEVICE_IP].toString(), ipB);
    EXPECT_TRUE (access.unitBound());

    // The window's own close button answers Cancel.
    access.carryOutReconnectChoice (ipC, serialC, streamPort, serialB);
    ASSERT_NE (findQuestion(), nullptr);
    findQuestion()->closeButtonPressed();
    // One pass over pending messages is enough for the close to be handled as Cancel.
    testsupport::pumpPending();
    EXPECT_EQ (openQuestions(), 0);
    EXPECT_TRUE (access.discardDeclined());
    EXPECT_EQ (stateOf (processor)[DEVICE_IP].toString(), ipB);
}

TEST_F (SelectionTest, RescanDropsTheUnitAndFindsItAgain)
{
    unitsim::Simulator sim;
    sim.addUnit (unitConfig (ipA, serialA));

    auto& processor = addProcessor();
    ProcessorTestAccess access (processor);
    const auto state = stateOf (processor);
    openEditor (processor);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return receivingFrom (processor, ipA); }, connectTimeoutMs));
    // Forces a hold with no recorded unit, to show the rescan ends the hold and records the bound
    // unit as the owner of the held settings.
    access.restoredSerial() = {};
    access.restoreHoldActive() = true;
    auto& presets = processor.getPresetManager();
    // A saved preset name lets the last check show that finding the same unit again keeps it.
    ASSERT_EQ (presets.savePreset ("Rescanned"), Service::PresetStatus::ok);

    processor.rescanDevices();

    EXPECT_EQ (state[DEVICE_IP].toString(), "");
    EXPECT_EQ ((int) state[DEVICE_PORT], 0);
    EXPECT_FALSE ((bool) state[CONNECTION]);
    EXPECT_TRUE ((bool) state[DEVICE_FINDER_SEARCHING]);
    EXPECT_FALSE (access.restoreHoldActive());
    EXPECT_EQ (access.restoredSerial(), serialA) << "the settings now held are that unit's";
    EXPECT_TRUE (access.reconnectPending()) << "a new search starts at once";

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return receivingFrom (processor, ipA); }, connectTimeoutMs));
    EXPECT_EQ (openQuestions(), 0);
    EXPECT_EQ (presets.presetNameValue.toString(), "Rescanned") << "the same unit found again keeps the preset name";
}

//==============================================================================
// A question or a message whose cause is gone closes itself, and an answer never acts on a
// situation that changed after it was asked.
TEST_F (SelectionTest, TheQuestionClosesOnceTheHeldUnitIsBackByItself)
{
    unitsim::Simulator sim;
    auto& unitA = sim.addUnit (unitConfig (ipA, serialA));
    // The held unit refuses HTTP and is silent on discovery, so the reconnection sees only B and
    // asks.
    auto gone = unitA.faults();
    gone.http = unitsim::HttpDelivery::refuse;
    gone.discoverySilent = true;
    ASSERT_TRUE (unitA.setFaults (gone));
    sim.addUnit (unitConfig (ipB, serialB));

    auto& processor = addProcessor();
    ProcessorTestAccess access (processor);
    restore (processor, projectFor (serialA, ipA, "Held"));
    openEditor (processor);

    ASSERT_TRUE (testsupport::pumpUntil ([] { return findQuestion() != nullptr; }, connectTimeoutMs));
    juce::Component::SafePointer<InfoWindow> question (findQuestion());

    // The held unit is back: the next reconnection takes it without asking.
    ASSERT_TRUE (unitA.setFaults (unitsim::Faults {}));
    now += 5000;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return receivingFrom (processor, ipA); }, connectTimeoutMs));

    EXPECT_EQ (question.getComponent(), nullptr) << "the question closed with its cause";
    EXPECT_EQ (openQuestions(), 0);
    EXPECT_FALSE (access.discardQuestionOpen());
    EXPECT_EQ (access.restoredSerial(), serialA);
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return unitA.knob (21) == 146; }, statetest::waitMs)) << "the held settings reach their unit";
    EXPECT_FALSE (unitGotKnobRequests (sim, ipB));
    EXPECT_EQ (processor.getPresetManager().presetNameValue.toString(), "Held");
}

TEST_F (SelectionTest, AnAnswerGivenAsTheSituationChangesDoesNothing)
{
    struct Case
    {
        const char* name;
        std::function<void (KAW::PluginProcessor&)> change;
        const char* heldAfter;
    };

    // Each case changes the situation while a click waits: a rescan keeps A as the held unit,
    // another restore makes C held; in neither may B be accepted.
    const Case cases[] = {
        { "rescan", [] (KAW::PluginProcessor& p) { p.rescanDevices(); }, serialA },
        { "another project restored",
          [] (KAW::PluginProcessor& p)
          {
              const auto blob = projectFor (serialC, ipC);
              p.setStateInformation (blob.getData(), (int) blob.getSize());
          },
          serialC },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        unitsim::Simulator sim;
        sim.addUnit (unitConfig (ipB, serialB));

        auto& processor = addProcessor();
        ProcessorTestAccess access (processor);
        restore (processor, projectFor (serialA, ipA));
        openEditor (processor);
        ASSERT_TRUE (testsupport::pumpUntil ([] { return findQuestion() != nullptr; }, connectTimeoutMs));
        juce::Component::SafePointer<InfoWindow> question (findQuestion());

        // The click is queued; the change lands first, in the same turn of the message loop.
        ASSERT_TRUE (click ("ok"));
        c.change (processor);
        // The change itself closes the question, so the queued click reaches a window that is
        // already gone.
        EXPECT_EQ (question.getComponent(), nullptr);
        EXPECT_FALSE (access.discardQuestionOpen());

        testsupport::pumpFor (1000);
        EXPECT_EQ (access.restoredSerial(), c.heldAfter) << "the offered unit was not accepted";
        EXPECT_NE (stateOf (processor)[DEVICE_IP].toString(), ipB);
        EXPECT_FALSE (access.unitBound());

        // Lets any reconnection started by the change end before this iteration's objects go.
        testsupport::pumpUntil ([&] { return ! access.reconnectPending(); }, connectTimeoutMs);
        // Run by hand so this iteration's editor and processor go before its simulator leaves
        // scope; the fixture's own TearDown later finds empty vectors.
        TearDown();
    }
}

TEST_F (SelectionTest, TheConnectionLostWindowClosesWhenTheStreamIsBack)
{
    unitsim::Simulator sim;
    auto& unitA = sim.addUnit (unitConfig (ipA, serialA));

    auto& processor = addProcessor();
    openEditor (processor);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return receivingFrom (processor, ipA); }, connectTimeoutMs));

    // Two rounds show the window both appears and closes on every loss, not only the first.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        // Stopping the stream while HTTP still answers is what brings up the "Connection lost"
        // window.
        unitA.setStreaming (false);
        ASSERT_TRUE (testsupport::pumpUntil ([] { return findWindowTitled ("Connection lost") != nullptr; }, connectTimeoutMs));
        juce::Component::SafePointer<InfoWindow> lost (findWindowTitled ("Connection lost"));

        unitA.setStreaming (true);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return lost == nullptr; }, connectTimeoutMs)) << "closed with its cause";
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return receivingFrom (processor, ipA); }, connectTimeoutMs));
    }
}

// The preset name stays through what leaves the unit as it is (a restore, a failed attempt
// that stays on the current device) and goes with a real change of unit; the box shows it at once.
TEST_F (SelectionTest, ThePresetNameStaysWithItsUnit)
{
    unitsim::Simulator sim;
    sim.addUnit (unitConfig (ipA, serialA));
    sim.addUnit (unitConfig (ipB, serialB));

    auto& processor = addProcessor();
    auto& presets = processor.getPresetManager();
    // Saving under "Stays" and then clearing the live name means any later "Stays" can only come
    // from the restored project.
    ASSERT_EQ (presets.savePreset ("Stays"), Service::PresetStatus::ok);
    presets.presetNameValue = juce::String();
    restore (processor, projectFor (serialA, ipA, "Stays"));
    openEditor (processor);

    auto* wrapped = dynamic_cast<WrappedDVKEditor*> (editors.back().get());
    ASSERT_NE (wrapped, nullptr);
    DVKEditorTestAccess a (*wrapped);
    // Reads the text the preset panel's box shows right now.
    const auto shown = [&a] { return Gui::PresetPanelTestAccess (a.presetPanel()).box().getText(); };
    EXPECT_EQ (shown(), "Stays") << "the restored name shows before any unit is found";

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return receivingFrom (processor, ipA); }, connectTimeoutMs));
    EXPECT_EQ (presets.presetNameValue.toString(), "Stays") << "the held unit found again";
    EXPECT_EQ (shown(), "Stays");

    // "Set IP Manually" with nobody there: the editor stays on the current device.
    a.content().applyManualIp (ipC);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! a.content().isConnecting(); }, connectTimeoutMs));
    ASSERT_NE (findWindowTitled ("No device"), nullptr);
    findWindowTitled ("No device")->closeButtonPressed();
    EXPECT_EQ (presets.presetNameValue.toString(), "Stays");
    EXPECT_EQ (shown(), "Stays");

    // After the failed attempt the clock moves on so the reconnection binds A again.
    now += 5000;
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return receivingFrom (processor, ipA); }, connectTimeoutMs));
    EXPECT_EQ (presets.presetNameValue.toString(), "Stays");
    EXPECT_EQ (shown(), "Stays");

    // Another unit chosen: the name goes.
    a.content().applyManualIp (ipB);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! a.content().isConnecting(); }, connectTimeoutMs));
    ASSERT_EQ (stateOf (processor)[DEVICE_IP].toString(), ipB);
    EXPECT_EQ (presets.presetNameValue.toString(), "");
    // The box follows the cleared name asynchronously, hence the wait.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return shown().isEmpty(); }, statetest::waitMs));
}

//==============================================================================
// Selections and switches wait for their probe off the message thread; what comes in meanwhile
// decides which answer still counts.
namespace
{
// On the test subnet, but no host has it: probes wait until the address fails to resolve.
constexpr const char* ipAbsent = "10.77.0.77";
using Outcome = KAW::PluginProcessor::SelectionOutcome;
} // namespace

TEST_F (SelectionTest, ANewerSelectionSupersedesOneStillWaitingForItsProbe)
{
    unitsim::Simulator sim (unitsim::SimulatorConfig { false });
    sim.addUnit (unitConfig (ipA, serialA));
    auto& processor = addProcessor();

    std::vector<Outcome> outcomes;
    // This probe waits until the address fails to resolve, so it is still running when the next
    // selection starts.
    processor.selectDevice (ipAbsent, [&] (Outcome o) { outcomes.push_back (o); });
    testsupport::pumpFor (200); // its probe is under way
    processor.selectDevice (ipA, [&] (Outcome o) { outcomes.push_back (o); });
    ASSERT_TRUE (statetest::selectionSettles (processor));

    // Each callback fires once, in order: the first selection reports superseded and only the
    // second is answered.
    EXPECT_EQ (outcomes, (std::vector<Outcome> { Outcome::superseded, Outcome::answered }));
    EXPECT_EQ (processor.getCurrentDeviceIp(), ipA);
    EXPECT_EQ (stateOf (processor)[DEVICE_IP].toString(), ipA);
}

TEST_F (SelectionTest, ARescanDropsASwitchStillWaitingForItsProbe)
{
    unitsim::Simulator sim (unitsim::SimulatorConfig { false });
    sim.addUnit (unitConfig (ipA, serialA));
    auto& processor = addProcessor();
    ProcessorTestAccess access (processor);

    // The switch starts its probe and is still selecting when the rescan arrives.
    access.carryOutReconnectChoice (ipA, serialA, streamPort, {});
    ASSERT_TRUE (processor.isSelecting());
    processor.rescanDevices();
    ASSERT_TRUE (statetest::selectionSettles (processor));

    EXPECT_EQ (stateOf (processor)[DEVICE_IP].toString(), "");
    EXPECT_FALSE (access.unitBound());
    // A dropped switch must also end the reconnection that chose it, or the next one would never
    // start.
    EXPECT_FALSE (access.reconnectPending()) << "the dropped choice ends its reconnection";
}

TEST_F (SelectionTest, TheProcessorCanGoWhileAProbeWaits)
{
    auto& processor = addProcessor();
    bool told = false;
    // The callback is only there to show it is never called once the processor is gone.
    processor.selectDevice (ipAbsent, [&] (Outcome) { told = true; });
    ASSERT_TRUE (processor.isSelecting());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    processors.clear();
    // Destroying the processor must stop the waiting probe rather than sit out its resolve time;
    // 2000 ms bounds that.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 2000.0) << "the probe ends when asked to";

    // Pumping afterwards gives any late result the chance to call back, which must not happen.
    testsupport::pumpFor (100);
    EXPECT_FALSE (told);
}
