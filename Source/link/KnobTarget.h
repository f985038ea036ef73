#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// A unit's IPv4 address and HTTP port packed into one 64-bit word, so that any thread, the audio
// thread included, can hand it over through one atomic. Only a canonical dotted quad and a port
// from 1 to 65535 make a usable target; anything else is kept as "unusable" (values for it are
// dropped), and an empty address is told apart from a bad one.
// Threads: a plain value; any thread.
class KnobTarget
{
public:
    KnobTarget() noexcept = default;

    // Reads the text without allocating.
    static KnobTarget fromText (const juce::String& host, int port) noexcept;
    static KnobTarget fromBits (std::uint64_t bits) noexcept { return KnobTarget (bits); }

    std::uint64_t bits() const noexcept { return packed; }
    bool isUsable() const noexcept { return (packed & usableBit) != 0; }
    bool isEmpty() const noexcept { return (packed & (usableBit | namedBit)) == 0; }
    int port() const noexcept { return (int) ((packed >> portShift) & portMask); }

    // Dotted-quad text of a usable target; empty otherwise. Allocates.
    juce::String hostText() const;

    bool operator== (const KnobTarget& other) const noexcept { return packed == other.packed; }
    bool operator!= (const KnobTarget& other) const noexcept { return packed != other.packed; }

private:
    explicit KnobTarget (std::uint64_t bits) noexcept
        : packed (bits) {}

    static constexpr int portShift = 32;
    static constexpr std::uint64_t portMask = 0xffff;
    static constexpr std::uint64_t usableBit = std::uint64_t { 1 } << 62;
    static constexpr std::uint64_t namedBit = std::uint64_t { 1 } << 61; // an address was given, usable or not
    static constexpr int maxPort = 65535;

    std::uint64_t packed = 0;
};
