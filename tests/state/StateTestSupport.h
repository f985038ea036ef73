#pragma once

#include "core/PluginProcessor.h"
#include "link/StateIdentifiers.h"
#include "support/ParameterValues.h"
#include "support/MessageLoop.h"
#include "support/ProcessorTestAccess.h"

#include <unitsim/Simulator.h>

#include <algorithm>
#include <string>
#include <vector>

namespace statetest
{
constexpr int waitMs = 8000;

// One plug-in instance, driven the way a host or the editor drives it.
struct Instance
{
    Instance() : processor (dynamic_cast<KAW::PluginProcessor*> (createPluginFilter())), access (*processor) {}

    juce::ValueTree state() const { return access.state(); }

    juce::RangedAudioParameter& parameter (const juce::String& id) const
    {
        return *processor->getValueTreeState().getParameter (id);
    }

    void set (const juce::String& id, float plainValue)
    {
        testsupport::setPlainValue (processor->getValueTreeState(), id, plainValue);
    }

    float value (const juce::String& id) const
    {
        return testsupport::plainValue (processor->getValueTreeState(), id);
    }

    juce::MemoryBlock save() const
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    // As a host does on its message thread; a restore that asks a bound unit completes once
    // the unit has answered, off the message thread.
    void restore (const juce::MemoryBlock& block)
    {
        processor->setStateInformation (block.getData(), (int) block.getSize());
        testsupport::pumpUntil ([this] { return ! access.restoreInFlight(); }, waitMs);
    }

    // What the plug-in looks like from outside a restore: the whole tree as XML.
    juce::String snapshot() const { return processor->getValueTreeState().copyState().toXmlString(); }

    // The unit as a finished switch leaves it: address, stream port, serial, connected, reports
    // flowing.
    void bindAsConnected (const juce::String& ip, const juce::String& serial)
    {
        auto tree = state();
        tree.setProperty (StateIdentifiers::DEVICE_IP, ip, nullptr);
        tree.setProperty (StateIdentifiers::DEVICE_PORT, 50001, nullptr);
        tree.setProperty (StateIdentifiers::SERIAL, serial, nullptr);
        tree.setProperty (StateIdentifiers::CONNECTION, true, nullptr);
        tree.setProperty (StateIdentifiers::PLUGIN_INIT, false, nullptr);
    }

    std::unique_ptr<KAW::PluginProcessor> processor;
    KAW::ProcessorTestAccess access;
};

// A selection or switch probes the unit off the message thread: pumps until its answer is
// applied.
inline bool selectionSettles (KAW::PluginProcessor& processor)
{
    return testsupport::pumpUntil ([&] { return ! processor.isSelecting(); }, waitMs);
}

inline void selectAndSettle (KAW::PluginProcessor& processor, const juce::String& ip)
{
    processor.selectDevice (ip);
    selectionSettles (processor);
}

// The IDs of the 20 parameters.
inline std::vector<juce::String> parameterIds()
{
    return { "0", "1", "2", "3", "8", "10", "11", "12", "17", "15", "18", "19", "16", "20", "21", "14", "5", "22", "6", "7" };
}

// A knob report as the unit streams it: 23 entries of value and override flag.
inline juce::String knobReport (const std::vector<int>& values, const std::vector<int>& overridden = {})
{
    juce::String text ("{\"knobs\":[");

    for (size_t knob = 0; knob < values.size(); ++knob)
    {
        const bool flag = std::find (overridden.begin(), overridden.end(), (int) knob) != overridden.end();
        text << (knob > 0 ? "," : "") << "[" << values[knob] << ",0,0,0," << (flag ? 1 : 0) << "]";
    }

    return text + "]}";
}

inline unitsim::UnitConfig unitConfig (const std::string& address, const std::string& serial)
{
    unitsim::UnitConfig config;
    config.address = address;
    config.serial = serial;
    config.streaming = false;
    return config;
}

// The /knob? paths that reached one unit, in order.
inline std::vector<std::string> knobPaths (unitsim::Simulator& sim, const std::string& unit)
{
    std::vector<std::string> paths;
    for (const auto& e : sim.log().entries())
        if (e.kind == unitsim::LogEntry::Kind::httpRequest && e.unit == unit && e.path.rfind ("/knob?", 0) == 0)
            paths.push_back (e.path);
    return paths;
}
} // namespace statetest
