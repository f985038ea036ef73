#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace KAW::Platform
{
// Unit addresses are only ever taken as plain dotted-quad IPv4 text: four decimal octets 0..255,
// no leading zeros, no blanks, nothing else. Anything else would mean a name lookup or a
// surprising parse (inet_addr reads "10.1" or "012.0.0.1"), so no socket is made for it.
bool isCanonicalIpv4 (const char* text, std::size_t length) noexcept;
bool isCanonicalIpv4 (const juce::String& text) noexcept;

// The address in host byte order, or nothing when the text is not canonical.
std::optional<std::uint32_t> parseCanonicalIpv4 (const char* text, std::size_t length) noexcept;
std::optional<std::uint32_t> parseCanonicalIpv4 (const juce::String& text) noexcept;
} // namespace KAW::Platform
