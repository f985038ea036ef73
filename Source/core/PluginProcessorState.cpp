#include "core/PluginProcessor.h"

#include "core/HostStateBlob.h"
#include "link/StateIdentifiers.h"
#include "platform/Ipv4Address.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <utility>

using namespace StateIdentifiers;

namespace KAW
{
// What a host state gives back: the bound unit's identity, the preset name and every
// parameter's saved value.
struct PluginProcessor::SavedValues
{
    juce::String serial;
    juce::String ip;
    juce::String presetName;
    std::vector<std::pair<juce::RangedAudioParameter*, float>> normalisedValues;
};

namespace
{
constexpr const char* paramTag = "PARAM";
constexpr const char* idAttribute = "id";
constexpr const char* valueAttribute = "value";
constexpr const char* deviceSettingsFileName = "device_settings.xml";
constexpr const char* deviceSettingsType = "KAWState";
constexpr const char* brightnessParameterId = "7";
constexpr const char* meterImageParameterId = "6";
constexpr const char* dualMonoParameterId = "22";
constexpr float switchOnThreshold = 0.5f;
constexpr int unitConfirmed = 1;

// A number as JUCE's own text reading takes it (leading blanks, then the longest number; 0 when
// there is none), without its integer overflow on long exponents: the text comes from outside.
double numberFromText (const juce::String& text)
{
    const auto utf8 = text.trimStart().toStdString();
    const auto* first = utf8.data();
    const auto* last = first + utf8.size();

    if (first != last && *first == '+')
        ++first;

    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value);

    if (error == std::errc::result_out_of_range)
    {
        const std::string_view number (first, (size_t) (end - first));
        const auto exponent = number.find_first_of ("eE");
        const bool tiny = exponent != std::string_view::npos && number.substr (exponent + 1).rfind ("-", 0) == 0;
        return tiny ? 0.0 : (number.rfind ("-", 0) == 0 ? -HUGE_VAL : HUGE_VAL);
    }

    return (error == std::errc() && end != first) ? value : 0.0;
}

double numberFrom (const juce::var& value)
{
    return value.isString() ? numberFromText (value.toString()) : (double) value;
}

// The value snapped to the parameter's steps and range, as 0..1; nothing for a value that is
// not a number.
std::optional<float> normalisedFor (const juce::RangedAudioParameter& parameter, double value)
{
    if (std::isnan (value))
        return {};

    const auto& range = parameter.getNormalisableRange();
    const auto clamped = juce::jlimit ((double) range.start, (double) range.end, value);
    return range.convertTo0to1 (range.snapToLegalValue ((float) clamped));
}

} // namespace

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Off the message thread the live tree is not ours to read: the snapshot stands in for it.
    const auto xml = juce::MessageManager::existsAndIsCurrentThread() ? apvts.copyState().createXml()
                                                                       : hostStateSnapshot->withLiveParameters();

    if (xml == nullptr)
        return;

    copyXmlToBinary (*xml, destData);
    writeDeviceSettings (*xml);
}

// Plain XML, no tree: the host may save on a thread other than the message thread.
void PluginProcessor::writeDeviceSettings (const juce::XmlElement& savedState)
{
    const auto* deviceList = savedState.getChildByName (DEVICE_IP_LIST.toString());

    if (deviceList == nullptr || deviceList->getNumChildElements() == 0)
        return;

    juce::XmlElement settings (deviceSettingsType);
    settings.setAttribute (DEVICE_IP, savedState.getStringAttribute (DEVICE_IP));
    settings.setAttribute (SERIAL, savedState.getStringAttribute (SERIAL));
    settings.addChildElement (new juce::XmlElement (*deviceList));

    const auto folderPath = savedState.getStringAttribute (APPDATA_PATH);

    if (! juce::File::isAbsolutePath (folderPath))
        return;

    const juce::File folder (folderPath);

    if (! folder.exists() && folder.createDirectory().failed())
        return;

    // Replaced as a whole; nobody reads it back, so a failed write is not reported.
    settings.writeTo (folder.getChildFile (deviceSettingsFileName));
}

//==============================================================================
void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = HostStateBlob::decode (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType))
        return;

    auto saved = std::make_shared<SavedValues> (readSavedValues (*xml));
    const bool onMessageThread = juce::MessageManager::existsAndIsCurrentThread();

    // With no unit bound there is nobody to ask, and the check ends at once; otherwise the
    // message thread leaves it to the state-check lane (as it does for every restore after one
    // still waiting there, so that restores complete in order).
    if (onMessageThread && restoresInFlight == 0 && apvts.state.getProperty (DEVICE_IP).toString().isEmpty())
    {
        if (boundUnitAnswersAsExpected())
            pluginInitValue = true;

        completeRestore (*saved);
        return;
    }

    // The host may read the parameters as soon as this returns, so they are set on this thread;
    // the state tree and the members that the message thread owns follow there.
    {
        const NestingFlag::Scope restoring (restoringState);
        const NestingFlag::Scope withholding (restoreWithholdsSends, saved->serial.isNotEmpty());
        setSavedParameters (*saved);
    }

    if (onMessageThread)
    {
        ++restoresInFlight;

        stateChecks->queue ([this, saved]() -> NetworkLane::FollowUp
                            {
                                const bool confirmed = boundUnitAnswersAsExpected();

                                return [weak = selfReference, saved, confirmed]
                                {
                                    auto* processor = weak.get();

                                    if (processor == nullptr)
                                        return;

                                    --processor->restoresInFlight;

                                    if (! processor->shuttingDown)
                                        processor->finishRestore (*saved, confirmed);
                                };
                            });
        return;
    }

    // Blocks the host's thread for the probe and the identity check.
    const bool confirmed = boundUnitAnswersAsExpected();

    juce::MessageManager::callAsync ([weak = selfReference, saved, confirmed]
                                     {
                                         auto* processor = weak.get();

                                         if (processor != nullptr && ! processor->shuttingDown)
                                             processor->finishRestore (*saved, confirmed);
                                     });
}

PluginProcessor::SavedValues PluginProcessor::readSavedValues (const juce::XmlElement& xml) const
{
    SavedValues saved;
    // A serial longer than any unit reports (a damaged or crafted project) names no unit, and
    // would otherwise reach the state, the log and the connection question.
    const auto serial = xml.getStringAttribute (SERIAL.toString());
    saved.serial = serial.length() <= DeviceFinder::maxSerialLength ? serial : juce::String();

    // A project file is outside input: only a plain dotted-quad address is ever connected to.
    const auto ip = xml.getStringAttribute (DEVICE_IP.toString());
    saved.ip = Platform::isCanonicalIpv4 (ip) ? ip : juce::String();
    saved.presetName = xml.getStringAttribute (Service::PresetManager::presetNameProperty.toString());

    for (const auto* child : xml.getChildIterator())
    {
        if (! child->getTagName().equalsIgnoreCase (paramTag))
            continue;

        const auto id = child->getStringAttribute (idAttribute);
        auto* parameter = id.isEmpty() ? nullptr : apvts.getParameter (id);

        if (parameter == nullptr)
            continue;

        if (const auto normalised = normalisedFor (*parameter, numberFromText (child->getStringAttribute (valueAttribute))))
            saved.normalisedValues.emplace_back (parameter, *normalised);
    }

    return saved;
}

// Message thread: the rest of a restore whose parameters were set already, once the bound
// unit was checked off the message thread.
void PluginProcessor::finishRestore (const SavedValues& saved, bool confirmed)
{
    if (confirmed)
    {
        // The unit's last report is applied again while PLUGIN_INIT is set, so none of its values
        // goes back to the unit; the knob road hears of the flag only after this processor's own
        // listener, and the parameters already hold the restored values that the report moves.
        const NestingFlag::Scope withholding (restoreWithholdsSends);
        pluginInitValue = true;
    }

    completeRestore (saved);
}

// Whether the unit at DEVICE_IP still answers and is the one that SERIAL names.
bool PluginProcessor::boundUnitAnswersAsExpected()
{
    if (tcpIp == nullptr || deviceFinder == nullptr)
        return false;

    if (tcpIp->probeConnection ({}) == TcpIp::probeNoSocket)
        return false;

    return deviceFinder->CheckRightDevice() == unitConfirmed;
}

// The caller raises the restore flags.
void PluginProcessor::setSavedParameters (const SavedValues& saved)
{
    for (const auto& [parameter, normalised] : saved.normalisedValues)
        parameter->setValueNotifyingHost (normalised);
}

// Message thread.
void PluginProcessor::completeRestore (const SavedValues& saved)
{
    // The settings a pending question would discard are no longer the ones held.
    withdrawDiscardQuestion();

    const bool forOneUnit = saved.serial.isNotEmpty();
    restoredSerial = saved.serial;
    restoredIp = saved.ip;

    // The hold starts before the values are set, so that no report of the unit that is
    // connected now moves them in between.
    if (forOneUnit)
    {
        for (auto& time : pushTimes)
            time = 0;

        restoreHoldActive = true;
    }

    {
        const NestingFlag::Scope restoring (restoringState);
        const NestingFlag::Scope withholding (restoreWithholdsSends, forOneUnit);
        setSavedParameters (saved);
        migrateStatePropertyToParameter (BRIGHTNESS_SCREEN_LED, brightnessParameterId);
        migrateStatePropertyToParameter (METER_IMAGE_INDEX, meterImageParameterId);
    }

    auto state = apvts.state;

    if (auto* dualMonoParameter = apvts.getParameter (dualMonoParameterId))
        dualMono = dualMonoParameter->getValue() >= switchOnThreshold;

    state.setProperty (DUAL_MONO, dualMono.load(), nullptr);
    presetManager->restoreName (saved.presetName, { saved.ip, saved.serial });

    if (forOneUnit)
    {
        restoredValuesPending = true;

        const bool connectedToThatUnit = (bool) state[CONNECTION] && (int) state[DEVICE_PORT] > 0
                                         && state[SERIAL].toString() == saved.serial;

        if (connectedToThatUnit)
        {
            pushAllParametersToDevice();
            restoredValuesPending = false;
        }
    }

    stateSettled = true;
}

// Message thread. Only a live tree carries the old properties (a state that came in from
// outside the program, such as an old preset); the blob's own attributes are not taken.
void PluginProcessor::migrateStatePropertyToParameter (const juce::Identifier& property, const juce::String& parameterId)
{
    auto state = apvts.state;

    if (! state.hasProperty (property))
        return;

    if (auto* parameter = apvts.getParameter (parameterId))
        if (const auto normalised = normalisedFor (*parameter, numberFrom (state[property])))
            parameter->setValueNotifyingHost (*normalised);

    state.removeProperty (property, nullptr);
}
} // namespace KAW
