#include "core/HostStateBlob.h"

#include "core/Utf8Check.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace KAW
{
namespace
{
constexpr juce::uint32 maxCodePoint = 0x10ffff;
constexpr juce::uint32 firstSurrogate = 0xd800;
constexpr juce::uint32 lastSurrogate = 0xdfff;
constexpr int maxDecimalDigits = 7; // 1114111
constexpr int maxHexDigits = 6;     // 10ffff

bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == '-' || c == ':' || c == '.';
}

bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isScalarValue (juce::uint32 c) noexcept
{
    return c > 0 && c <= maxCodePoint && (c < firstSurrogate || c > lastSurrogate);
}

int hexDigitValue (char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Walks the XML text the way JUCE's parser would, accepting only what JUCE itself writes:
// elements with quoted attributes, the five named entities and numeric character references,
// an XML declaration. Positions are byte offsets; every structural character is ASCII, which
// never occurs inside a multi-byte UTF-8 sequence.
class PlainXmlScanner
{
public:
    PlainXmlScanner (const char* t, std::size_t n) noexcept : text (t), length (n) {}

    bool scan (int maxDepth) noexcept
    {
        int depth = 0;

        while (pos < length)
        {
            const auto c = text[pos];

            if (c == '&')
            {
                if (! skipEntity())
                    return false;

                continue;
            }

            if (c != '<')
            {
                ++pos;
                continue;
            }

            if (pos + 1 >= length)
                return false;

            const auto next = text[pos + 1];

            // Comments, CDATA and document types never occur in our states; a DTD would let
            // entities expand into elements.
            if (next == '!')
                return false;

            if (next == '?')
            {
                if (! skipPast ("?>", pos + 2))
                    return false;

                continue;
            }

            if (next == '/')
            {
                if (! skipPast (">", pos + 2))
                    return false;

                // Any closing tag ends the element that is open, whatever its name.
                if (depth > 0)
                    --depth;

                continue;
            }

            if (! isNameChar (next))
                return false;

            if (++depth > maxDepth)
                return false;

            bool selfClosing = false;

            if (! readTag (selfClosing))
                return false;

            if (selfClosing)
                --depth;
        }

        return true;
    }

private:
    bool skipPast (const char* marker, std::size_t from) noexcept
    {
        const auto markerLength = std::strlen (marker);

        for (auto i = from; i + markerLength <= length; ++i)
        {
            if (std::memcmp (text + i, marker, markerLength) == 0)
            {
                pos = i + markerLength;
                return true;
            }
        }

        return false;
    }

    void skipBlanks() noexcept
    {
        while (pos < length && isBlank (text[pos]))
            ++pos;
    }

    bool skipName() noexcept
    {
        const auto start = pos;

        while (pos < length && isNameChar (text[pos]))
            ++pos;

        return pos > start;
    }

    bool startsWith (const char* word) const noexcept
    {
        const auto wordLength = std::strlen (word);
        return pos + wordLength <= length && std::memcmp (text + pos, word, wordLength) == 0;
    }

    // At '<' followed by a name character.
    bool readTag (bool& selfClosing) noexcept
    {
        ++pos;
        skipName();

        for (;;)
        {
            skipBlanks();

            if (pos >= length)
                return false;

            if (startsWith ("/>"))
            {
                pos += 2;
                selfClosing = true;
                return true;
            }

            if (text[pos] == '>')
            {
                ++pos;
                return true;
            }

            if (! skipName())
                return false;

            skipBlanks();

            if (pos >= length || text[pos] != '=')
                return false;

            ++pos;
            skipBlanks();

            if (! readQuotedValue())
                return false;
        }
    }

    bool readQuotedValue() noexcept
    {
        if (pos >= length || (text[pos] != '"' && text[pos] != '\''))
            return false;

        const auto quote = text[pos++];

        while (pos < length && text[pos] != quote)
        {
            if (text[pos] == '&')
            {
                if (! skipEntity())
                    return false;
            }
            else
            {
                ++pos;
            }
        }

        if (pos >= length)
            return false;

        ++pos;
        return true;
    }

    // At '&'.
    bool skipEntity() noexcept
    {
        ++pos;

        for (auto* named : { "amp;", "lt;", "gt;", "quot;", "apos;" })
        {
            if (startsWith (named))
            {
                pos += std::strlen (named);
                return true;
            }
        }

        if (pos >= length || text[pos] != '#')
            return false;

        ++pos;
        const bool hex = pos < length && text[pos] == 'x';

        if (hex)
            ++pos;

        juce::uint32 value = 0;
        int digits = 0;

        while (pos < length && text[pos] != ';')
        {
            const auto digit = hex ? hexDigitValue (text[pos]) : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);

            if (digit < 0 || ++digits > (hex ? maxHexDigits : maxDecimalDigits))
                return false;

            value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
            ++pos;
        }

        if (pos >= length || digits == 0 || ! isScalarValue (value))
            return false;

        ++pos;
        return true;
    }

    const char* text;
    std::size_t length;
    std::size_t pos = 0;
};
} // namespace

bool HostStateBlob::isValidUtf8 (const char* text, std::size_t length) noexcept
{
    return isStrictUtf8 (text, length);
}

bool HostStateBlob::hasPlainStructure (const char* text, std::size_t length, int maxDepth) noexcept
{
    return PlainXmlScanner (text, length).scan (maxDepth);
}

std::unique_ptr<juce::XmlElement> HostStateBlob::decode (const void* data, int sizeInBytes)
{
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

    return juce::AudioProcessor::getXmlFromBinary (data, headerBytes + (int) textLength);
}
} // namespace KAW
