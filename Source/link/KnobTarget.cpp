/*
 * Packs an address and port into a KnobTarget word, and turns a usable one back into dotted-quad
 * text.
 */
#include "link/KnobTarget.h"

#include "platform/Ipv4Address.h"

KnobTarget KnobTarget::fromText (const juce::String& host, int port) noexcept
{
    if (host.isEmpty())
        return {};

    const auto address = KAW::Platform::parseCanonicalIpv4 (host);

    // A host that was given but does not parse, or a port outside 1 to 65535, keeps only namedBit:
    // unusable, yet not empty.
    if (! address.has_value() || port < 1 || port > maxPort)
        return KnobTarget (namedBit);

    return KnobTarget (usableBit | namedBit | ((std::uint64_t) port << portShift) | *address);
}

juce::String KnobTarget::hostText() const
{
    if (! isUsable())
        return {};

    // The low 32 bits hold the address with its first octet on top, so 0xC0A80114 reads back as
    // 192.168.1.20.
    const auto address = (std::uint32_t) packed;
    return juce::String ((address >> 24) & 0xff) + "." + juce::String ((address >> 16) & 0xff) + "."
           + juce::String ((address >> 8) & 0xff) + "." + juce::String (address & 0xff);
}
