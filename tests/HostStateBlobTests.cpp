/*
 * Checks HostStateBlob::decode, which turns a host's saved-state bytes back into XML. The bytes
 * must carry the wrapping that copyXmlToBinary writes: a magic number, the declared text length,
 * the text and a NUL. The text must be well-formed UTF-8 XML of the limited kind JUCE writes.
 * Blobs made by JUCE must decode to equivalent XML. Faults in the wrapper, the encoding, the
 * markup, the nesting depth or the total size must give null. A seeded mutation loop checks that
 * damaged blobs never crash the decoder.
 */
#include "core/HostStateBlob.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using KAW::HostStateBlob;

namespace
{
// Uses the real encoder, so decode is checked against exactly what a plugin save produces.
juce::MemoryBlock wrap (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// The binary wrapping around any bytes, with the length the wrapper declares for them.
juce::MemoryBlock wrapText (const std::string& text)
{
    // MemoryOutputStream writes ints little-endian, matching the layout: magic number, declared
    // length, the text and one NUL.
    juce::MemoryOutputStream out;
    out.writeInt ((int) HostStateBlob::magicNumber);
    // The declared length counts the text only, not the NUL written after it.
    out.writeInt ((int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::unique_ptr<juce::XmlElement> decode (const juce::MemoryBlock& block)
{
    // decode takes an int size, so the size is narrowed; every blob here is far below INT_MAX.
    return HostStateBlob::decode (block.getData(), (int) block.getSize());
}

// Holds the kinds of content a real state carries. One attribute has characters XML must escape
// plus CR, LF and tab. The name has 2-, 3- and 4-byte UTF-8 characters, one attribute is named by
// digits only, and the children are nested.
juce::XmlElement sampleState()
{
    juce::XmlElement root ("DROVAN");
    root.setAttribute ("DEVICE_IP", "10.77.0.2");
    root.setAttribute ("SERIAL", "DV00000001");
    root.setAttribute ("UDP_JSON_DATA_KNOBS", "{\"knobs\":[[1,0,0,0,0]]} <&> \"quoted\"\r\n\ttab");
    root.setAttribute ("presetName", juce::String::fromUTF8 ("Gr\xc3\xbc\xc3\x9f\x65 \xe2\x82\xac \xf0\x9f\x8e\x9b"));
    root.setAttribute ("22", 1);

    for (int i = 0; i < 3; ++i)
    {
        auto* param = root.createNewChildElement ("PARAM");
        param->setAttribute ("id", juce::String (i));
        param->setAttribute ("value", 12.5 * i);
        param->createNewChildElement ("MANUAL_OVERRIDE")->setAttribute ("MANUAL_OVERRIDE", 0);
    }

    root.createNewChildElement ("DEVICE_IP_LIST")->createNewChildElement ("DEVICE_IP")->setAttribute ("SERIAL", "DV00000002");
    return root;
}

// Writes depth opening tags and then as many closing ones, so nested(2) is "<a><a></a></a>":
// well-formed, with exactly that depth.
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}
} // namespace

TEST (HostStateBlob, JucesOwnWrappingDecodesToTheSameXml)
{
    const auto state = sampleState();
    const auto decoded = decode (wrap (state));

    ASSERT_NE (decoded, nullptr);
    // false makes attribute order count, so the decoder must also keep attributes in the order
    // they were written.
    EXPECT_TRUE (decoded->isEquivalentTo (&state, false));
}

TEST (HostStateBlob, WrapperAndTextFaultsAreRefused)
{
    const auto good = wrap (sampleState());
    const auto* goodBytes = static_cast<const char*> (good.getData());

    // Overwrites the second 32-bit word, the declared length, in a copy of the good blob;
    // swapIfBigEndian keeps it little-endian as the wrapping stores it.
    auto withLength = [&] (juce::uint32 length)
    {
        juce::MemoryBlock block (good);
        static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian (length);
        return block;
    };

    // The same for the first word, the magic number.
    auto withMagic = [&] (juce::uint32 magic)
    {
        juce::MemoryBlock block (good);
        static_cast<juce::uint32*> (block.getData())[0] = juce::ByteOrder::swapIfBigEndian (magic);
        return block;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock blob;
    };

    // In order, the cases cover cut or mislabelled wrappers, text that is not well-formed XML,
    // invalid UTF-8, markup JUCE never writes, bad entities and character references, and nesting
    // past maxNestingDepth. "Declared length past the end" uses the whole blob size, which is 8
    // bytes more than is left after the header. Every case must give null.
    const std::vector<Case> cases {
        { "empty", {} },
        { "header only", juce::MemoryBlock (goodBytes, 8) },
        { "header and one byte", juce::MemoryBlock (goodBytes, 9) },
        { "truncated in the middle", juce::MemoryBlock (goodBytes, good.getSize() / 2) },
        { "truncated by one text byte", juce::MemoryBlock (goodBytes, good.getSize() - 2) },
        { "other magic number", withMagic (0x21324357) },
        { "byte-swapped magic number", withMagic (juce::ByteOrder::swap (HostStateBlob::magicNumber)) },
        { "declared length zero", withLength (0) },
        { "declared length past the end", withLength ((juce::uint32) good.getSize()) },
        { "declared length negative", withLength (0xffffffffu) },
        { "plain XML without the wrapper", juce::MemoryBlock ("<DROVAN/>", 9) },
        { "not XML", wrapText ("just some text") },
        { "unclosed root", wrapText ("<DROVAN SERIAL=\"x\">") },
        { "unquoted attribute", wrapText ("<DROVAN SERIAL=x/>") },
        { "attribute without value", wrapText ("<DROVAN SERIAL/>") },
        { "unterminated attribute", wrapText ("<DROVAN SERIAL=\"x/>") },
        { "space before the tag name", wrapText ("< DROVAN/>") },
        { "NUL inside the text", wrapText (std::string ("<DROVAN SERIAL=\"a\0b\"/>", 22)) },
        { "lone continuation byte", wrapText ("<DROVAN SERIAL=\"\x80\"/>") },
        { "overlong slash", wrapText ("<DROVAN SERIAL=\"\xc0\xaf\"/>") },
        { "overlong NUL", wrapText ("<DROVAN SERIAL=\"\xc0\x80\"/>") },
        { "surrogate", wrapText ("<DROVAN SERIAL=\"\xed\xa0\x80\"/>") },
        { "past the last code point", wrapText ("<DROVAN SERIAL=\"\xf4\x90\x80\x80\"/>") },
        { "invalid lead byte", wrapText ("<DROVAN SERIAL=\"\xff\"/>") },
        { "sequence cut by the end", wrapText ("<DROVAN/>\xe2\x82") },
        { "sequence cut by ASCII", wrapText ("<DROVAN SERIAL=\"\xe2\x82\"/>") },
        { "document type with entities", wrapText ("<!DOCTYPE d [<!ENTITY e \"<x/>\">]><DROVAN>&e;</DROVAN>") },
        { "comment", wrapText ("<DROVAN><!-- c --></DROVAN>") },
        { "CDATA", wrapText ("<DROVAN><![CDATA[x]]></DROVAN>") },
        { "unknown entity", wrapText ("<DROVAN SERIAL=\"&e;\"/>") },
        { "entity without semicolon", wrapText ("<DROVAN SERIAL=\"&amp\"/>") },
        { "character reference to NUL", wrapText ("<DROVAN SERIAL=\"&#0;\"/>") },
        { "character reference to a surrogate", wrapText ("<DROVAN SERIAL=\"&#xD800;\"/>") },
        { "character reference past the last code point", wrapText ("<DROVAN SERIAL=\"&#1114112;\"/>") },
        { "character reference too long", wrapText ("<DROVAN SERIAL=\"&#x0000000041;\"/>") },
        { "character reference with letters", wrapText ("<DROVAN SERIAL=\"&#1a;\"/>") },
        { "empty character reference", wrapText ("<DROVAN SERIAL=\"&#;\"/>") },
        { "unterminated declaration", wrapText ("<?xml version=\"1.0\"<DROVAN/>") },
        { "instruction followed by text (JUCE's parser never returns)", wrapText ("<DROVAN><?x?>b</DROVAN>") },
        { "unterminated closing tag", wrapText ("<DROVAN></DROVAN") },
        { "nesting past the limit", wrapText (nested (HostStateBlob::maxNestingDepth + 1)) },
        { "nesting deep enough to exhaust the stack", wrapText (nested (300000)) },
        { "nesting hidden behind stray closing tags", wrapText ("</a></a></a>" + nested (HostStateBlob::maxNestingDepth + 1)) },
    };

    // The case name goes into the failure message, since this loop sets no SCOPED_TRACE.
    for (const auto& c : cases)
        EXPECT_EQ (decode (c.blob), nullptr) << c.name;

    // A null pointer with a positive size and a negative size must both be refused.
    EXPECT_EQ (HostStateBlob::decode (nullptr, 100), nullptr);
    EXPECT_EQ (HostStateBlob::decode (good.getData(), -5), nullptr);
}

TEST (HostStateBlob, WhatJuceWritesIsAccepted)
{
    // Forms JUCE writes or reads: a declaration, single quotes and spaces around "=", every
    // predefined entity, and decimal and hex references up to 1114111 (0x10FFFF). Also multibyte
    // UTF-8, nesting exactly at the limit, and text mixed with elements.
    const std::vector<std::string> accepted {
        "<DROVAN/>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DROVAN a='1' b = \"2\"><PARAM id=\"0\" value=\"1\"/></DROVAN>",
        "<DROVAN v=\"&amp;&lt;&gt;&quot;&apos;&#10;&#13;&#x20AC;&#1114111;\"/>",
        "<DROVAN v=\"\xc3\xa4\xe2\x82\xac\xf0\x9f\x8e\x9b\"/>",
        nested (HostStateBlob::maxNestingDepth),
        "<DROVAN>text &amp; more<PARAM/></DROVAN>",
    };

    for (const auto& text : accepted)
        EXPECT_NE (decode (wrapText (text)), nullptr) << text;
}

TEST (HostStateBlob, OversizedBlobIsRefusedEvenWhenWellFormed)
{
    // maxBlobBytes spaces, so the text alone is already past the limit.
    const auto padding = std::string ((size_t) HostStateBlob::maxBlobBytes, ' ');
    // The limit counts the whole blob. The 9-byte root element plus the 9 bytes of wrapping (two
    // 4-byte ints and the NUL) leave maxBlobBytes − 18 spaces for a blob of exactly maxBlobBytes.
    const auto atLimit = wrapText ("<DROVAN/>" + padding.substr (0, (size_t) HostStateBlob::maxBlobBytes - 9 - 9));
    const auto overLimit = wrapText ("<DROVAN/>" + padding);

    EXPECT_EQ (atLimit.getSize(), (size_t) HostStateBlob::maxBlobBytes);
    EXPECT_NE (decode (atLimit), nullptr);
    // The trailing spaces keep the text well-formed, so only its size, 18 bytes over the limit,
    // can refuse it.
    EXPECT_EQ (decode (overLimit), nullptr);
}

TEST (HostStateBlob, MutatedBlobsNeverCrashTheDecoder)
{
    // Mutating a real blob keeps most rounds' wrappers valid, so they reach the XML parser.
    const auto good = wrap (sampleState());
    // Bytes the parser treats specially: NUL, markup and entity characters, and UTF-8 continuation
    // or lead bytes that start invalid or boundary sequences.
    const char interesting[] = { 0, '<', '>', '&', '"', '/', '!', '?', ';', '#', '\x80', '\xc0', '\xed', '\xf4', '\xff' };
    // A fixed seed makes all 5000 rounds repeat exactly, so a crash can be reproduced.
    juce::Random random (20240611);
    int decoded = 0;

    for (int round = 0; round < 5000; ++round)
    {
        juce::MemoryBlock blob (good);
        auto* bytes = static_cast<char*> (blob.getData());
        const auto mutations = 1 + random.nextInt (4);

        // A truncation can empty the blob, and then there is no position left to pick.
        for (int m = 0; m < mutations && blob.getSize() > 0; ++m)
        {
            const auto at = (size_t) random.nextInt ((int) blob.getSize());

            switch (random.nextInt (4))
            {
                // Flips one random bit of the byte.
                case 0: bytes[at] = (char) (bytes[at] ^ (1 << random.nextInt (8))); break;
                case 1: bytes[at] = interesting[random.nextInt ((int) sizeof (interesting))]; break;
                // Cuts the blob at the chosen position.
                case 2: blob.setSize (at); break;
                default:
                {
                    // Repeat a stretch of the blob in place.
                    const auto stretch = (size_t) random.nextInt (32) % (blob.getSize() - at + 1);
                    // stretch is 0–31 taken modulo the bytes left from at, so it stays inside the
                    // blob: with size 10 and at 7 it is modulo 4. The bytes are copied first
                    // because insert may move the data that bytes points into.
                    const juce::MemoryBlock copy (bytes + at, stretch);
                    blob.insert (copy.getData(), copy.getSize(), at);
                    break;
                }
            }

            // setSize and insert may move the data, so the pointer is fetched again before the
            // next mutation.
            bytes = static_cast<char*> (blob.getData());
        }

        // A crash or sanitizer report is the failure; the count only shows that some rounds got
        // through.
        if (HostStateBlob::decode (blob.getData(), (int) blob.getSize()) != nullptr)
            ++decoded;
    }

    // Mutations that hit only attribute text still decode: the loop reached the parser.
    EXPECT_GT (decoded, 0);
}
