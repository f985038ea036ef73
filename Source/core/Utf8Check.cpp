/*
 * Checks whether a byte buffer is strict UTF-8 by walking it one sequence at a time. ASCII bytes
 * pass one by one. A lead byte selects one to three continuation bytes, whose payload bits build
 * the code point, and the code point is then checked against overlong forms, surrogates and the
 * 0x10FFFF ceiling.
 */
#include "core/Utf8Check.h"

#include <juce_core/juce_core.h>

namespace KAW
{
bool isStrictUtf8 (const void* data, std::size_t size) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    std::size_t i = 0;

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

        // The last continuation byte sits at i + extra and must lie inside the buffer: with size
        // 3, a three-byte lead at i = 1 is refused.
        if (i + (std::size_t) extra >= size)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + (std::size_t) k];

            if ((next & 0xc0) != 0x80)
                return false;

            codePoint = (codePoint << 6) | (next & 0x3fu);
        }

        // Each length has a smallest code point it may encode. A two-byte form of a value below
        // 0x80 is overlong.
        const bool overlong = codePoint < minimum;
        const bool surrogate = codePoint >= 0xd800 && codePoint <= 0xdfff;

        if (overlong || surrogate || codePoint > 0x10ffff)
            return false;

        i += (std::size_t) extra + 1;
    }

    return true;
}
} // namespace KAW
