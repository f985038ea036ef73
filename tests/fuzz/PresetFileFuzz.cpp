/*
 * Runs one fuzz input through three readers of saved state: the preset file parser, the host state
 * blob decoder on the raw bytes, and the same decoder on the bytes behind a well-formed blob
 * header, so the decoder's text path is reached even when the input has no header. Each XML that
 * comes out is turned into a value tree and back into XML.
 */
#include "fuzz/FuzzTargets.h"

#include "core/HostStateBlob.h"
#include "core/PresetFileReader.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace fuzz
{
namespace
{
// The bytes as the text of a host state blob, behind JUCE's header.
std::vector<std::uint8_t> wrappedAsBlob (const std::uint8_t* data, std::size_t size)
{
    // The header is the magic number and then the text length, followed by the text itself.
    juce::MemoryOutputStream blob;
    blob.writeInt ((int) KAW::HostStateBlob::magicNumber);
    blob.writeInt ((int) size);
    blob.write (data, size);
    const auto* bytes = static_cast<const std::uint8_t*> (blob.getData());
    return { bytes, bytes + blob.getDataSize() };
}

void convertBack (const juce::XmlElement& xml)
{
    const auto tree = juce::ValueTree::fromXml (xml);
    if (tree.isValid())
        tree.createXml();
}
} // namespace

void readSavedState (const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<juce::XmlElement> xml;

    if (Service::PresetFileReader::parse (data, size, xml) == Service::PresetStatus::ok)
        convertBack (*xml);

    if (const auto raw = KAW::HostStateBlob::decode (data, (int) size))
        convertBack (*raw);

    const auto blob = wrappedAsBlob (data, size);
    if (const auto wrapped = KAW::HostStateBlob::decode (blob.data(), (int) blob.size()))
        convertBack (*wrapped);
}
} // namespace fuzz

#if DROVAMAT_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    fuzz::readSavedState (data, size);
    return 0;
}
#endif
