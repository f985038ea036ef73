#include "fuzz/FuzzTargets.h"

#include "link/StateIdentifiers.h"
#include "support/MessageLoop.h"
#include "support/ProcessorTestAccess.h"

namespace fuzz
{
namespace
{
// The text as the port hub makes it from a datagram: UTF-8 when the bytes are, else Latin-1.
juce::String datagramText (const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);

    if (juce::CharPointer_UTF8::isValidString (bytes, (int) size))
        return juce::String::fromUTF8 (bytes, (int) size);

    juce::String text;
    text.preallocateBytes (size * 2);
    for (std::size_t i = 0; i < size; ++i)
        text += (juce::juce_wchar) (unsigned char) bytes[i];
    return text;
}
} // namespace

StreamReportRig::StreamReportRig()
    : processor (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter()))
{
    // No stream port: the receiver subscribes to nothing, the datagrams come from feed().
    KAW::ProcessorTestAccess (*processor).state().setProperty (StateIdentifiers::DEVICE_IP, unitAddress, nullptr);
    testsupport::pumpPending();
}

StreamReportRig::~StreamReportRig()
{
    processor.reset();
    testsupport::pumpPending();
}

void StreamReportRig::feed (const std::uint8_t* data, std::size_t size)
{
    KAW::ProcessorTestAccess (*processor).receiver().onDatagram (unitAddress, datagramText (data, size));
    testsupport::pumpPending();
}
} // namespace fuzz

#if DROVAMAT_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // One instance for the whole run, as a plug-in lives through many datagrams.
    static auto* rig = new fuzz::StreamReportRig();
    rig->feed (data, size);
    return 0;
}
#endif
