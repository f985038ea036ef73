/*
 * Unwraps saved host state in stages: header size and magic number, then the declared text length
 * against the bytes present, then strict UTF-8 and plain structure on the text, and only then
 * JUCE's parser.
 */
#include "core/HostStateBlob.h"

#include "core/SafeXmlMarkup.h"
#include "core/Utf8Check.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace KAW
{
bool HostStateBlob::isValidUtf8 (const char* text, std::size_t length) noexcept
{
    return isStrictUtf8 (text, length);
}

bool HostStateBlob::hasPlainStructure (const char* text, std::size_t length, int maxDepth) noexcept
{
    return SafeXmlMarkup::check (text, length, maxDepth, false);
}

std::unique_ptr<juce::XmlElement> HostStateBlob::decode (const void* data, int sizeInBytes)
{
    // Exactly headerBytes means there is no text at all; the size cap is checked before any byte
    // is read.
    if (data == nullptr || sizeInBytes <= headerBytes || sizeInBytes > maxBlobBytes)
        return {};

    if (juce::ByteOrder::littleEndianInt (data) != magicNumber)
        return {};

    const auto textLength = juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

    // A declared length past the end means the blob was cut short.
    if (textLength == 0 || textLength > (juce::uint32) (sizeInBytes - headerBytes))
        return {};

    const auto* text = static_cast<const char*> (data) + headerBytes;

    if (! isValidUtf8 (text, textLength) || ! hasPlainStructure (text, textLength, maxNestingDepth))
        return {};

    // The parser gets only the header plus the declared text, so any bytes after the text are
    // ignored.
    return juce::AudioProcessor::getXmlFromBinary (data, headerBytes + (int) textLength);
}
} // namespace KAW
