#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace KAW
{
// Reads the host's saved state: JUCE's binary XML wrapping (a magic number, the text's length,
// the UTF-8 XML text and a closing zero). The blob comes from a project file, so its bytes are
// checked before JUCE's XML parser sees them: that parser reads past the end of invalid UTF-8,
// expands entities of an inline DTD into elements, and recurses once per nesting level. What
// passes is the plain XML that JUCE itself writes.
// Stateless; safe on any thread.
class HostStateBlob
{
public:
    // The parsed XML, or nothing when the blob is not a well-formed wrapped XML text.
    static std::unique_ptr<juce::XmlElement> decode (const void* data, int sizeInBytes);

    // The checks that decode runs on the XML text, exposed for tests.
    static bool isValidUtf8 (const char* text, std::size_t length) noexcept;
    static bool hasPlainStructure (const char* text, std::size_t length, int maxDepth) noexcept;

    static constexpr juce::uint32 magicNumber = 0x21324356;
    static constexpr int headerBytes = 8;
    // Our own states are a few kilobytes; this leaves room for long unit lists.
    static constexpr int maxBlobBytes = 8 * 1024 * 1024;
    // Our own states nest three levels deep.
    static constexpr int maxNestingDepth = 64;

private:
    HostStateBlob() = delete;
};
} // namespace KAW
