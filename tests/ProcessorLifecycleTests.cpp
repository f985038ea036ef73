/*
 * Tests the plug-in processor from creation to destruction: its names, buses and starting state
 * tree, the HTTP port read from the environment, audio pass-through without allocation, bypass
 * handling, the editor-driven timer, and how quickly it is destroyed. Every test builds its own
 * processor through makeProcessor, and ProcessorTestAccess reaches internal state and steps such
 * as taking the bypass from the audio thread. The bypass tests depend on an order: blocks run on
 * the calling thread only record the bypass, and a later take on the message thread or a timer
 * tick applies it to the state tree. The message-loop helpers pump posted work so that it lands
 * before the checks.
 */
#include "core/EnvironmentSettings.h"
#include "core/PluginProcessor.h"
#include "link/StateIdentifiers.h"
#include "support/AllocationCounter.h"
#include "support/MessageLoop.h"
#include "support/ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace StateIdentifiers;

namespace
{
std::unique_ptr<KAW::PluginProcessor> makeProcessor()
{
    // dynamic_cast gives null if the creation function returns some other processor type, which
    // the first test's ASSERT_NE catches.
    return std::unique_ptr<KAW::PluginProcessor> (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()));
}

// Restores an environment variable when the scope ends.
struct ScopedEnvironmentVariable
{
    ScopedEnvironmentVariable (const char* variableName, const char* value) : name (variableName)
    {
        // The old value is copied into a std::string because the pointer from getenv may be
        // overwritten by the setenv that follows.
        if (const char* old = std::getenv (name))
            previous = old;
        // A null value unsets the variable, which is how the table below tests the unset case.
        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironmentVariable()
    {
        // A variable that was unset before is unset again, so no value leaks into later tests.
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

    const char* name;
    std::optional<std::string> previous;
};

// Each sample differs by channel and index (channel 1, sample 0 holds sin(0.02)), so a
// pass-through that swapped, zeroed or shifted channels would change the bytes.
void fillWithPattern (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, std::sin (0.01f * (float) (i + 1) * (float) (ch + 1)) + 1.0e-39f * (float) (i % 3));
}
} // namespace

TEST (ProcessorLifecycle, CreationFunctionGivesTheProcessorWithItsNames)
{
    auto processor = makeProcessor();
    ASSERT_NE (processor, nullptr);
    EXPECT_EQ (processor->getName(), "DROVAN");
    // Asking for index 7, beyond the single program, still gives the name.
    EXPECT_EQ (processor->getProgramName (0), "DROVAN");
    EXPECT_EQ (processor->getProgramName (7), "DROVAN");
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);

    ASSERT_EQ (processor->getBusCount (true), 1);
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    // Two channels per side come from the stereo input and output buses.
    EXPECT_EQ (processor->getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 2);
}

TEST (ProcessorLifecycle, StateTreeAfterConstruction)
{
    auto processor = makeProcessor();
    const auto state = KAW::ProcessorTestAccess (*processor).state();

    EXPECT_EQ (state.getType().toString(), "DROVAN");

    int params = 0;
    for (const auto& child : state)
        if (child.hasType ("PARAM"))
            ++params;
    // One PARAM child for each of the 20 parameters in the layout.
    EXPECT_EQ (params, 20);

    struct Row { juce::Identifier id; juce::var value; };
    const Row expected[] = {
        { PORT, 21 },
        { DEVICE_NAME, "DROVAN" },
        { DEVICE_KAW_TYPE, "DROVAN" },
        { PLUGIN_INIT, true },
        { MOUSE_DRAG, false },
        { HTTP_PORT, KAW::EnvironmentSettings::readHttpPort() },
        { DEVICE_FINDER_SEARCHING, true },
        { DEVICE_IP, juce::String() },
        { DEVICE_PORT, 0 },
        { CONNECTION, false },
    };

    for (const auto& row : expected)
    {
        SCOPED_TRACE (row.id.toString());
        ASSERT_TRUE (state.hasProperty (row.id));
        const auto& actual = state.getProperty (row.id);
        EXPECT_EQ (actual, row.value);
        // juce::var equality can hold across types, for example 0 against false, so these three
        // checks pin each property to its expected type.
        EXPECT_EQ (actual.isBool(), row.value.isBool());
        EXPECT_EQ (actual.isInt(), row.value.isInt());
        EXPECT_EQ (actual.isString(), row.value.isString());
    }

    const auto appData = state.getProperty (APPDATA_PATH).toString();
    // Only the folder suffix is fixed; the start of the path depends on the machine.
    EXPECT_TRUE (appData.endsWith ("Kestrow/Drovamat")) << appData;
    EXPECT_TRUE (juce::File::isAbsolutePath (appData));
}

TEST (ProcessorLifecycle, HttpPortFromEnvironment)
{
    struct Case { const char* text; int port; };
    // Leading whitespace, a plus sign and trailing text are accepted ("8080abc" gives 8080). A
    // value outside 1 to 65535, an empty, non-numeric, unset or overflowing one gives 80 ("65536"
    // gives 80).
    const Case cases[] = {
        { "8080", 8080 },   { "  8080", 8080 }, { "8080abc", 8080 }, { "65535", 65535 },
        { "65536", 80 },    { "0", 80 },        { "-1", 80 },        { "", 80 },
        { "letters", 80 },  { nullptr, 80 },    { "+443", 443 },     { "99999999999999999999", 80 },
        { "\t 1", 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text != nullptr ? c.text : "(unset)");
        // The port is read when the processor is built, so the variable is set first. It is
        // restored when each iteration ends.
        const ScopedEnvironmentVariable variable ("KAW_DEVICE_HTTP_PORT", c.text);

        auto processor = makeProcessor();
        const auto value = KAW::ProcessorTestAccess (*processor).state().getProperty (HTTP_PORT);
        EXPECT_TRUE (value.isInt());
        EXPECT_EQ ((int) value, c.port);
    }
}

TEST (ProcessorAudio, StereoPassesThroughBitIdenticalWithoutAllocating)
{
    auto processor = makeProcessor();
    processor->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    fillWithPattern (buffer);
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;

    processor->processBlock (buffer, midi); // first block may post the bypass edge

    // Only the 100 blocks inside this scope are counted; none of them may allocate.
    testsupport::ScopedAllocationCounter counter;
    for (int block = 0; block < 100; ++block)
        processor->processBlock (buffer, midi);
    EXPECT_EQ (counter.allocations(), 0u);

    // memcmp compares bits, so even a change of sign on zero counts as a difference.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (ch), original.getReadPointer (ch), sizeof (float) * 512), 0);
}

TEST (ProcessorAudio, SurplusOutputChannelsAreCleared)
{
    auto processor = makeProcessor();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    // Mono in and stereo out: channel 0 carries the input and channel 1 has no source.
    ASSERT_TRUE (processor->setBusesLayout (layout));

    juce::AudioBuffer<float> buffer (2, 64);
    fillWithPattern (buffer);
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;

    processor->processBlock (buffer, midi);
    EXPECT_EQ (std::memcmp (buffer.getReadPointer (0), original.getReadPointer (0), sizeof (float) * 64), 0);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.0f);

    fillWithPattern (buffer);
    // The bypassed path must clear the surplus channel as well.
    processor->processBlockBypassed (buffer, midi);
    EXPECT_EQ (buffer.getMagnitude (1, 0, 64), 0.0f);
}

class ProcessorBypass : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = makeProcessor();
        // access is declared after processor, so it is destroyed first and never outlives the
        // processor it refers to.
        access = std::make_unique<KAW::ProcessorTestAccess> (*processor);
        // Work posted during construction runs before each test starts.
        testsupport::pumpPending();
    }

    void runBlocks (bool bypassed, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            if (bypassed)
                processor->processBlockBypassed (buffer, midi);
            else
                processor->processBlock (buffer, midi);
        }
    }

    std::unique_ptr<KAW::PluginProcessor> processor;
    std::unique_ptr<KAW::ProcessorTestAccess> access;
    juce::AudioBuffer<float> buffer { 2, 32 };
    juce::MidiBuffer midi;
};

// The audio thread posts nothing; the message thread takes the latest state when it looks.
TEST_F (ProcessorBypass, ARunOfBypassedBlocksIsTakenOnceByTheMessageThread)
{
    struct WriteCounter : juce::ValueTree::Listener
    {
        // The bool adds 1 only for DEVICE_IP writes.
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override { writes += property == DEVICE_IP; }
        int writes = 0;
    } counter;

    auto state = access->state();
    state.setProperty (DEVICE_IP, "127.0.0.2", nullptr);
    state.addListener (&counter);

    runBlocks (true, 50);
    testsupport::pumpFor (50);
    // Fifty bypassed blocks and 50 ms of pumping leave the state untouched until the explicit take
    // below.
    EXPECT_FALSE (access->hostBypassed()) << "nothing was posted";

    access->takeBypassFromAudioThread();
    EXPECT_TRUE (access->hostBypassed());
    EXPECT_EQ (state.getProperty (DEVICE_IP).toString(), "");

    runBlocks (true, 50);
    access->takeBypassFromAudioThread();
    // The second run of bypassed blocks and the second take write nothing more, so the single
    // write is the clear.
    EXPECT_EQ (counter.writes, 1);

    runBlocks (false, 10);
    // A timer tick also takes the latest state, here unbypassed.
    access->timerTick();
    EXPECT_FALSE (access->hostBypassed());
    state.removeListener (&counter);
}

TEST_F (ProcessorBypass, OnThenOffBeforeTheMessageThreadRunsChangesNothing)
{
    auto state = access->state();
    state.setProperty (DEVICE_IP, "127.0.0.2", nullptr);

    runBlocks (true, 3);
    runBlocks (false, 3);
    // The take sees only the latest state, unbypassed, so no edge is applied.
    access->takeBypassFromAudioThread();

    EXPECT_FALSE (access->hostBypassed());
    EXPECT_EQ (state.getProperty (DEVICE_IP).toString(), "127.0.0.2");
}

TEST_F (ProcessorBypass, BypassStartReleasesTheUnitAndKeepsTheSerial)
{
    struct Case { const char* serial; const char* restoredBefore; const char* restoredAfter; };
    // After the bypass starts, restoredSerial keeps its earlier value if it had one and otherwise
    // takes the current serial; the first case gives DV00000001 and the third stays empty.
    const Case cases[] = {
        { "DV00000001", "", "DV00000001" },
        { "DV00000001", "DV00000009", "DV00000009" },
        { "", "", "" },
        { "", "DV00000009", "DV00000009" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.serial) + "/" + c.restoredBefore);
        auto state = access->state();
        // Going back to unbypassed gives each case a fresh on edge.
        access->applyBypassChange (false);
        state.setProperty (SERIAL, c.serial, nullptr);
        state.setProperty (DEVICE_IP, "127.0.0.2", nullptr);
        state.setProperty (DEVICE_PORT, 50001, nullptr);
        state.setProperty (CONNECTION, true, nullptr);
        state.setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
        access->restoredSerial() = c.restoredBefore;

        access->applyBypassChange (true);

        EXPECT_EQ (access->restoredSerial(), c.restoredAfter);
        EXPECT_EQ (state.getProperty (SERIAL).toString(), c.serial);
        EXPECT_EQ (state.getProperty (DEVICE_IP), juce::var (juce::String()));
        EXPECT_EQ (state.getProperty (DEVICE_PORT), juce::var (0));
        EXPECT_EQ (state.getProperty (CONNECTION), juce::var (false));
        EXPECT_EQ (state.getProperty (DEVICE_FINDER_SEARCHING), juce::var (false));
    }
}

TEST_F (ProcessorBypass, BypassChangeFromAnotherThreadLandsOnTheMessageThread)
{
    auto state = access->state();
    state.setProperty (DEVICE_IP, "127.0.0.2", nullptr);

    // From another thread the change is only posted, so hostBypassed stays false until the message
    // loop runs it.
    std::thread other ([this] { access->applyBypassChange (true); });
    other.join();

    EXPECT_FALSE (access->hostBypassed());
    ASSERT_TRUE (testsupport::pumpUntil ([this] { return access->hostBypassed(); }, 2000));
    EXPECT_EQ (state.getProperty (DEVICE_IP).toString(), "");
}

TEST (ProcessorLifecycle, TimerRestsUntilTheFirstEditorOpens)
{
    auto processor = makeProcessor();
    KAW::ProcessorTestAccess access (*processor);
    EXPECT_TRUE (access.timerRunning());

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return access.stateSettled(); }, 5000));
    // The timer runs from construction and stops once the state has settled while no editor has
    // been shown.
    EXPECT_FALSE (access.timerRunning()) << "never shown: nothing to decide, so nothing wakes";

    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    EXPECT_TRUE (access.timerRunning());
    // The host's call comes before the editor is deleted, as a real host would make it.
    processor->editorBeingDeleted (editor.get());
    editor.reset();

    testsupport::pumpFor (1200);
    // After the editor has gone the timer still runs 1.2 s later.
    EXPECT_TRUE (access.timerRunning()) << "once an editor has opened, the timer keeps the connection going";
}

TEST (ProcessorDestruction, PromptWithoutAndWithAnOpenEditor)
{
    // With an open editor a reconnection job runs (nobody answers here) and must end on the stop
    // requests, not by waiting out a 5 s probe. Loose enough for a loaded machine.
    constexpr double promptMs = 2500.0;

    for (const bool withEditor : { false, true })
    {
        SCOPED_TRACE (withEditor ? "editor opened" : "never opened");
        auto processor = makeProcessor();
        KAW::ProcessorTestAccess access (*processor);

        if (withEditor)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            EXPECT_TRUE (access.editorOpened());
            editor->addToDesktop (0);
            editor->setVisible (true);
            const bool reconnecting = testsupport::pumpUntil ([&] { return access.reconnectPending(); }, 20000);
            // The editor is released before ASSERT_TRUE, so a failed assertion cannot return with
            // the editor still alive.
            processor->editorBeingDeleted (editor.get());
            editor.reset();
            ASSERT_TRUE (reconnecting);
        }
        else
        {
            testsupport::pumpFor (50);
        }

        const auto start = juce::Time::getMillisecondCounterHiRes();
        processor.reset();
        // Only the destruction itself is timed.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, promptMs);
    }
}

// Posted bypass work (a change from another thread) must not reach a
// processor that is gone: the state tree it leaves behind stays as it was.
TEST (ProcessorDestruction, QueuedBypassUpdateAfterDestructionIsDropped)
{
    struct WriteCounter : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++writes; }
        int writes = 0;
    } counter;

    auto processor = makeProcessor();
    auto state = KAW::ProcessorTestAccess (*processor).state();
    state.setProperty (DEVICE_IP, "10.77.0.2", nullptr);

    juce::AudioBuffer<float> buffer (2, 16);
    juce::MidiBuffer midi;
    // A bypassed block runs before the change is posted from the other thread.
    processor->processBlockBypassed (buffer, midi);

    std::thread other ([&] { KAW::ProcessorTestAccess (*processor).applyBypassChange (true); });
    other.join();
    processor.reset();

    // The listener is added after destruction, so only writes made by work still queued are
    // counted.
    state.addListener (&counter);
    testsupport::pumpFor (50);
    state.removeListener (&counter);

    EXPECT_EQ (counter.writes, 0);
    // The copy of the state tree keeps it alive after the processor is gone, so its properties can
    // still be read.
    EXPECT_EQ (state[DEVICE_IP].toString(), "10.77.0.2");
}
