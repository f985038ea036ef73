#pragma once

#include "core/PluginProcessor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The fuzz targets' bodies, shared by the libFuzzer executables and by the test that replays the
// inputs kept in tests/fuzz (every build runs those under its own sanitizers).
namespace fuzz
{
// Preset file bytes and host state blobs: the checks either refuse them or hand JUCE's XML
// reader text that it reads without fault.
void readSavedState (const std::uint8_t* data, std::size_t size);

// One plug-in instance bound to a unit address that nothing answers: the bytes arrive as a
// stream datagram from that address, the receiver divides the text and the processor applies
// both parts, as the message thread does. Message thread only.
class StreamReportRig
{
public:
    StreamReportRig();
    ~StreamReportRig();

    void feed (const std::uint8_t* data, std::size_t size);

    static constexpr const char* unitAddress = "127.0.0.2";

private:
    std::unique_ptr<KAW::PluginProcessor> processor;
};
} // namespace fuzz
