/*
 * Checks how the plugin's host state is saved and restored, with statetest::Instance standing for
 * one plugin, its parameters and its live ValueTree. A save holds the identity properties and one
 * PARAM element per parameter. A restore decodes through HostStateBlob and takes only the serial,
 * a dotted-quad address, the preset name and the PARAM values, snapped into range. It sets
 * parameters at once on the calling thread and makes tree changes on the message thread. Refused
 * blobs must change nothing, and a save also writes the unit list file when the list has entries.
 * The fixture tests use a simulated unit to see which knob values reach it and when a restore
 * holds them until a push.
 */
#include "core/HostStateBlob.h"
#include "state/StateTestSupport.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

using namespace StateIdentifiers;
using statetest::Instance;

namespace
{
// Plain values, all different from the defaults and from their partner on the other channel.
const std::map<juce::String, float> savedValues {
    { "0", 12.34f },  { "1", 23.45f },  { "2", 34.56f },   { "3", 45.67f },   { "8", 56.78f },
    { "10", 7.0f },   { "11", 67.89f }, { "12", 78.9f },   { "15", 89.01f },  { "16", 90.12f },
    { "17", 101.23f }, { "18", 112.34f }, { "19", 123.45f }, { "20", 134.56f }, { "21", 145.67f },
    { "14", 1.0f },   { "5", 1.0f },    { "6", 13.0f },    { "7", 11.0f },
};

// Every text given here must parse, since parseXML's result is dereferenced at once.
juce::MemoryBlock wrap (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

// Records on which thread every property of the tree (or of its children) changed.
struct ThreadRecorder : juce::ValueTree::Listener
{
    // Listens on its own copy of the tree and removes itself in the destructor, so no callback
    // reaches a destroyed recorder.
    explicit ThreadRecorder (juce::ValueTree t) : tree (t) { tree.addListener (this); }
    ~ThreadRecorder() override { tree.removeListener (this); }

    // Counts every property change and keeps the names of those made off the message thread; the
    // restore test expects none.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
    {
        ++writes;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            offThread.add (property.toString());
    }

    juce::ValueTree tree;
    int writes = 0;
    juce::StringArray offThread;
};

// Sets parameter 22, then every value in savedValues.
void setAll (Instance& plugin, bool dualMonoOn)
{
    // Dual Mono first: switching it on later would copy channel 1 here, which is not the point.
    plugin.set ("22", dualMonoOn ? 1.0f : 0.0f);
    for (const auto& [id, value] : savedValues)
        plugin.set (id, value);
}
} // namespace

TEST (HostState, RestoreInAFreshInstanceGivesEveryParameterItsSavedValue)
{
    // The saved values differ from their partner on the other channel, so a restore that copied
    // one channel over the other would show under either setting.
    for (const bool dualMonoOn : { false, true })
    {
        SCOPED_TRACE (dualMonoOn ? "Dual Mono on" : "Dual Mono off");
        Instance source;
        setAll (source, dualMonoOn);
        const auto blob = source.save();

        // A fresh instance, so every restored value differs from the one it started with.
        Instance restored;
        restored.restore (blob);

        // The tolerance allows for float rounding through the XML text.
        for (const auto& [id, value] : savedValues)
            EXPECT_NEAR (restored.value (id), value, 0.001f) << "parameter " << id;

        EXPECT_EQ (restored.value ("22"), dualMonoOn ? 1.0f : 0.0f);
        EXPECT_EQ (restored.access.dualMono(), dualMonoOn);
        EXPECT_EQ ((bool) restored.state()[DUAL_MONO], dualMonoOn);
        // After the restore the state is settled and no restore is still marked as running.
        EXPECT_TRUE (restored.access.stateSettled());
        EXPECT_FALSE (restored.access.restoringState());
    }
}

TEST (HostState, RestoreOnAHostThreadSetsParametersAtOnceAndTheTreeOnTheMessageThread)
{
    Instance source;
    setAll (source, true);
    // A serial, so the restore's identity handling runs.
    source.state().setProperty (SERIAL, "DV00000007", nullptr);
    const auto blob = source.save();

    Instance restored;
    // An old display property on the live tree; the restore must move its 4 into parameter 7 and
    // remove the property.
    restored.state().setProperty (BRIGHTNESS_SCREEN_LED, 4, nullptr);
    ThreadRecorder recorder (restored.state());

    // Restores on a plain thread, as a host's own thread would.
    std::thread host ([&] { restored.restore (blob); });
    host.join();

    // The host may read parameters right after the call.
    for (const auto& [id, value] : savedValues)
        EXPECT_NEAR (restored.value (id), value, 0.001f) << "parameter " << id;

    // Tree changes arrive through the message queue: pump until settled, then drain what is left
    // before reading the recorder.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return restored.access.stateSettled(); }, statetest::waitMs));
    testsupport::pumpPending();

    EXPECT_TRUE (recorder.offThread.isEmpty()) << recorder.offThread.joinIntoString (", ");
    EXPECT_GT (recorder.writes, 0);
    EXPECT_TRUE ((bool) restored.state()[DUAL_MONO]);
    EXPECT_FALSE (restored.state().hasProperty (BRIGHTNESS_SCREEN_LED));
    EXPECT_EQ (restored.value ("7"), 4.0f);
    EXPECT_EQ (restored.access.restoredSerial(), "DV00000007");
    // With a serial restored and no unit bound, the hold starts and the values wait for a push.
    EXPECT_TRUE (restored.access.restoreHoldActive());
    EXPECT_TRUE (restored.access.restoredValuesPending());
}

// A host may save on its own thread, where the live tree is not to be read: it gets what a save
// on the message thread gives, with the parameters as they are at that moment.
TEST (HostState, SaveOnAHostThreadEqualsASaveOnTheMessageThread)
{
    Instance plugin;
    setAll (plugin, true);
    plugin.state().setProperty (SERIAL, "DV00000007", nullptr);
    plugin.state().setProperty (DEVICE_IP, "10.77.0.2", nullptr);
    // Drains pending messages so both saves below start from the same state.
    testsupport::pumpPending();

    juce::MemoryBlock fromHost;
    // Only that thread writes fromHost, and it is joined before fromHost is read.
    std::thread host ([&] { fromHost = plugin.save(); });
    host.join();
    // Must be byte for byte equal to a save made here on the message thread.
    EXPECT_EQ (fromHost, plugin.save());

    // Automation on the host's thread just before its save is in that save.
    std::thread automation ([&]
                            {
                                plugin.set ("0", 99.0f);
                                fromHost = plugin.save();
                            });
    automation.join();
    EXPECT_EQ (fromHost, plugin.save());

    // Decoded with JUCE's own reader to check the serial and parameter 0 directly.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (fromHost.getData(), (int) fromHost.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute (SERIAL.toString()), "DV00000007");
    const auto* attack = xml->getChildByAttribute ("id", "0");
    ASSERT_NE (attack, nullptr);
    EXPECT_FLOAT_EQ ((float) attack->getDoubleAttribute ("value"), 99.0f);
}

TEST (HostState, RefusedBlobsChangeNothing)
{
    Instance source;
    setAll (source, false);
    source.state().setProperty (SERIAL, "DV00000009", nullptr);
    const auto good = source.save();
    const auto* goodBytes = static_cast<const char*> (good.getData());

    juce::MemoryBlock badUtf8 (good);
    // 0xC0 can only start an overlong sequence, so it is never valid UTF-8. At half the size it
    // falls inside the text, past the 8-byte header.
    static_cast<char*> (badUtf8.getData())[badUtf8.getSize() / 2] = '\xc0';

    juce::MemoryBlock badMagic (good);
    // Flipping the lowest bit of the first byte changes the magic number.
    static_cast<char*> (badMagic.getData())[0] ^= 0x01;

    juce::MemoryBlock oversized;
    {
        auto xml = juce::parseXML ("<DROVAN SERIAL=\"DV00000009\"><PARAM id=\"0\" value=\"1\"/></DROVAN>");
        // One attribute of maxBlobBytes characters makes the wrapped blob too big, though the XML
        // is well-formed and its root is right.
        xml->setAttribute ("UDP_JSON_DATA_KNOBS", juce::String::repeatedString ("a", KAW::HostStateBlob::maxBlobBytes));
        juce::AudioProcessor::copyXmlToBinary (*xml, oversized);
    }

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };

    const std::vector<Case> cases {
        { "empty", {} },
        { "wrapper only", juce::MemoryBlock (goodBytes, 8) },
        { "truncated", juce::MemoryBlock (goodBytes, good.getSize() / 2) },
        { "truncated by one text byte", juce::MemoryBlock (goodBytes, good.getSize() - 2) },
        { "corrupt magic number", badMagic },
        { "corrupt UTF-8", badUtf8 },
        { "foreign root", wrap ("<OTHERPLUGIN SERIAL=\"X\"><PARAM id=\"0\" value=\"99\"/></OTHERPLUGIN>") },
        { "foreign bytes", juce::MemoryBlock ("VstW\0\0\0\x08\0\0\0\x01", 12) },
        { "oversized", oversized },
    };

    // Non-default values and a drained queue, so the snapshot would show any change a refused
    // restore made.
    Instance plugin;
    plugin.set ("0", 200.0f);
    plugin.set ("15", 100.0f);
    testsupport::pumpPending();
    const auto before = plugin.snapshot();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case must leave the parameters and tree as they were and must set no settlement,
        // hold or restored serial.
        plugin.restore (c.blob);
        testsupport::pumpPending();

        EXPECT_EQ (plugin.snapshot(), before);
        EXPECT_FLOAT_EQ (plugin.value ("0"), 200.0f);
        EXPECT_FLOAT_EQ (plugin.value ("15"), 100.0f);
        EXPECT_FALSE (plugin.access.stateSettled());
        EXPECT_TRUE (plugin.access.restoredSerial().isEmpty());
        EXPECT_FALSE (plugin.access.restoreHoldActive());
    }

    // Calling setStateInformation directly with a null pointer and a positive size must change
    // nothing either.
    plugin.processor->setStateInformation (nullptr, 100);
    EXPECT_EQ (plugin.snapshot(), before);
}

TEST (HostState, MutatedBlobsNeverCrashARestore)
{
    Instance source;
    setAll (source, true);
    source.state().setProperty (SERIAL, "DV00000009", nullptr);
    const auto good = source.save();

    Instance plugin;
    // A fixed seed makes the 3000 rounds repeat exactly.
    juce::Random random (7);
    int accepted = 0;

    for (int round = 0; round < 3000; ++round)
    {
        juce::MemoryBlock blob (good);
        auto* bytes = static_cast<char*> (blob.getData());

        // One to three byte changes per round, half of them random bytes and half characters that
        // matter to XML and number parsing.
        for (int m = 1 + random.nextInt (3); m > 0; --m)
        {
            const auto at = (size_t) random.nextInt ((int) blob.getSize());

            if (random.nextBool())
                bytes[at] = (char) random.nextInt (256);
            else
                bytes[at] = "<>&\"/0.-e"[random.nextInt (9)];
        }

        // One round in eight also cuts the blob short.
        if (random.nextInt (8) == 0)
            blob.setSize ((size_t) random.nextInt ((int) blob.getSize()));

        // The same instance takes every round, so leftovers from one restore carry into the next.
        plugin.restore (blob);

        if (plugin.access.stateSettled())
            ++accepted;
    }

    testsupport::pumpPending();
    EXPECT_GT (accepted, 0) << "no mutation reached the restore itself";

    // Whatever the blobs held, every parameter's normalised value must stay within 0–1.
    for (const auto& id : statetest::parameterIds())
    {
        const auto value = plugin.parameter (id).getValue();
        EXPECT_TRUE (value >= 0.0f && value <= 1.0f) << id;
    }

    // A save after all the rounds must still decode.
    const auto saved = plugin.save();
    EXPECT_NE (KAW::HostStateBlob::decode (saved.getData(), (int) saved.getSize()), nullptr);
}

TEST (HostState, RestoreReadsOnlyTheIdentityAndTheParameters)
{
    Instance plugin;
    // Empties the live address, to show that the blob's address goes only to restoredIp and not
    // into the tree.
    plugin.state().setProperty (DEVICE_IP, "", nullptr);
    plugin.set ("0", 50.0f);
    plugin.set ("1", 60.0f);

    // A lower-case root, extra PORT and CONNECTION properties, and PARAM elements without id or
    // value or in lower case. Others hold values out of range, not a number, between steps, with
    // huge exponents or with a trailing unit. For example, 1e999999999999 overflows and clamps to
    // 255, and 3.4 on parameter 6 snaps to 3.
    plugin.restore (wrap ("<drovan SERIAL=\"DV00000003\" DEVICE_IP=\"10.77.0.3\" PORT=\"99\" CONNECTION=\"1\">"
                          "<PARAM id=\"4\" value=\"5\"/>"
                          "<PARAM value=\"5\"/>"
                          "<PARAM id=\"\" value=\"5\"/>"
                          "<PARAM id=\"0\"/>"
                          "<param id=\"2\" value=\"999\"/>"
                          "<PARAM id=\"3\" value=\"-5\"/>"
                          "<PARAM id=\"8\" value=\"nan\"/>"
                          "<PARAM id=\"6\" value=\"3.4\"/>"
                          "<PARAM id=\"11\" value=\" 1e999999999999\"/>"
                          "<PARAM id=\"12\" value=\"+1e-999999999999\"/>"
                          "<PARAM id=\"16\" value=\"12.5 dB\"/>"
                          "<KNOB id=\"1\" value=\"5\"/>"
                          "</drovan>"));

    EXPECT_TRUE (plugin.access.stateSettled()) << "the root's name is compared ignoring case";
    EXPECT_FLOAT_EQ (plugin.value ("0"), 0.0f) << "a missing value reads as 0";
    EXPECT_FLOAT_EQ (plugin.value ("1"), 60.0f) << "only PARAM elements count";
    EXPECT_FLOAT_EQ (plugin.value ("2"), 255.0f) << "snapped into the range";
    EXPECT_FLOAT_EQ (plugin.value ("3"), 0.0f);
    EXPECT_FLOAT_EQ (plugin.value ("8"), 0.0f) << "not a number: skipped";
    EXPECT_FLOAT_EQ (plugin.value ("6"), 3.0f) << "snapped to a step";
    EXPECT_FLOAT_EQ (plugin.value ("11"), 255.0f) << "a huge exponent clamps";
    EXPECT_FLOAT_EQ (plugin.value ("12"), 0.0f);
    EXPECT_FLOAT_EQ (plugin.value ("16"), 12.5f) << "the number at the start counts";
    EXPECT_EQ (plugin.access.restoredSerial(), "DV00000003");
    EXPECT_EQ (plugin.access.restoredIp(), "10.77.0.3");

    // The live state keeps its own properties.
    EXPECT_EQ (plugin.state()[DEVICE_IP].toString(), "");
    // PORT stays 21 on the live tree and does not take the blob's 99.
    EXPECT_EQ ((int) plugin.state()[PORT], 21);
    EXPECT_FALSE ((bool) plugin.state()[CONNECTION]);
    // The serial is held as restoredSerial and is not put into the live tree.
    EXPECT_FALSE (plugin.state().hasProperty (SERIAL));
}

// The preset name a project was saved with shows again after its restore, when it is a valid
// preset name; a state without one leaves no name from before.
TEST (HostState, RestoreBringsBackThePresetName)
{
    const juce::Identifier presetName ("presetName");

    struct Case
    {
        const char* name;
        juce::String saved; // written into the saved state; "-" leaves the attribute out
        juce::String restored;
    };

    const Case cases[] = {
        { "a preset name", "Live/Drums", "Live/Drums" },
        { "no preset", "", "" },
        { "an older state without the name", "-", "" },
        { "a name leading out of the presets folder", "../../x", "" },
        { "a name with a control character", "A\tB", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Instance source;
        source.state().setProperty (SERIAL, "DV00000003", nullptr);
        source.state().setProperty (DEVICE_IP, "10.77.0.3", nullptr);

        // "-" means the attribute is removed rather than set.
        if (c.saved != "-")
            source.state().setProperty (presetName, c.saved, nullptr);
        else
            source.state().removeProperty (presetName, nullptr);

        Instance plugin;
        // "Before" shows that a restored state without a name clears the old one.
        plugin.state().setProperty (presetName, "Before", nullptr);
        plugin.restore (source.save());

        EXPECT_EQ (plugin.state()[presetName].toString(), c.restored);
        // The preset manager's value must show the same name as the tree.
        EXPECT_EQ (plugin.processor->getPresetManager().presetNameValue.toString(), c.restored);
    }
}

TEST (HostState, OnlyADottedQuadAddressIsTakenFromTheState)
{
    const std::pair<const char*, const char*> cases[] = {
        { "10.77.0.2", "10.77.0.2" },
        { "255.255.255.255", "255.255.255.255" },
        { "010.77.0.2", "" },
        { "10.77.2", "" },
        { "10.77.0.256", "" },
        { " 10.77.0.2", "" },
        { "unit.example", "" },
        { "10.77.0.2:80", "" },
        { "", "" },
    };

    Instance plugin;

    for (const auto& [stored, taken] : cases)
    {
        // One instance for all cases, so a refused address must also clear the one the case before
        // took.
        plugin.restore (wrap (juce::String ("<DROVAN SERIAL=\"DV00000001\" DEVICE_IP=\"") + stored + "\"/>"));
        EXPECT_EQ (plugin.access.restoredIp(), taken) << stored;
    }
}

TEST (HostState, ASerialLongerThanAnyUnitReportsIsNoSerial)
{
    // Up to 64 characters are kept; 65 or more give no serial at all.
    const std::pair<juce::String, juce::String> cases[] = {
        { "DV00000001", "DV00000001" },
        { juce::String::repeatedString ("S", 64), juce::String::repeatedString ("S", 64) },
        { juce::String::repeatedString ("S", 65), "" },
        { juce::String::repeatedString ("S", 60000), "" },
    };

    Instance plugin;

    for (const auto& [stored, taken] : cases)
    {
        plugin.restore (wrap ("<DROVAN SERIAL=\"" + stored + "\" DEVICE_IP=\"10.77.0.2\"/>"));
        EXPECT_EQ (plugin.access.restoredSerial(), taken) << stored.length() << " characters";
        // The live tree's SERIAL never holds more than 64 characters.
        EXPECT_LE (plugin.state()[SERIAL].toString().length(), 64);
    }
}

TEST (HostState, StateWithoutSerialStartsNoHold)
{
    Instance plugin;
    plugin.restore (wrap ("<DROVAN SERIAL=\"DV00000001\"/>"));
    ASSERT_TRUE (plugin.access.restoreHoldActive());

    // The accessors return references, so both flags are cleared by hand to see whether the next
    // restore sets them again.
    plugin.access.restoreHoldActive() = false;
    plugin.access.restoredValuesPending() = false;
    // No SERIAL: no hold and nothing pending, but parameter 0 is still set.
    plugin.restore (wrap ("<DROVAN><PARAM id=\"0\" value=\"10\"/></DROVAN>"));

    EXPECT_TRUE (plugin.access.restoredSerial().isEmpty());
    EXPECT_FALSE (plugin.access.restoreHoldActive());
    EXPECT_FALSE (plugin.access.restoredValuesPending());
    EXPECT_FLOAT_EQ (plugin.value ("0"), 10.0f);
}

TEST (HostState, OldDisplayPropertiesOfTheLiveTreeMoveIntoTheirParameters)
{
    const auto blob = wrap ("<DROVAN BRIGHTNESS_SCREEN_LED=\"2\" METER_IMAGE_INDEX=\"2\">"
                            "<PARAM id=\"7\" value=\"3\"/><PARAM id=\"6\" value=\"9\"/></DROVAN>");
    Instance plugin;
    // The live tree's old values, one of them a string, which is still read as a number.
    plugin.state().setProperty (BRIGHTNESS_SCREEN_LED, 12, nullptr);
    plugin.state().setProperty (METER_IMAGE_INDEX, "5", nullptr);

    plugin.restore (blob);

    // On the first restore the live tree's old values win over the blob's PARAM values, and the
    // old properties are removed.
    EXPECT_FLOAT_EQ (plugin.value ("7"), 12.0f);
    EXPECT_FLOAT_EQ (plugin.value ("6"), 5.0f);
    EXPECT_FALSE (plugin.state().hasProperty (BRIGHTNESS_SCREEN_LED));
    EXPECT_FALSE (plugin.state().hasProperty (METER_IMAGE_INDEX));

    // The blob's own copies of the old properties are not taken.
    plugin.restore (blob);
    // With the old properties gone, the blob's PARAM values are used.
    EXPECT_FLOAT_EQ (plugin.value ("7"), 3.0f);
    EXPECT_FLOAT_EQ (plugin.value ("6"), 9.0f);

    // Out of range, it is snapped like any value.
    plugin.state().setProperty (BRIGHTNESS_SCREEN_LED, 99, nullptr);
    plugin.restore (blob);
    // 99 is snapped to 15, the top of parameter 7's range as this test shows it.
    EXPECT_FLOAT_EQ (plugin.value ("7"), 15.0f);
}

TEST (HostState, SavingWritesTheUnitListFileExactly)
{
    testsupport::TempFolder temp;
    // Two levels that do not exist yet, so the save must create them.
    const auto folder = temp.folder.getChildFile ("Kestrow").getChildFile ("Drovamat");

    Instance plugin;
    auto state = plugin.state();
    // APPDATA_PATH names the folder the unit list file is written to.
    state.setProperty (APPDATA_PATH, folder.getFullPathName(), nullptr);
    state.setProperty (SERIAL, "DV00000001", nullptr);
    state.setProperty (DEVICE_IP, "10.77.0.2", nullptr);

    auto list = state.getOrCreateChildWithName (DEVICE_IP_LIST, nullptr);
    for (const auto& [ip, serial] : { std::pair ("10.77.0.2", "DV00000001"), std::pair ("10.77.0.3", "DV00000002") })
    {
        juce::ValueTree unit (DEVICE_IP);
        unit.setProperty (DEVICE_IP, ip, nullptr);
        unit.setProperty (SERIAL, serial, nullptr);
        list.appendChild (unit, nullptr);
    }

    // The returned blob is not used; only the file written as a side effect is checked.
    plugin.save();

    const auto file = folder.getChildFile ("device_settings.xml");
    ASSERT_TRUE (file.existsAsFile());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The exact bytes: CR LF line ends, a blank line after the declaration, two-space indents, a
    // KAWState root with the identity, and each list entry with both of its attributes.
    EXPECT_EQ (bytes.toString(),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
               "\r\n"
               "<KAWState DEVICE_IP=\"10.77.0.2\" SERIAL=\"DV00000001\">\r\n"
               "  <DEVICE_IP_LIST>\r\n"
               "    <DEVICE_IP DEVICE_IP=\"10.77.0.2\" SERIAL=\"DV00000001\"/>\r\n"
               "    <DEVICE_IP DEVICE_IP=\"10.77.0.3\" SERIAL=\"DV00000002\"/>\r\n"
               "  </DEVICE_IP_LIST>\r\n"
               "</KAWState>\r\n");

    // Missing identity properties are written as empty texts.
    state.removeProperty (SERIAL, nullptr);
    state.removeProperty (DEVICE_IP, nullptr);
    plugin.save();
    ASSERT_TRUE (file.loadFileAsData (bytes));
    EXPECT_TRUE (bytes.toString().contains ("<KAWState DEVICE_IP=\"\" SERIAL=\"\">\r\n")) << bytes.toString();
}

TEST (HostState, AnEmptyUnitListLeavesTheFileAlone)
{
    testsupport::TempFolder temp;
    const auto file = temp.folder.getChildFile ("device_settings.xml");
    // Earlier content, so any write to the file would show.
    ASSERT_TRUE (file.replaceWithText ("earlier"));

    Instance plugin;
    plugin.state().setProperty (APPDATA_PATH, temp.folder.getFullPathName(), nullptr);
    // A fresh instance starts with an empty list child.
    ASSERT_EQ (plugin.state().getChildWithName (DEVICE_IP_LIST).getNumChildren(), 0);
    plugin.save();
    EXPECT_EQ (file.loadFileAsString(), "earlier");

    // With no list child at all the file is also left alone.
    plugin.state().removeChild (plugin.state().getChildWithName (DEVICE_IP_LIST), nullptr);
    plugin.save();
    EXPECT_EQ (file.loadFileAsString(), "earlier");

    // A folder that cannot be made: nothing is written, and the save itself still works.
    auto list = plugin.state().getOrCreateChildWithName (DEVICE_IP_LIST, nullptr);
    list.appendChild (juce::ValueTree (DEVICE_IP), nullptr);
    // A path below a regular file, where no folder can be made.
    plugin.state().setProperty (APPDATA_PATH, file.getChildFile ("below-a-file").getFullPathName(), nullptr);
    // The save still returns a non-empty blob.
    EXPECT_GT (plugin.save().getSize(), 0u);
    EXPECT_EQ (file.loadFileAsString(), "earlier");
}

//==============================================================================
// Against a simulated unit bound as a finished switch leaves it.
class HostStateWithUnit : public ::testing::Test
{
protected:
    // A loopback address for the simulated unit.
    static constexpr const char* unitIp = "127.0.0.2";
    static constexpr const char* unitSerial = "DV00000001";
    static constexpr const char* otherSerial = "DV00000042";

    HostStateWithUnit() : sim (unitsim::SimulatorConfig { false }), unit (sim.addUnit (statetest::unitConfig (unitIp, unitSerial))) {}

    // A saved state with the savedValues and Dual Mono off; an empty serial leaves SERIAL out.
    juce::MemoryBlock savedFor (const juce::String& serial)
    {
        Instance source;
        setAll (source, false);
        if (serial.isNotEmpty())
            source.state().setProperty (SERIAL, serial, nullptr);
        return source.save();
    }

    // Queues one knob change that certainly goes out, and waits for the unit to receive it; any
    // value that the restore queued would travel in that request or an earlier one.
    std::vector<std::string> pathsUpToMarker (Instance& plugin)
    {
        plugin.state().setProperty (PLUGIN_INIT, false, nullptr);
        plugin.set ("18", 200.0f);
        EXPECT_TRUE (testsupport::pumpUntil ([&] { return unit.knob (18) == 200; }, statetest::waitMs));
        // knobPaths gives the request paths the unit received, such as "/knob?18/200".
        return statetest::knobPaths (sim, unitIp);
    }

    unitsim::Simulator sim;
    unitsim::Unit& unit;
};

TEST_F (HostStateWithUnit, RestoreForTheConnectedUnitPushesEveryValueAndHoldsItsReports)
{
    Instance plugin;
    // Binds the plugin to the unit whose serial matches the saved one.
    plugin.bindAsConnected (unitIp, unitSerial);
    plugin.restore (savedFor (unitSerial));

    // Nothing pending: the values are pushed at once, while the hold keeps the unit's reports from
    // overwriting them.
    EXPECT_FALSE (plugin.access.restoredValuesPending());
    EXPECT_TRUE (plugin.access.restoreHoldActive());
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return unit.knob (21) == 146; }, statetest::waitMs));

    // Saved floats arrive rounded: 12.34 as 12, 45.67 as 46 and 145.67 as 146. Knob 22 is 0
    // because Dual Mono was off.
    const std::pair<int, int> expected[] = { { 0, 12 }, { 3, 46 }, { 5, 255 }, { 6, 14 }, { 7, 11 }, { 10, 7 },
                                             { 14, 1 }, { 15, 89 }, { 21, 146 }, { 22, 0 } };
    for (const auto& [knob, value] : expected)
        EXPECT_EQ (unit.knob (knob), value) << knob;

    // The unit's next report moves only the knob it reports as overridden.
    std::vector<int> reported (23, 5);
    plugin.state().setProperty (UDP_JSON_DATA_KNOBS, statetest::knobReport (reported, { 1 }), nullptr);
    EXPECT_NEAR (plugin.value ("0"), 12.34f, 0.001f);
    EXPECT_FLOAT_EQ (plugin.value ("1"), 5.0f);
}

TEST_F (HostStateWithUnit, RestoreForAnotherUnitQueuesNothingToTheConnectedOne)
{
    Instance plugin;
    plugin.bindAsConnected (unitIp, unitSerial);

    // The connected unit's last report (the defaults) is complete: the identity check of the
    // restore reopens the knob road.
    std::vector<int> defaults (23, 0);
    defaults[6] = 1;
    defaults[7] = 8;
    plugin.state().setProperty (UDP_JSON_DATA_KNOBS, statetest::knobReport (defaults), nullptr);
    ASSERT_FALSE (plugin.access.isPluginInit());

    // A state saved for another serial than the bound unit's.
    plugin.restore (savedFor (otherSerial));

    EXPECT_EQ (plugin.access.restoredSerial(), otherSerial);
    // Held and pending: the values wait instead of going to the connected unit.
    EXPECT_TRUE (plugin.access.restoredValuesPending());
    EXPECT_TRUE (plugin.access.restoreHoldActive());
    EXPECT_NEAR (plugin.value ("0"), 12.34f, 0.001f);

    // Only the marker reached the unit, so nothing from the restore was sent.
    EXPECT_EQ (pathsUpToMarker (plugin), std::vector<std::string> { "/knob?18/200" });

    // The connected unit's reports leave the held values alone.
    plugin.state().setProperty (UDP_JSON_DATA_KNOBS, statetest::knobReport (std::vector<int> (23, 5)), nullptr);
    // A report of fives leaves the held values alone.
    EXPECT_NEAR (plugin.value ("0"), 12.34f, 0.001f);
    EXPECT_NEAR (plugin.value ("15"), 89.01f, 0.001f);
}

TEST_F (HostStateWithUnit, RestoreWithoutSerialGoesToTheConnectedUnitThroughTheKnobRoad)
{
    Instance plugin;
    plugin.bindAsConnected (unitIp, unitSerial);
    plugin.state().setProperty (UDP_JSON_DATA_KNOBS, statetest::knobReport (std::vector<int> (23, 0)), nullptr);
    ASSERT_FALSE (plugin.access.isPluginInit());

    // No serial in the state.
    plugin.restore (savedFor ({}));

    // Neither hold nor push: the values go out as ordinary knob changes.
    EXPECT_FALSE (plugin.access.restoreHoldActive());
    EXPECT_FALSE (plugin.access.restoredValuesPending());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return unit.knob (21) == 146 && unit.knob (0) == 12; }, statetest::waitMs));
}

TEST_F (HostStateWithUnit, RestoreBeforeAnyUnitSendsNothing)
{
    Instance plugin;
    // No unit is bound yet.
    plugin.restore (savedFor (unitSerial));

    EXPECT_TRUE (plugin.access.restoredValuesPending());
    EXPECT_EQ (plugin.access.restoredSerial(), unitSerial);
    EXPECT_NEAR (plugin.value ("12"), 78.9f, 0.001f);

    // Setting the address afterwards does not by itself send the pending values.
    plugin.state().setProperty (DEVICE_IP, unitIp, nullptr);
    EXPECT_EQ (pathsUpToMarker (plugin), std::vector<std::string> { "/knob?18/200" });
}

// A host may restore on its own thread while the message thread restores too (a second restore
// or a preset load). Held so that the scopes end in the worst order (the host's first, though it
// began first), both restore flags still end down and the knob road is open again.
TEST_F (HostStateWithUnit, OverlappingRestoresLeaveTheRestoreFlagsDown)
{
    struct Interleaver : juce::AudioProcessorParameter::Listener
    {
        // Runs on whichever thread sets the parameter. exchange lets each side block only once,
        // and every wait has a timeout, so a missed signal ends the test instead of hanging it.
        void parameterValueChanged (int index, float) override
        {
            if (juce::MessageManager::existsAndIsCurrentThread())
            {
                // The message thread's restore pauses in its first parameter until the host's
                // restore has returned, so the host's scope ends first.
                if (index == firstIndex && ! messageInside.exchange (true))
                {
                    messageIn.signal();
                    hostDone.wait (statetest::waitMs);
                }
            }
            else if (index == lastIndex && ! hostInside.exchange (true))
            {
                // The host pauses in its last parameter until the message thread is inside its own
                // restore, so the two restores overlap.
                hostIn.signal();
                messageIn.wait (statetest::waitMs);
            }
        }

        void parameterGestureChanged (int, bool) override {}

        int firstIndex = -1, lastIndex = -1;
        std::atomic<bool> hostInside { false }, messageInside { false };
        juce::WaitableEvent hostIn, messageIn, hostDone;
    } interleaver;

    const auto blob = savedFor (unitSerial);
    Instance plugin;

    // A restore sets the parameters in the blob's order: the host waits inside its last one,
    // the message thread (after it) inside its first, each holding only its own parameter.
    juce::StringArray order;
    // Reads the parameter order as JUCE decodes the blob, which is the order a restore sets them
    // in.
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    for (const auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        order.add (child->getStringAttribute ("id"));
    // Two distinct parameters are needed so that each side blocks in its own listener call.
    ASSERT_GE (order.size(), 2);
    auto& first = plugin.parameter (order[0]);
    auto& last = plugin.parameter (order[order.size() - 1]);
    interleaver.firstIndex = first.getParameterIndex();
    interleaver.lastIndex = last.getParameterIndex();
    first.addListener (&interleaver);
    last.addListener (&interleaver);

    std::thread host ([&]
                      {
                          plugin.restore (blob);
                          interleaver.hostDone.signal();
                      });
    // The message-thread restore starts only once the host is inside its last parameter.
    ASSERT_TRUE (interleaver.hostIn.wait (statetest::waitMs));
    plugin.restore (blob);
    host.join();
    ASSERT_TRUE (interleaver.hostInside && interleaver.messageInside) << "the restores did not overlap";

    // Lets queued tree updates from both restores run before the flags are read.
    testsupport::pumpFor (50);
    first.removeListener (&interleaver);
    last.removeListener (&interleaver);

    // Both restore flags must be down, whatever order the scopes ended in.
    EXPECT_FALSE (plugin.access.restoringState());
    EXPECT_FALSE (plugin.access.restoreWithholdsSends());

    // The knob road takes changes again: only the marker goes out, the restored values wait for
    // their push.
    plugin.state().setProperty (DEVICE_IP, unitIp, nullptr);
    EXPECT_EQ (pathsUpToMarker (plugin), std::vector<std::string> { "/knob?18/200" });
}
