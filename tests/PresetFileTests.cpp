/*
 * Tests the preset file reader's two static checks and the preset manager's handling of bad preset
 * files. isValidUtf8 and hasSafeMarkup are each driven by a table of cases, and every case carries
 * its expected result and a label that is printed when it fails. The BadPresetFiles fixture builds
 * a PresetManager over a state host and a temporary presets folder, and it records every onError
 * call as "title: message". Its tests write files straight into that folder, call loadPreset by
 * name, and then check the returned status, the state tree, the current preset name and the
 * recorded errors.
 */
#include "PresetTestSupport.h"

#include "core/PresetFileReader.h"

#include <gtest/gtest.h>

using presettest::plainValue;
using presettest::setParameter;
using Service::PresetFileReader;
using Service::PresetStatus;

namespace
{
// Builds bytes that a string literal could not carry, such as a NUL in the middle or a lone lead
// byte. Each value must lie in 0..255, because only one byte of it is kept.
juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;
    for (auto v : values)
        block.append (&v, 1); // little-endian: the low byte
    return block;
}

// Copies the string's UTF-8 bytes without a terminating NUL, so the size is exactly
// getNumBytesAsUTF8 and an empty string gives an empty block.
juce::MemoryBlock textBytes (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

// The first block is taken by value, so the caller's block is left untouched and the result is
// first followed by second.
juce::MemoryBlock joined (juce::MemoryBlock first, const juce::MemoryBlock& second)
{
    first.append (second.getData(), second.getSize());
    return first;
}

// Writes depth opening tags followed by depth closing ones. For example, nested (2) gives
// "<a><a></a></a>", so the nesting depth equals the argument.
juce::String nested (int depth)
{
    juce::MemoryOutputStream text;
    for (int i = 0; i < depth; ++i)
        text << "<a>";
    for (int i = 0; i < depth; ++i)
        text << "</a>";
    return text.toString();
}

// replaceWithData deletes the file when given no bytes.
bool writeBytes (const juce::File& file, const juce::MemoryBlock& bytes)
{
    // Deleting first matters because a JUCE FileOutputStream on an existing file writes at its
    // end, which would leave the old bytes in front.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // An empty block skips the write, so the empty case still leaves a zero-length file that
    // loadPreset finds instead of a missing one.
    return out.openedOk() && (bytes.isEmpty() || out.write (bytes.getData(), bytes.getSize()));
}
} // namespace

// Each case pairs bytes with whether isValidUtf8 accepts them. Well-formed one- to four-byte forms
// and the empty block pass; cut-short, overlong, surrogate, out-of-range, bad-lead and NUL forms
// fail.
TEST (PresetFileChecks, Utf8Validation)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool valid;
    };

    const Case cases[] = {
        { "ascii", textBytes ("<DROVAN/>"), true },
        { "two, three and four byte forms", textBytes (juce::CharPointer_UTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\x9b")), true },
        { "empty", {}, true },
        { "stray continuation byte", bytesOf ({ 'a', 0x80 }), false },
        { "lead byte at the end", bytesOf ({ 'a', 0xc3 }), false },
        { "three-byte form cut short", bytesOf ({ 0xe2, 0x82 }), false },
        { "overlong slash", bytesOf ({ 0xc0, 0xaf }), false },
        { "overlong three-byte", bytesOf ({ 0xe0, 0x80, 0xaf }), false },
        { "surrogate", bytesOf ({ 0xed, 0xa0, 0x80 }), false },
        { "beyond U+10FFFF", bytesOf ({ 0xf4, 0x90, 0x80, 0x80 }), false },
        { "invalid lead byte", bytesOf ({ 0xff, 0xfe }), false },
        { "NUL byte", bytesOf ({ 'a', 0, 'b' }), false },
    };

    // The case label is streamed into the failure message, so a failing row is named.
    for (const auto& c : cases)
        EXPECT_EQ (PresetFileReader::isValidUtf8 (c.bytes.getData(), c.bytes.getSize()), c.valid) << c.what;
}

// hasSafeMarkup takes text and a maximum element depth. Self-closing elements add no depth, and
// markup inside comments or CDATA is not counted. Quoted values holding '<', unquoted values,
// DOCTYPE, misplaced instructions, and bad or unknown references are all refused.
TEST (PresetFileChecks, MarkupTheParserMeetsSafely)
{
    struct Case
    {
        const char* what;
        juce::String text;
        int maxDepth;
        bool safe;
    };

    // nested (3) reaches depth three, so it passes at a limit of 3, while nested (4) fails at that
    // same limit.
    const Case cases[] = {
        { "three levels", nested (3), 3, true },
        { "four levels", nested (4), 3, false },
        { "empty elements do not nest", "<a><b/><b/><b/><b/><b/></a>", 2, true },
        { "markup in comments and CDATA", "<a x=\"b>\"><!-- <c><c><c> --><![CDATA[<d><d>]]></a>", 1, true },
        { "our own layout", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<A p=\"1\"\r\n   q='2'>\r\n  <B id=\"0\"/>\r\n  <C >t</C >\r\n</A>\r\n", 2, true },
        { "markup in a quoted value", "<a x=\"<b>\"></a>", 1, false },
        { "unquoted value", "<a x=1></a>", 1, false },
        { "broken attribute before elements", "<a =\" <b><b><b>\"></a>", 3, false },
        { "closing tag never opened", "</a><a></a>", 1, false },
        { "unterminated comment", "<a><!-- x</a>", 1, false },
        // The parser looks for the comment's end after its "<!--": here it ends inside the CDATA,
        // and the instruction after it would make the parser loop forever.
        { "comment opener touching its end", "<a><!--><![CDATA[--><?x?>t]]></a>", 1, false },
        { "empty comment", "<a><!----></a>", 1, true },
        { "XML declaration", "<?xml version=\"1.0\"?><a></a>", 1, true },
        { "XML declaration not at the start", " <?xml version=\"1.0\"?><a></a>", 1, false },
        { "instruction inside an element", "<a><?x?>b</a>", 1, false },
        { "DOCTYPE", "<!DOCTYPE a><a></a>", 1, false },
        { "entity declaration", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", 1, false },
        { "predefined entities", "<a x=\"&amp;&lt;&gt;&quot;&apos;\"/>", 1, true },
        { "character references", "<a x=\"&#10;&#x41;&#X1F3B9;\"/>", 1, true },
        { "hex reference cut short at the end", "<a x=\"&#x", 1, false },
        { "decimal reference cut short at the end", "<a>&#12", 1, false },
        { "reference to NUL", "<a>&#0;</a>", 1, false },
        { "reference to a surrogate", "<a>&#xD800;</a>", 1, false },
        { "reference beyond Unicode", "<a>&#x110000;</a>", 1, false },
        { "empty reference", "<a>&#;</a>", 1, false },
        { "unknown entity", "<a>&nbsp;</a>", 1, false },
        { "bare ampersand", "<a>R&B</a>", 1, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PresetFileReader::hasSafeMarkup (c.text, c.maxDepth), c.safe) << c.what;
}

// Preset files come from other users: whatever they hold, a refused file changes nothing and
// says why.
struct BadPresetFiles : ::testing::Test
{
    presettest::TempRoot folders;
    presettest::StateHost host;
    std::unique_ptr<Service::PresetManager> presets;
    // Every onError call is added here, so a test can count the messages raised by one load.
    juce::StringArray errors;

    void SetUp() override
    {
        // The manager reads and writes in the temporary presets folder, so the files each case
        // writes are the ones it loads.
        presets = std::make_unique<Service::PresetManager> (host.apvts, folders.presets);
        presets->onError = [this] (const juce::String& title, const juce::String& message) { errors.add (title + ": " + message); };
    }

    // Resetting here destroys the manager while errors, which its onError lambda writes to, still
    // exists; in plain member order, errors would be destroyed first.
    void TearDown() override { presets.reset(); }
};

TEST_F (BadPresetFiles, AreRefusedWithAClearResultAndChangeNothing)
{
    // A value of 200 for parameter "0" is what every refused load must leave in place, and the
    // saved Good.fxb supplies real file text to cut and alter.
    setParameter (host.apvts, "0", 200.0f);
    ASSERT_EQ (presets->savePreset ("Good"), PresetStatus::ok);
    const auto good = folders.presets.getChildFile ("Good.fxb").loadFileAsString();

    juce::MemoryBlock huge;
    // The block is one byte past maxFileBytes and is filled with spaces behind a root tag, so only
    // its size can make it fail.
    huge.setSize ((size_t) PresetFileReader::maxFileBytes + 1, true);
    huge.fillWith ((juce::uint8) ' ');
    huge.copyFrom ("<DROVAN>", 0, 8);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        PresetStatus expected;
    };

    // Each case maps file bytes to the status loadPreset must return. The root name is compared
    // with its case, and the 50000-deep nesting and the cut-short reference must come back as
    // notXml.
    const Case cases[] = {
        { "empty", {}, PresetStatus::notXml },
        { "truncated", textBytes (good.substring (0, good.length() / 2)), PresetStatus::notXml },
        { "plain text", textBytes ("just some notes"), PresetStatus::notXml },
        { "binary", bytesOf ({ 0x42, 0x65, 0x65, 0x43, 0xff, 0x00, 0x10, 0x80 }), PresetStatus::notText },
        { "invalid UTF-8 in XML", joined (textBytes ("<DROVAN presetName=\""), bytesOf ({ 0xc0, 0xaf, '"', '/', '>' })), PresetStatus::notText },
        { "foreign root", textBytes ("<?xml version=\"1.0\"?>\n<OTHERPLUGIN><PARAM id=\"0\" value=\"1\"/></OTHERPLUGIN>"), PresetStatus::foreignRoot },
        { "root in other case", textBytes (good.replace ("DROVAN", "drovan")), PresetStatus::foreignRoot },
        { "huge", huge, PresetStatus::tooLarge },
        { "deeply nested", textBytes ("<DROVAN>" + nested (50000) + "</DROVAN>"), PresetStatus::notXml },
        { "reference cut short", textBytes ("<DROVAN presetName=\"&#x"), PresetStatus::notXml },
        { "instruction before text", textBytes ("<DROVAN><?x?>b</DROVAN>"), PresetStatus::notXml },
        { "value not a number", textBytes ("<DROVAN><PARAM id=\"0\" value=\"loud\"/></DROVAN>"), PresetStatus::corruptValue },
        { "value NaN", textBytes ("<DROVAN><PARAM id=\"0\" value=\"nan\"/></DROVAN>"), PresetStatus::corruptValue },
        { "value infinite", textBytes ("<DROVAN><PARAM id=\"0\" value=\"1e999\"/></DROVAN>"), PresetStatus::corruptValue },
    };

    // Setting a name before the loop lets each case check that a refused load leaves it as it was.
    presets->presetNameValue = "Current";
    const auto stateBefore = presettest::xmlOf (host.apvts.state);
    // Takes a snapshot of every file under the temporary root, which is compared after the loop to
    // show that refused loads wrote nothing.
    const auto filesBefore = folders.listAll();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        errors.clear();
        // The case name doubles as the preset name, so the file is "name.fxb" and the error text
        // quotes that name.
        const auto file = folders.presets.getChildFile (juce::String (c.name) + ".fxb");
        ASSERT_TRUE (writeBytes (file, c.bytes));

        const auto status = presets->loadPreset (c.name);
        EXPECT_EQ (status, c.expected) << Service::toString (status);
        EXPECT_EQ (presettest::xmlOf (host.apvts.state), stateBefore);
        EXPECT_FLOAT_EQ (plainValue (host.apvts, "0"), 200.0f);
        EXPECT_EQ (presets->presetNameValue.toString(), "Current");
        // Each refused load raises exactly one error, and its text is the same for every kind of
        // refusal.
        ASSERT_EQ (errors.size(), 1);
        EXPECT_EQ (errors[0], "Preset could not be loaded: \"" + juce::String (c.name)
                                  + "\" could not be loaded. The file may be corrupted or saved by an incompatible version of the plugin.");
        // The file is deleted so that the final listing matches filesBefore.
        file.deleteFile();
    }

    EXPECT_EQ (folders.listAll(), filesBefore) << "nothing written anywhere";

    // A missing file is no error to show.
    errors.clear();
    // A name with no file gives missingFile and leaves errors empty.
    EXPECT_EQ (presets->loadPreset ("Nowhere"), PresetStatus::missingFile);
    EXPECT_TRUE (errors.isEmpty());
}

TEST_F (BadPresetFiles, HandWrittenFilesThatAreFineStillLoad)
{
    struct Case
    {
        const char* name;
        juce::String text;
    };

    // Each file differs from the saved ones only in form. An out-of-range value for "1" is
    // accepted, and an unknown id "4" whose value is not a number does not make the load fail.
    const Case cases[] = {
        { "with BOM", juce::String::fromUTF8 ("\xef\xbb\xbf") + "<DROVAN><PARAM id=\"0\" value=\"12\"/></DROVAN>" },
        { "LF line ends and comments", "<?xml version=\"1.0\"?>\n<!-- mine -->\n<DROVAN>\n  <PARAM id=\"0\" value=\" 12.0 \"/>\n</DROVAN>\n" },
        { "value out of range", "<DROVAN><PARAM id=\"0\" value=\"12\"/><PARAM id=\"1\" value=\"9999\"/></DROVAN>" },
        { "unknown parameter", "<DROVAN><PARAM id=\"0\" value=\"12\"/><PARAM id=\"4\" value=\"x\"/></DROVAN>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Parameter "0" is reset to 200 each round, so a value of 12 can only come from the load.
        setParameter (host.apvts, "0", 200.0f);
        ASSERT_TRUE (folders.presets.getChildFile (juce::String (c.name) + ".fxb").replaceWithText (c.text));
        EXPECT_EQ (presets->loadPreset (c.name), PresetStatus::ok);
        EXPECT_FLOAT_EQ (plainValue (host.apvts, "0"), 12.0f);
    }

    // The out-of-range case set "1" to 9999, and the value that results is 255.
    EXPECT_FLOAT_EQ (plainValue (host.apvts, "1"), 255.0f) << "clamped to the range";
    EXPECT_TRUE (errors.isEmpty());
}
