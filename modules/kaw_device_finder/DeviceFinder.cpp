/*
 * Finds and checks units over HTTP through the shared client, and chooses among the units a
 * broadcast search turned up. findDevice first tries the stored DEVICE_IP: it checks that the unit
 * is reachable, then that its page shows the right serial and name. Only when that fails does it
 * fall back to searchByBroadcast, and it publishes the outcome flags. State is read through
 * `mirror` and written through `writer`. Binding::withhold suppresses only the binding properties;
 * status flags such as DEVICE_FINDER_RESULT are always written.
 */
#include "DeviceFinder.h"

#include "link/FileLogger.h"
#include "link/StateIdentifiers.h"

#include <cstdlib>

using namespace StateIdentifiers;

namespace KAW
{
namespace
{
// The serial on a unit's page follows this text; serialFromPage reads from here up to the next
// double quote.
constexpr const char* serialMarker = "SNR: \"";

constexpr int logFound = 35;
constexpr int logPageError = 101;
constexpr int logWrongDevice = 121;
} // namespace

DeviceFinder::DeviceFinder (TcpIp* client, Broadcast* broadcaster, juce::ValueTree& stateToUse)
    : tcpIp (client),
      broadcast (broadcaster),
      state (stateToUse),
      dnameArray (DNAME_ARRAY),
      mirror (stateToUse, { DEVICE_IP, SERIAL, DEVICE_NAME, SERVER, PLUGIN_COUNT }),
      writer (stateToUse)
{
    // The child is appended to the tree directly rather than through `writer`, so construction
    // belongs where the tree may be touched, as with `mirror` and `writer`.
    state.addListener (this);
    state.appendChild (dnameArray, nullptr);
}

DeviceFinder::~DeviceFinder()
{
    state.removeListener (this);
}

//==============================================================================
juce::String DeviceFinder::fetch (const juce::String& path, const juce::String& ip, bool& ok)
{
    // httpGetStatus takes the address by non-const reference, so a copy is passed.
    auto address = ip;
    // The lock spans both the request and the lastReply read, so a request from another thread
    // cannot replace the reply in between.
    const juce::ScopedLock sl (lock);
    ok = tcpIp->httpGetStatus (path, address) == TcpIp::resultOk;
    return ok ? tcpIp->lastReply() : juce::String();
}

juce::String DeviceFinder::GetSerialFromDevice (juce::String ip)
{
    juce::String reply;
    {
        const juce::ScopedLock sl (lock);
        reply = tcpIp->httpGet ("/dinfo", ip);
    }

    // httpGet returns errorText for an empty path or address and for a failed exchange.
    if (reply == errorText)
        return errorText;

    const auto p404 = reply.indexOf ("Error 404");
    const auto length = reply.length();

    // A page that names Error 404, or is too short to hold a serial, counts as failure; the probe
    // result only goes into the log.
    if (p404 > 0 || length < shortestGoodPage)
    {
        const auto probe = tcpIp->probeConnection ({});

        if (p404 > 0)
            log (logPageError, "Error in GetSerialFromDevice, find 404 " + juce::String (probe), 80);

        if (length < shortestGoodPage)
            log (logPageError, "Error in GetSerialFromDevice, length is " + juce::String (length) + " returned = " + reply + " " + juce::String (probe), 86);

        return errorText;
    }

    return serialFromPage (reply);
}

int DeviceFinder::readDevicePort (juce::String ip, Binding binding)
{
    const auto reading = queryDevicePort (ip);

    if (reading.portToPublish.has_value())
        publishBinding (binding, DEVICE_PORT, *reading.portToPublish);

    return reading.result;
}

DeviceFinder::PortReading DeviceFinder::queryDevicePort (juce::String ip)
{
    bool ok = false;
    const auto reply = fetch ("/info", ip, ok);
    // Both failure forms give -1. `failed` also writes -1 to DEVICE_PORT, while the default
    // reading writes nothing.
    const PortReading failed { -1, -1 };

    if (! ok)
        return failed;

    if (reply.contains ("HTTP/1.1 500"))
        return {};

    const auto p = reply.indexOf ("port");
    if (p <= 0)
        return {};

    // For a page holding `port": 5004,` the window starts three characters past the end of the
    // word and reads "5004,".
    const auto window = reply.substring (p + portOffsetFromWord, p + portOffsetFromWord + portWindowLength);

    // No port text says nothing about the stream: the port in use stays.
    if (window.isEmpty())
        return { 0, {} };

    // atol stops at the first non-digit, so "5004," gives 5004 and a window of letters gives 0,
    // which the range check rejects.
    const auto port = (int) std::atol (window.toRawUTF8());

    // Only a real port number may reach the stream receiver.
    if (port < lowestPort || port > highestPort)
        return failed;

    return { port, port };
}

int DeviceFinder::CheckRightDevice()
{
    const auto ip = mirror.getString (DEVICE_IP);
    bool ok = false;
    const auto page = fetch ("/dinfo", ip, ok);

    // -2 means not fetched; -1 means a bad page or a missing name; 2 means a different serial; 1
    // means the stored unit.
    if (! ok)
        return -2;

    // The reply's own status decides: "404" elsewhere (a length of 1404) says nothing.
    const bool notFound = statusCodeOf (page) == 404;
    const auto length = page.length();

    if (notFound || length < shortestGoodPage)
    {
        const auto probe = tcpIp->probeConnection ({});

        if (notFound)
            log (logPageError, "Error in CheckRightDevice, find 404", 444);

        if (length < shortestGoodPage)
            log (logPageError, "Error in CheckRightDevice, length is " + juce::String (length) + " returned = " + page + " " + juce::String (probe), 452);

        return -1;
    }

    const auto serial = mirror.getString (SERIAL);
    auto result = 1;

    // The page's own serial must be the stored one, not merely contain it.
    if (serial.isNotEmpty() && serialFromPage (page) != serial)
        result = 2;

    const auto name = mirror.getString (DEVICE_NAME);
    // The name check runs after the serial check, so a missing name turns a 2 into -1. An empty
    // stored serial or name skips its check.
    if (name.isNotEmpty() && ! page.contains (name))
        result = -1;

    return result;
}

int DeviceFinder::isDeviceReachable()
{
    // An empty address makes probeConnection use the client's snapshot of DEVICE_IP.
    return probeUpTo3Times ({}) ? 1 : -1;
}

int DeviceFinder::isDeviceReachable (const juce::String& ip, const std::atomic<bool>* giveUp)
{
    // The short-circuit keeps an empty address from reaching probeConnection, which would probe
    // the stored unit instead.
    return ip.isNotEmpty() && probeUpTo3Times (ip, giveUp) ? 1 : -1;
}

bool DeviceFinder::probeUpTo3Times (const juce::String& ip, const std::atomic<bool>* giveUp)
{
    const auto givenUp = [giveUp]
    { return giveUp != nullptr && giveUp->load(); };

    // The stop and giveUp flags are checked before each attempt, so a raised flag prevents the
    // next probe.
    for (int attempt = 0; attempt < reachabilityAttempts && ! tcpIp->isStopRequested() && ! givenUp(); ++attempt)
        if (tcpIp->probeConnection (ip, giveUp) > 0)
            return true;

    return false;
}

int DeviceFinder::checkStoredIp()
{
    juce::String ip;
    return checkStoredIp (ip, Binding::publish);
}

int DeviceFinder::checkStoredIp (juce::String& ip, Binding binding)
{
    ip = mirror.getString (DEVICE_IP);

    if (ip.isEmpty())
        return -1;

    tcpIp->setIp (ip);

    if (isDeviceReachable() < 1)
        return -1;

    const auto check = CheckRightDevice();

    if (check == 1)
        return 1;

    // A unit with a different serial is rejected but DEVICE_IP is kept.
    if (check == 2)
        return -1;

    log (logWrongDevice, "Could load a ip and a device is answering but has not the right device name or serial number", 399);

    // DEVICE_IP is cleared only when the unit answering there cannot even give a serial.
    if (GetSerialFromDevice (ip) == errorText)
        publishBinding (binding, DEVICE_IP, juce::String());

    return -1;
}

//==============================================================================
int DeviceFinder::searchByBroadcast()
{
    juce::String takenIp;
    return searchByBroadcast (takenIp, Binding::publish);
}

int DeviceFinder::searchByBroadcast (juce::String& takenIp, Binding binding)
{
    if (broadcast->broadcastToAllInterfaces() < 1)
        return searchNoInterface;

    juce::StringArray ips;
    {
        // Only the first deviceCount entries are copied, under Broadcast's own lock, because its
        // search threads write them.
        const juce::ScopedLock sl (broadcast->lock);
        for (int i = 0; i < broadcast->deviceCount; ++i)
            ips.add (broadcast->foundIps[i]);
    }

    if (ips.isEmpty())
        return searchNoUnit;

    if (ips.size() == 1)
    {
        const auto result = takeSingleUnit (ips[0], binding);
        if (result == searchTookUnit)
            takenIp = ips[0];
        return result;
    }

    // With several units, the first whose serial equals the stored one is taken, or the first
    // readable one when no serial is stored. Every other readable serial is recorded.
    const auto held = mirror.getString (SERIAL);

    for (const auto& ip : ips)
    {
        if (ip.isEmpty())
            continue;

        const auto serial = GetSerialFromDevice (ip);
        if (serial == errorText)
            continue;

        if (held.isEmpty() || serial == held)
        {
            tcpIp->setIp (ip);
            publishBinding (binding, DEVICE_IP, ip);
            publishBinding (binding, SERIAL, serial);
            takenIp = ip;
            return searchTookUnit;
        }

        recordOtherSerial (serial);
    }

    return mirror.getString (SERIAL).isNotEmpty() ? searchNoneTakenSerialHeld : searchNoneTakenNoSerial;
}

int DeviceFinder::takeSingleUnit (const juce::String& ip, Binding binding)
{
    // The only unit is taken whatever its serial.
    tcpIp->setIp (ip);
    // DEVICE_IP is published before the probe, so a silent unit still ends up as DEVICE_IP when
    // binding.
    publishBinding (binding, DEVICE_IP, ip);

    if (! probeUpTo3Times (ip))
        return searchUnitSilent;

    const auto serial = GetSerialFromDevice (ip);
    // An unreadable serial reports searchNoInterface, the same code as a search without adapters.
    if (serial == errorText)
        return searchNoInterface;

    publishBinding (binding, SERIAL, serial);
    return searchTookUnit;
}

int DeviceFinder::findDevice (Binding binding)
{
    // SEARCHING_DEVICE_NUMBER is written first, before either way of finding a unit has run.
    publishProperty (SEARCHING_DEVICE_NUMBER, 1);

    juce::String storedIp;
    if (checkStoredIp (storedIp, binding) == 1)
    {
        log (logFound, "Device gefunden ", 160);
        publishFound (storedIp, binding);
        publishProperty (DEVICE_CHECKER, false);
        publishProperty (DEVICE_FINDER_RESULT, 1);
        publishProperty (DEVICE_FINDER_SEARCHING, false);
        return 1;
    }

    juce::String takenIp;
    const auto result = searchByBroadcast (takenIp, binding);

    if (result == searchTookUnit)
    {
        log (logFound, " Mit Broadcast Device gefunden ", 183);
        publishFound (takenIp, binding);
        publishProperty (DEVICE_FINDER_RESULT, 1);
        publishProperty (DEVICE_FINDER_SEARCHING, false);
        return 1;
    }

    // Units answered but none matched: the wrong-serial alert is raised and the result is still 1,
    // though nothing was bound.
    if (result == searchNoneTakenNoSerial || result == searchNoneTakenSerialHeld)
    {
        publishProperty (SERIAL_ALERT_WRONG_SERIAL, true);
        publishProperty (DEVICE_FINDER_RESULT, 1);
        publishProperty (DEVICE_FINDER_SEARCHING, false);
        return 1;
    }

    if (result == searchNoUnit)
    {
        publishProperty (DEVICE_FINDER, false);
        publishProperty (DEVICE_FINDER_RESULT, -1);
        publishProperty (DEVICE_FINDER_SEARCHING, false);
        return -1;
    }

    // Only after searchNoInterface or searchUnitSilent: a server with more than one plug-in
    // searches once more. Only what that search publishes counts, and the return stays -1.
    if ((bool) mirror.get (SERVER) && (int) mirror.get (PLUGIN_COUNT) > 1)
    {
        juce::String ignored;
        searchByBroadcast (ignored, binding);
    }

    publishProperty (DEVICE_FINDER_SEARCHING, false);
    return -1;
}

// Serial, stream port and the connection flags of a unit just found.
void DeviceFinder::publishFound (const juce::String& ip, Binding binding)
{
    // A failed read must not become the serial "Error".
    const auto serial = GetSerialFromDevice (ip);
    if (serial != errorText)
        publishBinding (binding, SERIAL, serial);

    publishBinding (binding, DEVICE_PORT, readDevicePort (ip, binding));
    publishProperty (DEVICE_FINDER, false);
    publishBinding (binding, CONNECTION, true);
}

//==============================================================================
juce::String DeviceFinder::serialFromPage (const juce::String& page)
{
    const auto marker = page.indexOf (serialMarker);
    if (marker < 0)
        return errorText;

    // Example: `SNR: "AB12"` starts 6 characters after the marker and ends at the closing quote,
    // giving "AB12". An empty pair of quotes gives an empty serial, not "Error".
    const auto start = marker + (int) juce::String (serialMarker).length();
    const auto end = page.indexOfChar (start, '"');
    if (end < 0 || end - start > maxSerialLength)
        return errorText;

    return page.substring (start, end);
}

void DeviceFinder::noteOtherSerial (juce::ValueTree& root, const juce::String& serial)
{
    int recorded = 0;

    // Each SERIAL_ARRAY child holds one item, so counting children counts serials. A serial
    // already present ends the call with nothing added.
    for (const auto& child : root)
    {
        if (! child.hasType (SERIAL_ARRAY))
            continue;

        if (child.getChildWithName (SERIAL_ARRAY_ITEM)[SERIAL].toString() == serial)
            return;

        ++recorded;
    }

    // New lists are appended at the end, so the first SERIAL_ARRAY child is the oldest. Exactly
    // one is removed.
    if (recorded >= maxOtherSerials)
        root.removeChild (root.getChildWithName (SERIAL_ARRAY), nullptr);

    juce::ValueTree item (SERIAL_ARRAY_ITEM);
    item.setProperty (SERIAL, serial, nullptr);
    juce::ValueTree list (SERIAL_ARRAY);
    list.appendChild (item, nullptr);
    root.appendChild (list, nullptr);
}

int DeviceFinder::statusCodeOf (const juce::String& reply)
{
    // Example: "HTTP/1.1 404 Not Found\r\n" gives "404". "HTTP/1.0 200" without a reason phrase
    // also gives "200", because the second upTo returns the whole rest of the line.
    const auto statusLine = reply.upToFirstOccurrenceOf ("\n", false, false).trimEnd();
    if (! statusLine.startsWith ("HTTP/"))
        return 0;

    const auto code = statusLine.fromFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf (" ", false, false);
    return code.length() == 3 && code.containsOnly ("0123456789") ? code.getIntValue() : 0;
}

void DeviceFinder::log (int code, const juce::String& message, int line) const
{
    logToFile (code, message, __FILE__, line, mirror.getString (DEVICE_NAME).toStdString());
}

void DeviceFinder::publishBinding (Binding binding, const juce::Identifier& property, const juce::var& value) const
{
    // withhold drops only the write; the caller's return value still reports what was found.
    if (binding == Binding::publish)
        publishProperty (property, value);
}

void DeviceFinder::publishProperty (const juce::Identifier& property, const juce::var& value) const
{
    writer.setProperty (property, value);
}

// Whether the serial is already recorded can only be told where the tree is: a pool thread hands
// over only the serial.
void DeviceFinder::recordOtherSerial (const juce::String& serial) const
{
    // writer runs this at once on the message thread, and otherwise posts it there in posting
    // order.
    writer.write ([serial] (juce::ValueTree& root) { noteOtherSerial (root, serial); });
}
} // namespace KAW
