/*
 * Turns a preset file, or bytes already in memory, into an XmlElement, but lets JUCE's parser see
 * the text only after it passes several checks. Both read and parse bound the size, drop a leading
 * UTF-8 byte order mark, require strict UTF-8 and run SafeXmlMarkup's depth and markup check. read
 * takes the bytes through readBytes, so a file on disk and a memory block face the same checks.
 * After parsing, every text element is removed from the whole tree, leaving only elements and
 * attributes.
 */
#include "core/PresetFileReader.h"

#include "core/SafeXmlMarkup.h"
#include "core/Utf8Check.h"

#include <cstring>

namespace Service
{
namespace
{
constexpr unsigned char utf8Bom[] = { 0xef, 0xbb, 0xbf };

void removeTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    for (auto* child : element.getChildIterator())
        removeTextElements (*child);
}

PresetStatus readBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    // Checked before opening, so an oversized file is refused without reading any of it.
    if (file.getSize() > PresetFileReader::maxFileBytes)
        return PresetStatus::tooLarge;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return PresetStatus::readFailed;

    // The file may have grown since its size was read: never take more than the cap.
    stream.readIntoMemoryBlock (bytes, PresetFileReader::maxFileBytes + 1);

    // Asking for one byte past the cap means a file that grew is refused, not silently cut short.
    if ((juce::int64) bytes.getSize() > PresetFileReader::maxFileBytes)
        return PresetStatus::tooLarge;

    return PresetStatus::ok;
}
} // namespace

bool PresetFileReader::isValidUtf8 (const void* data, size_t size) noexcept
{
    return KAW::isStrictUtf8 (data, size);
}

bool PresetFileReader::hasSafeMarkup (const juce::String& text, int maxDepth)
{
    return KAW::SafeXmlMarkup::check (text.toRawUTF8(), text.getNumBytesAsUTF8(), maxDepth, true);
}

PresetStatus PresetFileReader::read (const juce::File& file, std::unique_ptr<juce::XmlElement>& xml)
{
    // Cleared first so that every failing status leaves xml null.
    xml.reset();
    juce::MemoryBlock bytes;

    if (const auto status = readBytes (file, bytes); status != PresetStatus::ok)
        return status;

    return parse (bytes.getData(), bytes.getSize(), xml);
}

PresetStatus PresetFileReader::parse (const void* data, size_t size, std::unique_ptr<juce::XmlElement>& xml)
{
    xml.reset();
    auto* text = static_cast<const char*> (data);

    if ((juce::int64) size > maxFileBytes)
        return PresetStatus::tooLarge;

    if (size >= sizeof (utf8Bom) && std::memcmp (text, utf8Bom, sizeof (utf8Bom)) == 0)
    {
        text += sizeof (utf8Bom);
        size -= sizeof (utf8Bom);
    }

    if (! isValidUtf8 (text, size))
        return PresetStatus::notText;

    if (! KAW::SafeXmlMarkup::check (text, size, maxNestingDepth, true))
        return PresetStatus::notXml;

    juce::XmlDocument document (juce::String::fromUTF8 (text, (int) size));
    xml = document.getDocumentElement();

    if (xml == nullptr)
        return PresetStatus::notXml;

    // Removed recursively, so text at any depth is dropped and callers see only elements and
    // attributes.
    removeTextElements (*xml);
    return PresetStatus::ok;
}
} // namespace Service
