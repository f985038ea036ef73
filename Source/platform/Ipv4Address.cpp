/*
 * Parses strict dotted-quad IPv4 text into a host-order 32-bit address. The juce::String overloads
 * pass its UTF-8 bytes and byte length, and the isCanonicalIpv4 forms only ask whether parsing
 * succeeds.
 */
#include "platform/Ipv4Address.h"

namespace KAW::Platform
{
namespace
{
constexpr int numOctets = 4;
constexpr int maxOctetDigits = 3;
constexpr unsigned maxOctetValue = 255;
} // namespace

std::optional<std::uint32_t> parseCanonicalIpv4 (const char* text, std::size_t length) noexcept
{
    if (text == nullptr)
        return std::nullopt;

    std::uint32_t address = 0;
    std::size_t pos = 0;

    for (int octet = 0; octet < numOctets; ++octet)
    {
        if (octet > 0)
        {
            if (pos >= length || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }

        const auto start = pos;
        unsigned value = 0;

        // Reading at most three digits keeps value at or below 999. "1234.0.0.1" stops after "123"
        // and then fails, because '4' is not the dot that must follow.
        while (pos < length && text[pos] >= '0' && text[pos] <= '9' && pos - start < maxOctetDigits)
            value = value * 10 + static_cast<unsigned> (text[pos++] - '0');

        const auto digits = pos - start;

        if (digits == 0 || value > maxOctetValue || (digits > 1 && text[start] == '0'))
            return std::nullopt;

        address = (address << 8) | value;
    }

    // Trailing text such as a port (":80") or a blank makes the whole text non-canonical.
    if (pos != length)
        return std::nullopt;

    return address;
}

std::optional<std::uint32_t> parseCanonicalIpv4 (const juce::String& text) noexcept
{
    return parseCanonicalIpv4 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool isCanonicalIpv4 (const char* text, std::size_t length) noexcept
{
    return parseCanonicalIpv4 (text, length).has_value();
}

bool isCanonicalIpv4 (const juce::String& text) noexcept
{
    return parseCanonicalIpv4 (text).has_value();
}
} // namespace KAW::Platform
