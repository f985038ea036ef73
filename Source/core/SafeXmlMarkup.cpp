#include "core/SafeXmlMarkup.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace KAW
{
namespace
{
// Moves `pos` past the first occurrence of `terminator`; false when there is none.
bool skipPastText (const char* text, size_t size, size_t& pos, const char* terminator) noexcept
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

bool isXmlChar (juce::uint32 c) noexcept
{
    return c == 0x9 || c == 0xa || c == 0xd || (c >= 0x20 && c <= 0xd7ff)
        || (c >= 0xe000 && c <= 0xfffd) || (c >= 0x10000 && c <= 0x10ffff);
}

// A character reference "&#ddd;" or "&#xhh;" naming a character XML allows; `pos` is just past
// the "&#".
bool isCharacterReference (const char* text, size_t size, size_t pos) noexcept
{
    const bool hex = pos < size && (text[pos] == 'x' || text[pos] == 'X');
    const int maxDigits = hex ? 6 : 7;
    juce::uint32 value = 0;
    int digits = 0;

    for (pos += hex ? 1 : 0; pos < size && text[pos] != ';'; ++pos)
    {
        const auto digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) text[pos])
                               : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);

        if (digit < 0 || ++digits > maxDigits)
            return false;

        value = value * (hex ? 16u : 10u) + (juce::uint32) digit;
    }

    return pos < size && digits > 0 && isXmlChar (value);
}

// Only the five predefined entities and complete character references: the parser misreads
// references cut short at the end of the text, and expands declared entities.
bool hasSafeReferences (const char* text, size_t size) noexcept
{
    static const char* const named[] = { "amp;", "lt;", "gt;", "quot;", "apos;" };

    for (size_t pos = 0; pos < size; ++pos)
    {
        if (text[pos] != '&')
            continue;

        const auto next = pos + 1;
        bool known = startsWithAt (text, size, next, "#") && isCharacterReference (text, size, next + 1);

        for (auto* name : named)
            known = known || startsWithAt (text, size, next, name);

        if (! known)
            return false;
    }

    return true;
}

constexpr const char* commentStart = "<!--";
constexpr const char* cdataStart = "<![CDATA[";

bool isNameChar (char c) noexcept
{
    return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-' || c == ':' || c == '.';
}

// A strict reading of the markup that our own files use: a leading XML declaration, elements
// with quoted attributes, closing tags, text, and (where allowed) comments and CDATA. Whatever it accepts, JUCE's
// parser reads with the same structure, so the nesting it counts is the depth the parser will
// recurse to. Everything else is refused: declarations (DOCTYPE, ENTITY) and processing
// instructions (the parser loops forever on one followed by text inside an element), markup
// inside tags, unterminated constructs.
class MarkupScanner
{
public:
    MarkupScanner (const char* t, size_t n, bool commentsAndCdata) : text (t), size (n), allowCommentsAndCdata (commentsAndCdata) {}

    bool isSafe (int maxDepth)
    {
        if (at ("<?xml") && ! skipPast ("?>"))
            return false;

        int depth = 0;

        while (pos < size)
        {
            if (text[pos] != '<')
                ++pos;
            else if (at ("<!") && ! allowCommentsAndCdata)
                return false;
            else if (at (commentStart))
            {
                // As the parser does, the end is looked for after the opener: "<!-->" opens a
                // comment and does not close it.
                pos += std::strlen (commentStart);
                if (! skipPast ("-->"))
                    return false;
            }
            else if (at (cdataStart))
            {
                pos += std::strlen (cdataStart);
                if (! skipPast ("]]>"))
                    return false;
            }
            else if (at ("</"))
            {
                pos += 2;
                if (! readName() || (skipSpace(), ! take ('>')) || depth == 0)
                    return false;
                --depth;
            }
            else
            {
                ++pos;
                bool opens = false;
                if (! readTag (opens) || (opens && ++depth > maxDepth))
                    return false;
            }
        }

        return true;
    }

private:
    bool at (const char* prefix) const noexcept { return startsWithAt (text, size, pos, prefix); }
    bool skipPast (const char* terminator) noexcept { return skipPastText (text, size, pos, terminator); }

    bool take (char c) noexcept
    {
        if (pos < size && text[pos] == c)
        {
            ++pos;
            return true;
        }
        return false;
    }

    bool skipSpace() noexcept
    {
        const auto start = pos;
        while (pos < size && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
            ++pos;
        return pos > start;
    }

    bool readName() noexcept
    {
        const auto start = pos;
        while (pos < size && isNameChar (text[pos]))
            ++pos;
        return pos > start;
    }

    bool readQuoted() noexcept
    {
        if (pos >= size || (text[pos] != '"' && text[pos] != '\''))
            return false;

        const auto quote = text[pos++];

        for (; pos < size && text[pos] != '<'; ++pos)
        {
            if (text[pos] == quote)
            {
                ++pos;
                return true;
            }
        }

        return false;
    }

    // After the '<' of a start tag; `opens` tells whether the element holds content.
    bool readTag (bool& opens) noexcept
    {
        if (! readName())
            return false;

        for (;;)
        {
            const bool spaced = skipSpace();

            if (at ("/>"))
            {
                pos += 2;
                return true;
            }

            if (take ('>'))
            {
                opens = true;
                return true;
            }

            if (! spaced || ! readName())
                return false;

            skipSpace();
            if (! take ('='))
                return false;
            skipSpace();
            if (! readQuoted())
                return false;
        }
    }

    const char* text;
    size_t size;
    size_t pos = 0;
    bool allowCommentsAndCdata;
};
} // namespace

bool SafeXmlMarkup::check (const char* text, std::size_t size, int maxDepth, bool allowCommentsAndCdata) noexcept
{
    return hasSafeReferences (text, size) && MarkupScanner (text, size, allowCommentsAndCdata).isSafe (maxDepth);
}
} // namespace KAW
