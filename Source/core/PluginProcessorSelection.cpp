#include "core/PluginProcessor.h"

#include "link/StateIdentifiers.h"

using namespace StateIdentifiers;

namespace KAW
{
void PluginProcessor::selectDevice (const juce::String& ip)
{
    if (ip.isNotEmpty())
        tcpIp->setIp (ip);

    currentDeviceIp = ip;

    if (ip.isEmpty())
        return;

    auto state = apvts.state;

    if (tcpIp->probeConnection (ip) < 1)
    {
        state.setProperty (DEVICE_IP, juce::String(), nullptr);
        currentDeviceIp = {};
        pluginInitValue = true;
        return;
    }

    // A selection made by the user takes the unit's own settings.
    if (! suppressDeviceIpHandling)
        restoredValuesPending = false;

    const auto listed = state.getChildWithName (DEVICE_IP_LIST).getChildWithProperty (DEVICE_IP, ip);
    const auto listedSerial = listed[SERIAL].toString();

    if (listedSerial.isNotEmpty())
    {
        state.setProperty (SERIAL, listedSerial, nullptr);
        restoredSerial = listedSerial;

        if (offeredSerial == listedSerial)
        {
            discardDeclined = false;
            offeredSerial = {};
        }
    }

    currentDeviceIp = ip;
    restoredIp = ip;
    state.setProperty (UDP_JSON_DATA_KNOBS, juce::String(), nullptr);
    state.setProperty (UDP_JSON_DATA_COMP, juce::String(), nullptr);
    pluginInitValue = true;

    if (! suppressDeviceIpHandling)
        reconnectPending = false;

    state.setProperty (DEVICE_IP, ip, nullptr);
}

void PluginProcessor::switchToDevice (const juce::String& ip, const juce::String& serial, int port)
{
    suppressDeviceIpHandling.exchange (true);
    auto state = apvts.state;

    state.setProperty (DEVICE_IP, ip, nullptr);

    if (port > 0)
        state.setProperty (DEVICE_PORT, port, nullptr);

    state.setProperty (SERIAL, serial, nullptr);
    state.setProperty (CONNECTION, port > 0, nullptr);
    state.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);

    const auto held = restoredSerial;
    selectDevice (ip);

    if (held.isNotEmpty() && held != serial)
        restoredSerial = held;

    if (port > 0 && restoredValuesPending && serial == restoredSerial)
    {
        pushAllParametersToDevice();
        restoredValuesPending = false;
    }

    // Bound only when the unit answered and its stream port is known.
    unitBound = port > 0 && currentDeviceIp == ip;

    suppressDeviceIpHandling.exchange (false);
    reconnectPending.exchange (false);
}

void PluginProcessor::rescanDevices()
{
    auto state = apvts.state;
    const auto serial = state.getProperty (SERIAL).toString();

    if (serial.isNotEmpty())
        restoredSerial = serial;

    restoreHoldActive = false;
    lastReconnectTime = 0;

    state.setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
    state.setProperty (DEVICE_IP, juce::String(), nullptr);
    state.setProperty (DEVICE_PORT, 0, nullptr);
    state.setProperty (CONNECTION, false, nullptr);

    reconnectPending.exchange (false);
    kickReconnect();
}

// The "Discard current settings?" question. Its window comes with unit selection; until then
// nothing is asked and the reconnection ends, to be retried by the timer.
void PluginProcessor::askToDiscardSettings (const juce::String&, const juce::String&, int)
{
    apvts.state.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
    reconnectPending = false;
}
} // namespace KAW
