/*
 * Unit tests for Service::PresetManager running against a bare state host and a temporary folder
 * tree. They cover the exact saved file format and the folder listing. They cover which properties
 * and children of the live state survive a load, and the statuses and error messages for refused
 * names, linked folders and failed writes. They also cover the default folder, the migration hook,
 * and how the current name follows the bound unit. Every test builds a fresh manager in SetUp
 * whose onError collects "title: message" strings, so a test can count and read exactly the errors
 * it reported.
 */
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace StateIdentifiers;
using presettest::plainValue;
using presettest::setParameter;
using Service::PresetStatus;

namespace
{
// The state property in which the manager keeps the current preset name alongside presetNameValue.
const juce::Identifier presetName ("presetName");

struct PresetService : ::testing::Test
{
    presettest::TempRoot folders;
    presettest::StateHost host;
    juce::AudioProcessorValueTreeState& apvts = host.apvts;
    std::unique_ptr<Service::PresetManager> presets;
    juce::StringArray errors;

    void SetUp() override
    {
        // The manager works on the host's value tree state and on the temporary presets folder,
        // never on the user's real documents.
        presets = std::make_unique<Service::PresetManager> (apvts, folders.presets);
        presets->onError = [this] (const juce::String& title, const juce::String& message) { errors.add (title + ": " + message); };
    }

    // The manager is destroyed here, while the host and folders it was built on still exist.
    void TearDown() override { presets.reset(); }

    // Returns the tree the value tree state holds now. A load replaces that tree, so tests call
    // this again after loading rather than reusing an older handle.
    juce::ValueTree state() const { return apvts.state; }
    juce::String currentName() const { return presets->presetNameValue.toString(); }
};

// Every parameter gets a value of its own (within its range) from the seed.
void setDistinctValues (juce::AudioProcessorValueTreeState& apvts, float seed)
{
    for (auto* p : apvts.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        const auto& range = ranged->getNormalisableRange();
        const auto id = ranged->getParameterID();
        // The fraction steps by 0.37 per id and wraps at 1, e.g. seed 0.1 gives id 12 the fraction
        // fmod (0.1 + 4.44, 1) = 0.54. Ids that are not numbers read as 0.
        const auto fraction = std::fmod (seed + 0.37f * (float) id.getIntValue(), 1.0f);
        // The value is snapped to the range's legal values, so stepped or choice parameters still
        // hold a value that the preset can store and restore exactly.
        setParameter (apvts, id, range.snapToLegalValue (range.convertFrom0to1 (fraction)));
    }
}

// Collects every ranged parameter's plain value keyed by id, so a whole snapshot can be compared
// before and after a load.
std::map<juce::String, float> allValues (juce::AudioProcessorValueTreeState& apvts)
{
    std::map<juce::String, float> values;
    for (auto* p : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            values[ranged->getParameterID()] = plainValue (apvts, ranged->getParameterID());
    return values;
}
} // namespace

TEST_F (PresetService, SavedFileHoldsTheSoundOnlyInTheFixedFormat)
{
    auto root = state();
    // Runtime state that must stay out of the file.
    root.setProperty (SERIAL, "DV-0042", nullptr);
    // Connection details, initialisation and override flags, and the knob data cache are all set
    // here, and none of them may appear in the file below.
    root.setProperty (DEVICE_IP, "10.77.0.2", nullptr);
    root.setProperty (DEVICE_PORT, 50001, nullptr);
    root.setProperty (CONNECTION, true, nullptr);
    root.setProperty (PLUGIN_INIT, false, nullptr);
    root.setProperty (HTTP_PORT, 80, nullptr);
    root.setProperty (APPDATA_PATH, "/somewhere", nullptr);
    root.setProperty (MANUAL_OVERRIDE, false, nullptr);
    root.setProperty (UDP_JSON_DATA_KNOBS, "{\"0\":100}", nullptr);
    // Sound settings that travel with the preset.
    root.setProperty (PORT, 21, nullptr);
    root.setProperty (DUAL_MONO, false, nullptr);
    root.setProperty ("meterImageNumber", 0, nullptr);

    // The manager creates this list on construction when it is missing.
    auto units = root.getChildWithName (DEVICE_IP_LIST);
    ASSERT_TRUE (units.isValid()) << "the service makes the list when it is missing";
    units.appendChild (juce::ValueTree (DEVICE_IP).setProperty (DEVICE_IP, "10.77.0.2", nullptr).setProperty (SERIAL, "DV-0042", nullptr), nullptr);
    root.appendChild (juce::ValueTree (DNAME_ARRAY), nullptr);
    juce::ValueTree serials (SERIAL_ARRAY);
    serials.appendChild (juce::ValueTree (SERIAL_ARRAY_ITEM), nullptr);
    root.appendChild (serials, nullptr);
    // An override flag is added as a child of parameter 0; the file must hold no children under
    // the PARAM elements.
    root.getChildWithProperty ("id", "0").appendChild (juce::ValueTree (MANUAL_OVERRIDE).setProperty (MANUAL_OVERRIDE, true, nullptr), nullptr);

    setParameter (apvts, "0", 100.0f);
    setParameter (apvts, "12", 127.5f);
    setParameter (apvts, "5", 1.0f);
    setParameter (apvts, "6", 3.0f);

    // A slash in the name makes a sub-folder, so "Live/Drums" is written to Live/Drums.fxb.
    ASSERT_EQ (presets->savePreset ("Live/Drums"), PresetStatus::ok);

    const auto file = folders.presets.getChildFile ("Live").getChildFile ("Drums.fxb");
    ASSERT_TRUE (file.existsAsFile());

    // The root keeps only the name and the sound properties, in that order. The PARAM lines are
    // sorted by id as strings ("1", "10", "11", ..., "2"). Parameters 6 and 7 are left out, so the
    // 3.0 set on 6 above does not appear.
    const juce::StringArray expectedLines {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
        "",
        "<DROVAN presetName=\"Live/Drums\" PORT=\"21\" DUAL_MONO=\"0\" meterImageNumber=\"0\">",
        "  <PARAM id=\"0\" value=\"100.0\"/>",
        "  <PARAM id=\"1\" value=\"0.0\"/>",
        "  <PARAM id=\"10\" value=\"0.0\"/>",
        "  <PARAM id=\"11\" value=\"0.0\"/>",
        "  <PARAM id=\"12\" value=\"127.5\"/>",
        "  <PARAM id=\"14\" value=\"0.0\"/>",
        "  <PARAM id=\"15\" value=\"0.0\"/>",
        "  <PARAM id=\"16\" value=\"0.0\"/>",
        "  <PARAM id=\"17\" value=\"0.0\"/>",
        "  <PARAM id=\"18\" value=\"0.0\"/>",
        "  <PARAM id=\"19\" value=\"0.0\"/>",
        "  <PARAM id=\"2\" value=\"0.0\"/>",
        "  <PARAM id=\"20\" value=\"0.0\"/>",
        "  <PARAM id=\"21\" value=\"0.0\"/>",
        "  <PARAM id=\"22\" value=\"0.0\"/>",
        "  <PARAM id=\"3\" value=\"0.0\"/>",
        "  <PARAM id=\"5\" value=\"1.0\"/>",
        "  <PARAM id=\"8\" value=\"0.0\"/>",
        "</DROVAN>",
        "",
    };
    // The lines are joined with CRLF, and the trailing empty entry ends the file with one more
    // CRLF.
    EXPECT_EQ (file.loadFileAsString(), expectedLines.joinIntoString ("\r\n"));

    // The live state keeps its runtime part and gets the name.
    EXPECT_EQ (root[SERIAL].toString(), "DV-0042");
    // Saving strips runtime parts only from the file, never from the live state.
    EXPECT_TRUE (root.getChildWithName (DEVICE_IP_LIST).isValid());
    EXPECT_EQ (currentName(), "Live/Drums");
}

TEST_F (PresetService, ListsSubFoldersInNaturalOrderAndLoadsWhatItLists)
{
    // The files are empty, so only their names and extensions matter for the listing.
    for (auto path : { "a.fxb", "B.fxb", "c10.fxb", "c9.fxb", "Sub/x.FXB", "notes.txt", "Sub/Deeper/y.fxb" })
        ASSERT_TRUE (folders.presets.getChildFile (path).create());

    // Only .fxb files are listed, with any letter case and no extension, and notes.txt is skipped.
    // Natural order puts c9 before c10 and B between a and c. Sub-folders are walked at any depth,
    // and Sub/Deeper/y sorts before Sub/x.
    EXPECT_EQ (presets->getAllPresets(), juce::StringArray ({ "a", "B", "c9", "c10", "Sub/Deeper/y", "Sub/x" }));

    setParameter (apvts, "0", 42.0f);
    // Saving "Sub/x" must reuse the existing Sub/x.FXB; the count of 6 at the end proves no second
    // file was made.
    ASSERT_EQ (presets->savePreset ("Sub/x"), PresetStatus::ok);
    EXPECT_EQ (presets->getPresetFile ("Sub/x"), folders.presets.getChildFile ("Sub/x.FXB")) << "the listed file is the one used";
    setParameter (apvts, "0", 1.0f);
    ASSERT_EQ (presets->loadPreset ("Sub/x"), PresetStatus::ok);
    EXPECT_FLOAT_EQ (plainValue (apvts, "0"), 42.0f);
    EXPECT_EQ (presets->getAllPresets().size(), 6);
}

TEST_F (PresetService, LoadGivesEveryParameterTheFileValueAndKeepsTheRuntimeState)
{
    for (const float seed : { 0.1f, 0.55f })
    {
        SCOPED_TRACE (seed);
        setDistinctValues (apvts, seed);
        // Dual Mono is set separately from the generated values so that each seed saves a
        // different switch state: off for 0.1 and on for 0.55.
        setParameter (apvts, "22", seed > 0.5f ? 1.0f : 0.0f);
        const auto saved = allValues (apvts);
        ASSERT_EQ (presets->savePreset ("Snapshot"), PresetStatus::ok);

        setDistinctValues (apvts, seed + 0.3f);
        setParameter (apvts, "22", seed > 0.5f ? 0.0f : 1.0f);
        // Parameters 6 and 7 are captured after the live state has changed, because the load must
        // leave exactly these values in place.
        const auto displayValues = std::make_pair (plainValue (apvts, "6"), plainValue (apvts, "7"));
        presets->presetNameValue = "Something else";

        ASSERT_EQ (presets->loadPreset ("Snapshot"), PresetStatus::ok);
        auto loaded = allValues (apvts);

        for (const auto& [id, value] : saved)
        {
            if (id == "6" || id == "7")
                continue;
            EXPECT_FLOAT_EQ (loaded[id], value) << "parameter " << id;
        }

        // The display settings are not part of a preset.
        EXPECT_FLOAT_EQ (loaded["6"], displayValues.first);
        EXPECT_FLOAT_EQ (loaded["7"], displayValues.second);
        EXPECT_EQ (currentName(), "Snapshot");
        // The loaded name is stored both in presetNameValue and in the state's presetName
        // property.
        EXPECT_EQ (state()[presetName].toString(), "Snapshot");
    }
}

TEST_F (PresetService, LoadFromAnotherUnitKeepsConnectionAndUnitList)
{
    auto root = state();
    root.setProperty (DEVICE_IP, "10.77.0.2", nullptr);
    root.setProperty (SERIAL, "DV-0042", nullptr);
    root.setProperty (DEVICE_PORT, 50001, nullptr);
    root.setProperty (CONNECTION, true, nullptr);
    root.setProperty (HTTP_PORT, 80, nullptr);
    // BALANCE is a sound property that the file lacks, so a load must remove it rather than keep
    // the live value.
    root.setProperty (BALANCE, 3, nullptr);
    setParameter (apvts, "6", 4.0f);
    setParameter (apvts, "7", 9.0f);
    root.getChildWithProperty ("id", "1").appendChild (juce::ValueTree (MANUAL_OVERRIDE).setProperty (MANUAL_OVERRIDE, true, nullptr), nullptr);

    auto liveUnits = root.getChildWithName (DEVICE_IP_LIST);
    ASSERT_TRUE (liveUnits.isValid()) << "the service makes the list when it is missing";
    liveUnits.appendChild (juce::ValueTree (DEVICE_IP).setProperty (DEVICE_IP, "10.77.0.2", nullptr), nullptr);

    // A file written while another unit was connected, carrying runtime parts of its own.
    const juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                             "<DROVAN DEVICE_IP=\"10.77.0.9\" SERIAL=\"DV-0099\" CONNECTION=\"0\" PLUGIN_INIT=\"1\" "
                             "presetName=\"Other\" DUAL_MONO=\"1\" SERVER=\"1\">\r\n"
                             "  <PARAM id=\"0\" value=\"77.0\"><MANUAL_OVERRIDE MANUAL_OVERRIDE=\"1\"/></PARAM>\r\n"
                             "  <PARAM id=\"6\" value=\"20.0\"/>\r\n"
                             "  <PARAM id=\"7\" value=\"1.0\"/>\r\n"
                             "  <DEVICE_IP_LIST><DEVICE_IP DEVICE_IP=\"10.77.0.9\"/></DEVICE_IP_LIST>\r\n"
                             "  <SERIAL_ARRAY/>\r\n"
                             "</DROVAN>\r\n";
    ASSERT_TRUE (folders.presets.getChildFile ("Foreign unit.fxb").replaceWithText (xml));

    ASSERT_EQ (presets->loadPreset ("Foreign unit"), PresetStatus::ok);
    root = state();

    // Every connection property keeps its live value, while SERVER and DUAL_MONO come from the
    // file.
    EXPECT_EQ (root[DEVICE_IP].toString(), "10.77.0.2");
    EXPECT_EQ (root[SERIAL].toString(), "DV-0042");
    EXPECT_EQ ((int) root[DEVICE_PORT], 50001);
    EXPECT_TRUE ((bool) root[CONNECTION]);
    EXPECT_EQ ((int) root[HTTP_PORT], 80);
    EXPECT_FALSE (root.hasProperty (PLUGIN_INIT)) << "absent before, absent after";
    EXPECT_FALSE (root.hasProperty (BALANCE)) << "a sound property the file lacks is gone";
    EXPECT_TRUE (root.hasProperty (SERVER));
    EXPECT_EQ (root[presetName].toString(), "Foreign unit");

    EXPECT_FLOAT_EQ (plainValue (apvts, "0"), 77.0f);
    // Parameters 6 and 7 keep their live values 4 and 9, not the file's 20 and 1.
    EXPECT_FLOAT_EQ (plainValue (apvts, "6"), 4.0f);
    EXPECT_FLOAT_EQ (plainValue (apvts, "7"), 9.0f);

    // The file's override flags are dropped; a parameter the file lacks keeps its live child.
    EXPECT_FALSE (root.getChildWithProperty ("id", "0").getChildWithName (MANUAL_OVERRIDE).isValid());
    EXPECT_TRUE (root.getChildWithProperty ("id", "1").getChildWithName (MANUAL_OVERRIDE).isValid());

    // One unit list, the live one, last: discovery's later updates still reach the state.
    int lists = 0;
    for (const auto& child : root)
        lists += child.hasType (DEVICE_IP_LIST) ? 1 : 0;
    EXPECT_EQ (lists, 1);
    // ValueTree equality compares the shared object, so this proves the live list itself was moved
    // to the end rather than copied.
    EXPECT_EQ (root.getChild (root.getNumChildren() - 1), liveUnits);
    // A child added to the held list shows up in the state, which is how later discovery updates
    // keep reaching the loaded tree.
    liveUnits.appendChild (juce::ValueTree (DEVICE_IP).setProperty (DEVICE_IP, "10.77.0.3", nullptr), nullptr);
    EXPECT_EQ (root.getChildWithName (DEVICE_IP_LIST).getNumChildren(), 2);
    EXPECT_FALSE (root.getChildWithName (SERIAL_ARRAY).isValid());

    // A second load keeps that same list.
    ASSERT_EQ (presets->loadPreset ("Foreign unit"), PresetStatus::ok);
    // Loading the same file again must again move the same live list object into the new state.
    EXPECT_EQ (state().getChildWithName (DEVICE_IP_LIST), liveUnits);
}

TEST_F (PresetService, LoadRedirectsTheStateForItsListenersAndDeviceChangesForgetTheName)
{
    struct RedirectListener : juce::ValueTree::Listener
    {
        // Called when the value tree state's tree is replaced, which a load does.
        void valueTreeRedirected (juce::ValueTree& tree) override { redirectedTo = tree; }
        juce::ValueTree redirectedTo;
    } listener;

    apvts.state.addListener (&listener);
    ASSERT_EQ (presets->savePreset ("A"), PresetStatus::ok);
    const auto before = state();
    ASSERT_EQ (presets->loadPreset ("A"), PresetStatus::ok);
    apvts.state.removeListener (&listener);

    EXPECT_TRUE (listener.redirectedTo.isValid());
    EXPECT_EQ (listener.redirectedTo, state());
    // The load installs a new tree instead of changing the old one in place.
    EXPECT_NE (state(), before);

    // The name follows the new tree: a unit change there forgets it.
    EXPECT_EQ (currentName(), "A");
    // A new unit address on the loaded tree clears the name, which shows that the manager now
    // listens to the new tree.
    state().setProperty (DEVICE_IP, "10.77.0.2", nullptr);
    EXPECT_EQ (currentName(), "");
    EXPECT_EQ (state()[presetName].toString(), "");

    // A unit entry's address is not the unit address.
    presets->presetNameValue = "A";
    // Setting DEVICE_IP on an entry of the unit list, rather than on the root, must leave the name
    // alone.
    state().getChildWithName (DEVICE_IP_LIST).appendChild (juce::ValueTree (DEVICE_IP), nullptr);
    state().getChildWithName (DEVICE_IP_LIST).getChild (0).setProperty (DEVICE_IP, "10.77.0.3", nullptr);
    EXPECT_EQ (currentName(), "A");
}

TEST_F (PresetService, DeleteRemovesOnlyTheNamedFile)
{
    ASSERT_EQ (presets->savePreset ("Live/Drums"), PresetStatus::ok);
    ASSERT_EQ (presets->savePreset ("Keep"), PresetStatus::ok);

    EXPECT_EQ (presets->deletePreset ("Live/Drums"), PresetStatus::ok);
    // Deleting a name twice gives missingFile the second time, and an empty name is refused before
    // any file is looked up.
    EXPECT_EQ (presets->deletePreset ("Live/Drums"), PresetStatus::missingFile);
    EXPECT_EQ (presets->deletePreset (""), PresetStatus::emptyName);
    EXPECT_EQ (presets->getAllPresets(), juce::StringArray ({ "Keep" }));
    EXPECT_TRUE (folders.presets.getChildFile ("Live").isDirectory()) << "an emptied sub-folder stays";
}

TEST_F (PresetService, EmptyNameDoesNothing)
{
    presets->presetNameValue = "Current";
    // The XML snapshot lets the test show that the empty-name calls changed neither the state nor
    // the name.
    const auto before = presettest::xmlOf (state());
    EXPECT_EQ (presets->savePreset (""), PresetStatus::emptyName);
    EXPECT_EQ (presets->loadPreset (""), PresetStatus::emptyName);
    EXPECT_EQ (presettest::xmlOf (state()), before);
    EXPECT_TRUE (presets->getAllPresets().isEmpty());
    // An empty name is refused without calling onError.
    EXPECT_TRUE (errors.isEmpty());
}

// Names are relative paths inside the presets folder that its file system can hold; anything
// else is refused, with its true reason, before any file is touched.
TEST_F (PresetService, NamesStayInsideThePresetsFolderAndFitItsFileSystem)
{
    const auto outside = folders.root.getChildFile ("outside").getFullPathName();
    // Both limits are asked of the file system holding the presets folder, so the cases below
    // adapt to the machine.
    const auto nameLimit = (int) Service::PresetNameCheck::nameLimitBytes (folders.presets);
    const auto pathLimit = (int) Service::PresetNameCheck::pathLimitBytes (folders.presets);
    ASSERT_GT (nameLimit, 8);
    ASSERT_GT (pathLimit, nameLimit);

    const auto repeated = [] (const juce::String& text, int times) { return juce::String::repeatedString (text, times); };
    const juce::String twoBytes (juce::CharPointer_UTF8 ("\xc3\xa9")); // e acute
    const auto extensionBytes = 4;                                    // ".fxb"
    // With a name limit of 255, this gives (255 - 4) / 2 = 125 characters, or 250 bytes plus
    // ".fxb" = 254, which fits. One more character makes 256, which does not.
    const auto fittingTwoByteChars = (nameLimit - extensionBytes) / 2;
    const auto folderLevel = repeated ("f", nameLimit / 2);
    // Each level fits the name limit, but the levels together do not fit the path limit. With
    // limits of 255 and 4096, levels of 127 characters plus a slash repeated 4096 / 127 + 1 = 33
    // times give 4224 bytes.
    const auto deepName = repeated (folderLevel + "/", pathLimit / (nameLimit / 2) + 1) + "Pad";

    struct Case
    {
        juce::String name;
        PresetStatus expected;
        juce::String file; // relative to the presets folder, for accepted names
    };

    // Dots inside a name, a leading dot and a leading "~" are ordinary text. A ".." part is
    // refused as unsafe even when it would stay inside, as in "Live/../Plain". Backslashes and
    // drive prefixes are unsafe. Empty or "." parts and control characters are invalid. A single
    // part that is too long is nameTooLong, even in a folder part.
    const Case cases[] = {
        { "Plain", PresetStatus::ok, "Plain.fxb" },
        { "With Spaces", PresetStatus::ok, "With Spaces.fxb" },
        { "My.Preset.v2", PresetStatus::ok, "My.Preset.v2.fxb" },
        { "a..b", PresetStatus::ok, "a..b.fxb" },
        { ".hidden", PresetStatus::ok, ".hidden.fxb" },
        { "Live/Drums", PresetStatus::ok, "Live/Drums.fxb" },
        { "Deep/er/Pad", PresetStatus::ok, "Deep/er/Pad.fxb" },
        { "~/Home", PresetStatus::ok, "~/Home.fxb" }, // no home-folder expansion
        { repeated ("a", nameLimit - extensionBytes), PresetStatus::ok, repeated ("a", nameLimit - extensionBytes) + ".fxb" },
        { repeated (twoBytes, fittingTwoByteChars), PresetStatus::ok, repeated (twoBytes, fittingTwoByteChars) + ".fxb" },
        { "../outside", PresetStatus::unsafeName, {} },
        { "Live/../../outside", PresetStatus::unsafeName, {} },
        { "Live/../Plain", PresetStatus::unsafeName, {} },
        { "..", PresetStatus::unsafeName, {} },
        { outside, PresetStatus::unsafeName, {} },
        { "/", PresetStatus::unsafeName, {} },
        { "Live\\Drums", PresetStatus::unsafeName, {} },
        { "..\\outside", PresetStatus::unsafeName, {} },
        { "C:\\Temp\\Warm", PresetStatus::unsafeName, {} },
        { "C:Warm", PresetStatus::unsafeName, {} },
        { ".", PresetStatus::invalidName, {} },
        { "Live/", PresetStatus::invalidName, {} },
        { "a//b", PresetStatus::invalidName, {} },
        { "Live/./Pad", PresetStatus::invalidName, {} },
        { "bad\nname", PresetStatus::invalidName, {} },
        { "tab\tname", PresetStatus::invalidName, {} },
        { repeated ("x", 300), PresetStatus::nameTooLong, {} },
        { repeated ("a", nameLimit - extensionBytes + 1), PresetStatus::nameTooLong, {} },
        // Fewer characters than the limit, more bytes.
        { repeated (twoBytes, fittingTwoByteChars + 1), PresetStatus::nameTooLong, {} },
        { repeated ("f", nameLimit + 1) + "/Pad", PresetStatus::nameTooLong, {} },
        { deepName, PresetStatus::pathTooLong, {} },
    };

    for (const auto& c : cases)
    {
        // The trace cuts the name to 60 characters and adds its length, so very long cases stay
        // readable.
        SCOPED_TRACE (c.name.substring (0, 60).toStdString() + " (" + std::to_string (c.name.length()) + " characters)");
        presets->presetNameValue = "before";
        errors.clear();

        // The save must report the same status that checkName gives, and the message prints
        // checkName's status text when they differ.
        EXPECT_EQ (presets->savePreset (c.name), c.expected) << Service::toString (presets->checkName (c.name).status);
        EXPECT_EQ (presets->checkName (c.name).status, c.expected);

        // An accepted name must survive a full round trip: the file exists, is found and listed,
        // loads and sets the name, and is then deleted again.
        if (c.expected == PresetStatus::ok)
        {
            // Not getChildFile: JUCE reads a leading "~" there as the home folder.
            const juce::File file (folders.presets.getFullPathName() + "/" + c.file);
            EXPECT_TRUE (file.existsAsFile());
            EXPECT_EQ (presets->getPresetFile (c.name), file);
            EXPECT_TRUE (presets->getAllPresets().contains (c.name));
            EXPECT_EQ (presets->loadPreset (c.name), PresetStatus::ok);
            EXPECT_EQ (currentName(), c.name);
            EXPECT_EQ (presets->deletePreset (c.name), PresetStatus::ok);
            EXPECT_FALSE (file.exists());
            EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
        }
        else
        {
            // A refused name must leave the current name alone and report exactly one error. The
            // error mentions the folder for unsafe names and the length for long ones, and stays
            // under 400 characters.
            EXPECT_EQ (currentName(), "before") << "a refused save keeps the current name";
            ASSERT_EQ (errors.size(), 1);
            EXPECT_EQ (errors[0].contains ("stays inside the presets folder"), c.expected == PresetStatus::unsafeName) << errors[0];
            EXPECT_EQ (errors[0].contains ("too long"), c.expected == PresetStatus::nameTooLong || c.expected == PresetStatus::pathTooLong)
                << errors[0];
            EXPECT_LT (errors[0].length(), 400) << "a long name is cut in the message";
            // A refused name maps to no file, and load and delete give the same status as the
            // save.
            EXPECT_EQ (presets->getPresetFile (c.name), juce::File());
            EXPECT_EQ (presets->loadPreset (c.name), c.expected);
            EXPECT_EQ (presets->deletePreset (c.name), c.expected);
        }
    }

    // Nothing at all was written beside the presets folder.
    for (const auto& path : folders.listAll())
        EXPECT_TRUE (path.startsWith ("Presets")) << path;
}

TEST_F (PresetService, LinkedSubFolderPointingOutsideIsRefused)
{
    const auto elsewhere = folders.root.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("Victim.fxb").replaceWithText ("keep"));
    // Creates a link named Linked inside the presets folder that points to the outside folder, so
    // a path that looks inside leads out of it.
    ASSERT_TRUE (elsewhere.createSymbolicLink (folders.presets.getChildFile ("Linked"), false));

    // Save, load and delete must all refuse the linked path before any file is touched, and the
    // outside file keeps its text.
    EXPECT_EQ (presets->savePreset ("Linked/Victim"), PresetStatus::unsafeName);
    EXPECT_EQ (presets->loadPreset ("Linked/Victim"), PresetStatus::unsafeName);
    EXPECT_EQ (presets->deletePreset ("Linked/Victim"), PresetStatus::unsafeName);
    EXPECT_EQ (elsewhere.getChildFile ("Victim.fxb").loadFileAsString(), "keep");
    EXPECT_FALSE (presets->getAllPresets().contains ("Linked/Victim")) << "linked folders are not walked";
}

TEST_F (PresetService, FailedWriteIsReported)
{
    // A folder (not empty) where the file should go makes the write fail.
    ASSERT_TRUE (folders.presets.getChildFile ("Busy.fxb/inside").create());
    // The failed write is reported through onError as a message starting with the title and then
    // the quoted name.
    EXPECT_EQ (presets->savePreset ("Busy"), PresetStatus::writeFailed);
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0].startsWith ("Preset could not be saved: \"Busy\""));
    // A folder carrying a preset's file name is treated as a missing preset, not loaded.
    EXPECT_EQ (presets->loadPreset ("Busy"), PresetStatus::missingFile) << "a folder is no preset";
}

TEST_F (PresetService, DefaultFolderIsUnderTheDocumentsFolder)
{
    // Built from two names, the manager places its folder at Documents/<first>/<second>/Presets,
    // creates it, and uses the fxb extension.
    const Service::PresetManager service (apvts, "Kestrow Audio Works", "Drovamat");
    const auto expected = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                              .getChildFile ("Kestrow Audio Works/Drovamat/Presets");
    EXPECT_EQ (service.presetsFolder, expected);
    EXPECT_TRUE (expected.isDirectory());
    // The documents folder must lie under HOME, which ties it to the test run's own home.
    EXPECT_TRUE (expected.getFullPathName().startsWith (juce::SystemStats::getEnvironmentVariable ("HOME", {})));
    EXPECT_EQ (service.fileExtension, "fxb");
}

TEST_F (PresetService, MigrationHookConvertsForeignFiles)
{
    ASSERT_TRUE (folders.presets.getChildFile ("Old.fxb").replaceWithText ("<OLDFORMAT gain=\"12\"/>"));
    // The hook receives the unreadable file and the current state and returns the converted tree.
    // Here it copies the state and sets parameter 2 to 12.
    presets->onMigrate = [this] (const juce::File& file, const juce::ValueTree& current)
    {
        EXPECT_EQ (file.getFileName(), "Old.fxb");
        auto tree = current.createCopy();
        tree.getChildWithProperty ("id", "2").setProperty ("value", 12.0f, nullptr);
        return tree;
    };

    EXPECT_EQ (presets->loadPreset ("Old"), PresetStatus::ok);
    EXPECT_FLOAT_EQ (plainValue (apvts, "2"), 12.0f);
    // After a successful migration, a converted copy is saved as "Old (migrated).fxb" beside the
    // original, and no error is reported.
    EXPECT_TRUE (folders.presets.getChildFile ("Old (migrated).fxb").existsAsFile());
    EXPECT_TRUE (errors.isEmpty());
}

// The name goes with the unit it was chosen with: an empty address (a search, a failed attempt)
// is no other unit, and the same unit back, at its address or by its serial, keeps the name.
TEST_F (PresetService, TheNameStaysWithItsUnit)
{
    using Unit = Service::PresetManager::UnitIdentity;

    struct Step
    {
        const char* address;
        // An announcement gives the unit's address and serial before the address change reaches
        // the state.
        std::optional<Unit> announced; // what the processor tells before the address
        bool kept;
    };

    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };

    // Case 4 shows the rule: "DV-1" is announced and bound at .2, then "DV-2" is announced at .2,
    // and the address change forgets the name. In case 6 the announcement is for .2 while the
    // address moves to .3, so the name is forgotten too.
    const Case cases[] = {
        { "searching, then the same unit by its serial", { { "", {}, true }, { "10.77.0.2", Unit { "10.77.0.2", "DV-1" }, true } } },
        { "the same unit at a new address", { { "", {}, true }, { "10.77.0.5", Unit { "10.77.0.5", "DV-1" }, true } } },
        { "the same address with no serial known", { { "", {}, true }, { "10.77.0.2", {}, true } } },
        { "another unit by its serial", { { "", {}, true }, { "10.77.0.2", Unit { "10.77.0.2", "DV-2" }, false } } },
        { "another address with no serial known", { { "10.77.0.3", {}, false } } },
        { "an announcement for another address", { { "10.77.0.3", Unit { "10.77.0.2", "DV-1" }, false } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts with unit DV-1 at .2 announced and bound, and with the name "Kept"
        // chosen with it.
        state().setProperty (DEVICE_IP, "", nullptr);
        presets->announceUnit ({ "10.77.0.2", "DV-1" });
        state().setProperty (DEVICE_IP, "10.77.0.2", nullptr);
        presets->presetNameValue = "Kept";

        for (const auto& step : c.steps)
        {
            if (step.announced.has_value())
                presets->announceUnit (*step.announced);

            state().setProperty (DEVICE_IP, step.address, nullptr);
            EXPECT_EQ (currentName(), step.kept ? "Kept" : "") << step.address;
        }

        // From no unit at all, the first one is another unit.
        state().setProperty (DEVICE_IP, "", nullptr);
        // With an empty identity, the restored name belongs to no unit, so the first address set
        // afterwards forgets it.
        presets->restoreName ("Kept", {});
        state().setProperty (DEVICE_IP, "10.77.0.2", nullptr);
        EXPECT_EQ (currentName(), "");
    }
}

// A saved host state's name comes back only as a valid preset name, held for the state's unit.
TEST_F (PresetService, ARestoredNameIsHeldForTheStatesUnit)
{
    struct Case
    {
        const char* name;
        const char* restored;
        const char* current;
    };

    // A restored name is kept even when its file is gone. A name that would lead out of the folder
    // or is an absolute path is cleared instead.
    const Case cases[] = {
        { "a preset name", "Live/Drums", "Live/Drums" },
        { "a name whose file is gone", "Gone", "Gone" },
        { "no name", "", "" },
        { "a name leading out of the folder", "../Outside", "" },
        { "an absolute path", "/etc/passwd", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The address is cleared first, so the restored name waits for its unit rather than being
        // judged against a bound one.
        state().setProperty (DEVICE_IP, "", nullptr);
        presets->presetNameValue = "Before";
        presets->restoreName (c.restored, { "10.77.0.2", "DV-1" });
        EXPECT_EQ (currentName(), c.current);

        // Its unit found again keeps it.
        presets->announceUnit ({ "10.77.0.2", "DV-1" });
        state().setProperty (DEVICE_IP, "10.77.0.2", nullptr);
        EXPECT_EQ (currentName(), c.current);
    }
}
