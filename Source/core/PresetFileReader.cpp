#include "core/PresetFileReader.h"

#include <cstring>

namespace Service
{
namespace
{
constexpr unsigned char utf8Bom[] = { 0xef, 0xbb, 0xbf };

bool isContinuation (unsigned char byte) noexcept { return (byte & 0xc0) == 0x80; }

// Moves `pos` past the first occurrence of `terminator`; false when there is none.
bool skipPast (const char* text, size_t size, size_t& pos, const char* terminator) noexcept
{
    const auto length = std::strlen (terminator);

    for (; pos + length <= size; ++pos)
    {
        if (std::memcmp (text + pos, terminator, length) == 0)
        {
            pos += length;
            return true;
        }
    }

    pos = size;
    return false;
}

bool startsWithAt (const char* text, size_t size, size_t pos, const char* prefix) noexcept
{
    const auto length = std::strlen (prefix);
    return pos + length <= size && std::memcmp (text + pos, prefix, length) == 0;
}

// Moves `pos` past the '>' that closes a tag, stepping over quoted attribute values; returns
// the character before that '>' (or 0 when the tag never closes).
char skipTag (const char* text, size_t size, size_t& pos) noexcept
{
    char quote = 0;
    char previous = 0;

    for (; pos < size; ++pos)
    {
        const auto c = text[pos];

        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '>')
        {
            ++pos;
            return previous;
        }

        previous = c;
    }

    return 0;
}

// Counts markup nesting the way the parser will meet it. Comments, CDATA, processing
// instructions and declarations do not nest; unterminated ones end the scan (the parser refuses
// them anyway).
bool nestsWithinBytes (const char* text, size_t size, int maxDepth) noexcept
{
    int depth = 0;
    size_t pos = 0;

    while (pos < size)
    {
        if (text[pos++] != '<')
            continue;

        if (startsWithAt (text, size, pos, "!--"))
            skipPast (text, size, pos, "-->");
        else if (startsWithAt (text, size, pos, "![CDATA["))
            skipPast (text, size, pos, "]]>");
        else if (startsWithAt (text, size, pos, "?"))
            skipPast (text, size, pos, "?>");
        else if (startsWithAt (text, size, pos, "!"))
            skipTag (text, size, pos);
        else if (startsWithAt (text, size, pos, "/"))
        {
            skipTag (text, size, pos);
            depth = std::max (0, depth - 1);
        }
        else if (skipTag (text, size, pos) != '/' && ++depth > maxDepth)
        {
            return false;
        }
    }

    return true;
}

void removeTextElements (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    for (auto* child : element.getChildIterator())
        removeTextElements (*child);
}

PresetStatus readBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    if (file.getSize() > PresetFileReader::maxFileBytes)
        return PresetStatus::tooLarge;

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return PresetStatus::readFailed;

    // The file may have grown since its size was read: never take more than the cap.
    stream.readIntoMemoryBlock (bytes, PresetFileReader::maxFileBytes + 1);

    if ((juce::int64) bytes.getSize() > PresetFileReader::maxFileBytes)
        return PresetStatus::tooLarge;

    return PresetStatus::ok;
}
} // namespace

bool PresetFileReader::isValidUtf8 (const void* data, size_t size) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    size_t i = 0;

    while (i < size)
    {
        const auto lead = bytes[i];

        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        juce::uint32 codePoint = 0, minimum = 0;

        if ((lead & 0xe0) == 0xc0)      { extra = 1; codePoint = lead & 0x1fu; minimum = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; codePoint = lead & 0x0fu; minimum = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; codePoint = lead & 0x07u; minimum = 0x10000; }
        else                            return false;

        if (i + (size_t) extra >= size)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + (size_t) k];

            if (! isContinuation (next))
                return false;

            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        const bool overlong = codePoint < minimum;
        const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;

        if (overlong || surrogate || codePoint > 0x10ffff)
            return false;

        i += (size_t) extra + 1;
    }

    return true;
}

bool PresetFileReader::nestsWithin (const juce::String& text, int maxDepth)
{
    return nestsWithinBytes (text.toRawUTF8(), text.getNumBytesAsUTF8(), maxDepth);
}

PresetStatus PresetFileReader::read (const juce::File& file, std::unique_ptr<juce::XmlElement>& xml)
{
    xml.reset();
    juce::MemoryBlock bytes;

    if (const auto status = readBytes (file, bytes); status != PresetStatus::ok)
        return status;

    auto* text = static_cast<const char*> (bytes.getData());
    auto size = bytes.getSize();

    if (size >= sizeof (utf8Bom) && std::memcmp (text, utf8Bom, sizeof (utf8Bom)) == 0)
    {
        text += sizeof (utf8Bom);
        size -= sizeof (utf8Bom);
    }

    if (! isValidUtf8 (text, size))
        return PresetStatus::notText;

    if (! nestsWithinBytes (text, size, maxNestingDepth))
        return PresetStatus::notXml;

    juce::XmlDocument document (juce::String::fromUTF8 (text, (int) size));
    xml = document.getDocumentElement();

    if (xml == nullptr)
        return PresetStatus::notXml;

    removeTextElements (*xml);
    return PresetStatus::ok;
}
} // namespace Service
