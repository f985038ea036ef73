#include "core/PluginProcessor.h"

#include "core/UnitReportParser.h"
#include "link/StateIdentifiers.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

using namespace StateIdentifiers;

namespace KAW
{
namespace
{
constexpr int modeKnob = 10;
constexpr int dualMonoKnob = 22;
constexpr int valueElement = 0;
constexpr int flagElement = 4;

// Unit values are small integers; anything far outside is clamped before it becomes a float.
constexpr double unitValueLimit = 1.0e6;

const juce::Identifier& compRight()
{
    static const juce::Identifier identifier ("COMP_R");
    return identifier;
}

bool isNumber (const juce::var& value)
{
    return value.isInt() || value.isInt64() || value.isDouble();
}

struct ReportedKnob
{
    bool hasValue = false;
    float value = 0.0f;
    bool overridden = false;
};

// A knob entry as the unit sends it: [value, ..., ..., ..., override flag, ...]. A missing or
// non-numeric value leaves hasValue false; a missing or non-numeric flag counts as false.
ReportedKnob readKnobEntry (const juce::var& entry)
{
    ReportedKnob knob;
    const auto* elements = entry.getArray();

    if (elements == nullptr)
        return knob;

    if (elements->size() > valueElement && isNumber (elements->getReference (valueElement)))
    {
        const auto value = static_cast<double> (elements->getReference (valueElement));
        knob.hasValue = true;
        knob.value = static_cast<float> (juce::jlimit (-unitValueLimit, unitValueLimit, value));
    }

    if (elements->size() > flagElement)
    {
        const auto& flag = elements->getReference (flagElement);
        knob.overridden = flag.isBool() ? static_cast<bool> (flag)
                                        : (isNumber (flag) && static_cast<double> (flag) != 0.0);
    }

    return knob;
}

int clampToInt (double number)
{
    return static_cast<int> (juce::jlimit (static_cast<double> (std::numeric_limits<int>::min()),
                                           static_cast<double> (std::numeric_limits<int>::max()),
                                           number));
}

// Leading blanks, an optional minus and the digits up to the first other character, as
// juce::String::getIntValue reads them, but saturating instead of overflowing.
int textToInt (const juce::String& text)
{
    auto c = text.getCharPointer().findEndOfWhitespace();
    const auto negative = *c == '-';

    if (negative)
        ++c;

    double magnitude = 0.0;
    for (; *c >= '0' && *c <= '9'; ++c)
        magnitude = juce::jmin (magnitude * 10.0 + static_cast<double> (*c - '0'), 1.0e10);

    return clampToInt (negative ? -magnitude : magnitude);
}

// As juce::var converts (fractions cut toward zero), except that outsized numbers clamp to the
// int range instead of overflowing the conversion.
int toMeterValue (const juce::var& value)
{
    if (isNumber (value))
        return clampToInt (static_cast<double> (value));

    if (value.isString())
        return textToInt (value.toString());

    return static_cast<int> (value);
}

bool isWholeInt (const juce::var& value)
{
    if (! isNumber (value))
        return false;

    const auto number = static_cast<double> (value);
    return number == std::trunc (number)
           && number >= static_cast<double> (std::numeric_limits<int>::min())
           && number <= static_cast<double> (std::numeric_limits<int>::max());
}
} // namespace

void PluginProcessor::handleReportProperty (juce::ValueTree& tree, const juce::Identifier& property)
{
    const auto unitAddress = apvts.state.getProperty (DEVICE_IP).toString();

    if (property == UDP_JSON_DATA_KNOBS || property == UDP_JSON_DATA_COMP)
        applyDeviceJson (tree.getProperty (property).toString(), unitAddress);
    else if (property == PLUGIN_INIT && static_cast<bool> (tree.getProperty (property)))
    {
        // The plug-in takes the unit's settings as they are: nothing sent before counts any more.
        forgetSentValues();
        applyDeviceJson (apvts.state.getProperty (UDP_JSON_DATA_KNOBS).toString(), unitAddress);
    }
}

void PluginProcessor::applyDeviceJson (const juce::String& text, const juce::String& senderIp)
{
    if (text.isEmpty() || senderIp != apvts.state.getProperty (DEVICE_IP).toString())
        return;

    // applyingRemote is atomic on the knob road's branch; restore it on every return.
    struct RemoteScope
    {
        explicit RemoteScope (std::atomic<bool>& flagToSet) : flag (flagToSet), previous (flagToSet.exchange (true)) {}
        ~RemoteScope() { flag = previous; }
        std::atomic<bool>& flag;
        const bool previous;
    } remote (applyingRemote);

    const auto report = UnitReportParser::parse (text);
    auto* members = report.getDynamicObject();

    if (members == nullptr)
        return;

    if (const auto* knobs = members->getProperty ("knobs").getArray())
        if (! applyKnobReport (*knobs))
            return;

    if (members->hasProperty ("comp"))
        applyCompReport (members->getProperty ("comp"));
}

// Applies the entries up to the first one that is not an array; false when there was such an
// entry (the rest of the report is then dropped).
bool PluginProcessor::applyKnobReport (const juce::Array<juce::var>& entries)
{
    if (entries.isEmpty())
        return true;

    const auto firstNonArray = std::find_if (entries.begin(), entries.end(),
                                             [] (const juce::var& entry) { return ! entry.isArray(); });
    const auto usable = static_cast<int> (std::distance (entries.begin(), firstNonArray));
    const auto mouseDrag = static_cast<bool> (apvts.state.getProperty (MOUSE_DRAG));

    // The report's own Dual Mono state says how its Mode value is coded; apply it first so that
    // Mode is converted, and echoed to the unit, with the state of the same report.
    std::optional<bool> reportedDualMono;

    if (usable > dualMonoKnob)
    {
        const auto dualMonoEntry = readKnobEntry (entries.getReference (dualMonoKnob));

        if (dualMonoEntry.hasValue)
            reportedDualMono = dualMonoEntry.value >= 0.5f;

        applyReportedKnob (dualMonoKnob, entries.getReference (dualMonoKnob), reportedDualMono, mouseDrag);
    }

    for (int knob = 0; knob < usable; ++knob)
        if (knob != dualMonoKnob)
            applyReportedKnob (knob, entries.getReference (knob), reportedDualMono, mouseDrag);

    scheduleReportReplay();

    if (usable < entries.size())
        return false;

    pluginInitValue = false;
    return true;
}

void PluginProcessor::applyReportedKnob (int knob, const juce::var& entry, std::optional<bool> reportedDualMono, bool mouseDrag)
{
    const auto reported = readKnobEntry (entry);

    if (! reported.hasValue)
        return;

    const auto follows = followsReportedKnob (knob, reported.value, reported.overridden, mouseDrag);
    const auto dualMonoOfReport = knob == modeKnob && reportedDualMono.has_value() ? *reportedDualMono : dualMono.load();

    // A value the parameter already stands for (the unit rounds) leaves the parameter as it is.
    if (follows && apvts.getParameter (juce::String (knob)) != nullptr && ! parameterHoldsUnitValue (knob, reported.value, dualMonoOfReport))
    {
        if (knob == modeKnob && reportedDualMono.has_value())
            setParameterFromDevice (knob, modeFromUnitValue (reported.value, *reportedDualMono));
        else
            applyDeviceKnobValue (knob, reported.value);
    }

    setOverrideFlag (knob, reported.overridden);
}

// Whether the knob takes the reported value. A hold that passes the value over remembers it, so
// that the last report is applied again once the hold is over.
bool PluginProcessor::followsReportedKnob (int knob, float unitValue, bool overridden, bool mouseDrag)
{
    if (knob < 0 || knob >= numKnobSlots)
        return overridden || ! mouseDrag;

    auto& skipped = replayWhenHoldEnds[(size_t) knob];

    // The blink owns the Bypass key: its toggles never reach the parameter or the host state.
    if (knob == bypassKnobNumber && isIdentifyBlinking())
    {
        skipped = true;
        return false;
    }

    // The unit's own hand wins over anything this instance sent.
    if (overridden)
    {
        sentHolds.end (knob);
        skipped = false;
        return true;
    }

    const auto now = juce::Time::getMillisecondCounter();
    const auto verdict = sentHolds.judge (knob, unitValue, now, datagramsFromUnit());

    if (isKnobHeld (knob) || verdict == SentValueHolds::Verdict::stale)
    {
        skipped = true;
        return false;
    }

    // An equal report that cannot confirm the value yet is looked at again while the hold runs.
    skipped = sentHolds.heldUntil (knob, now, datagramsFromUnit()).has_value();
    return ! mouseDrag;
}

bool PluginProcessor::parameterHoldsUnitValue (int knob, float unitValue, bool dualMonoOn) const
{
    const auto* parameter = apvts.getParameter (juce::String (knob));

    if (parameter == nullptr)
        return false;

    const auto current = toUnitValue (knob, parameter->convertFrom0to1 (parameter->getValue()), dualMonoOn);
    return SentValueHolds::sameUnitValue (knob, current, unitValue);
}

bool PluginProcessor::isKnobHeld (int knob) const
{
    if (! restoreHoldActive || knob < 0 || knob >= numKnobSlots)
        return false;

    const auto pushed = pushTimes[static_cast<size_t> (knob)].load();
    return pushed == 0 || static_cast<juce::int64> (juce::Time::getMillisecondCounter()) < pushed + restoreHoldMs;
}

void PluginProcessor::setOverrideFlag (int knob, bool overridden)
{
    static const juce::Identifier parameterType ("PARAM");
    static const juce::Identifier idProperty ("id");

    const auto id = juce::String (knob);

    for (auto child : apvts.state)
    {
        if (! child.hasType (parameterType) || child.getProperty (idProperty).toString() != id)
            continue;

        auto flag = child.getChildWithName (MANUAL_OVERRIDE);

        if (flag.isValid())
        {
            flag.setProperty (MANUAL_OVERRIDE, overridden, nullptr);
        }
        else
        {
            juce::ValueTree created (MANUAL_OVERRIDE);
            created.setProperty (MANUAL_OVERRIDE, overridden, nullptr);
            child.appendChild (created, nullptr);
        }

        return;
    }
}

void PluginProcessor::applyCompReport (const juce::var& comp)
{
    auto state = apvts.state;

    if (const auto* values = comp.getArray())
    {
        if (values->size() >= 2)
        {
            state.setProperty (COMP, toMeterValue (values->getReference (1)), nullptr);
            state.setProperty (compRight(), toMeterValue (values->getReference (0)), nullptr);
        }
        else if (values->size() == 1)
        {
            state.setProperty (COMP, toMeterValue (values->getReference (0)), nullptr);
        }

        return;
    }

    if (isWholeInt (comp))
        state.setProperty (COMP, static_cast<int> (static_cast<double> (comp)), nullptr);
}
} // namespace KAW
