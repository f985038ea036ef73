#include "core/PresetFileReader.h"

#include <juce_data_structures/juce_data_structures.h>

// Whatever bytes a preset file holds, the checks either refuse them or hand JUCE's parser text
// that it reads without fault, and the tree built from it converts back.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    std::unique_ptr<juce::XmlElement> xml;

    if (Service::PresetFileReader::parse (data, size, xml) == Service::PresetStatus::ok)
    {
        const auto tree = juce::ValueTree::fromXml (*xml);
        if (tree.isValid())
            tree.createXml();
    }

    return 0;
}
