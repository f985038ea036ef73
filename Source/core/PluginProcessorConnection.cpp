#include "core/PluginProcessor.h"

#include "link/DatagramSenderCollector.h"
#include "link/StateIdentifiers.h"

using namespace StateIdentifiers;

namespace KAW
{
namespace
{
constexpr juce::int64 reconnectIntervalMs = 5000;
constexpr juce::int64 sweepIntervalMs = 15000;
constexpr int sweepJitterRangeMs = 5000;

constexpr int announcementPort = 50001;
constexpr juce::uint32 listenWindowMs = 1500;
constexpr int listenWaitMs = 200; // how soon a shutdown ends the window

constexpr const char* serialReadFailed = "Error";

// The first entry with the held serial when there is one, else the first entry.
std::optional<DeviceListEntry> chooseEntry (const std::vector<DeviceListEntry>& entries, const juce::String& heldSerial)
{
    if (entries.empty())
        return {};

    if (heldSerial.isNotEmpty())
        for (const auto& entry : entries)
            if (entry.second == heldSerial)
                return entry;

    return entries.front();
}
} // namespace

//==============================================================================
void PluginProcessor::timerCallback()
{
    if (shuttingDown)
        return;

    noteMessageThread();
    stateSettled = true;
    takeBypassFromAudioThread();
    knobSender.lookForAudio();

    // Nothing connects before an editor has opened: until then the timer has nothing to decide,
    // and createEditor starts it again.
    if (! editorOpened)
    {
        stopTimer();
        return;
    }

    const auto now = wallClock();

    if (unitBound)
    {
        if (! reconnectPending && ! sweepRunning && now - lastSweepTime >= sweepJitter + sweepIntervalMs)
        {
            lastSweepTime = now;
            sweepJitter = juce::Random::getSystemRandom().nextInt (sweepJitterRangeMs);
            runDiscoverySweep();
        }

        return;
    }

    if (! hostBypassed && ! reconnectPending && ! sweepRunning && now - lastReconnectTime >= reconnectIntervalMs)
    {
        lastReconnectTime = now;
        kickReconnect();
    }
}

void PluginProcessor::runDiscoverySweep()
{
    if (shuttingDown || sweepRunning.exchange (true))
        return;

    threadPool.add ([this]
                    {
                        broadcast->broadcastToAllInterfaces();
                        sweepRunning = false;
                    });
}

void PluginProcessor::kickReconnect()
{
    if (shuttingDown || ! editorOpened || hostBypassed || ! stateSettled)
        return;

    if (reconnectPending.exchange (true))
        return;

    ++reconnectKicks;

    // The job gets the message thread's members as they are now; it must not read them later.
    threadPool.add ([this, heldSerial = restoredSerial, heldIp = restoredIp]
                    { attemptReconnect (heldSerial, heldIp); });
}

//==============================================================================
void PluginProcessor::attemptReconnect (const juce::String& heldSerial, const juce::String& heldIp)
{
    const auto giveUp = [this] { reconnectPending = false; };

    if (shuttingDown || hostBypassed)
        return giveUp();

    std::optional<DeviceListEntry> target;

    // The remembered unit, when it still answers with the expected serial.
    const auto rememberedIp = heldIp.isNotEmpty() ? heldIp : connectionState->getString (DEVICE_IP);
    const auto expectedSerial = heldSerial.isNotEmpty() ? heldSerial : connectionState->getString (SERIAL);

    if (rememberedIp.isNotEmpty() && expectedSerial.isNotEmpty())
    {
        const auto serial = deviceFinder->GetSerialFromDevice (rememberedIp);
        if (serial != serialReadFailed && serial == expectedSerial)
            target = DeviceListEntry { rememberedIp, serial };
    }

    const auto instances = registry->entryCount();

    // Several instances in this process: never broadcast, take the announcing units.
    if (! target && instances > 1 && ! shuttingDown)
    {
        const auto senders = collectDatagramSenders();
        target = chooseEntry (senders, heldSerial);
        if (target)
            publishDeviceList (senders);
    }

    // The broadcast keeps the held unit however many others answer.
    broadcast->setSoughtSerial (heldSerial);

    // The finder only proposes here: the unit is bound when the choice is adopted (and, for
    // another unit than the held one, only once the user agrees).
    if (! target && instances <= 1 && ! shuttingDown && deviceFinder->findDevice (DeviceFinder::Binding::withhold) != -1)
    {
        if (auto chosen = chooseEntry (broadcastCandidates(), heldSerial))
        {
            const auto serial = deviceFinder->GetSerialFromDevice (chosen->first);

            // A failed read is no serial: such a unit is not offered.
            if (serial != serialReadFailed)
                target = DeviceListEntry { chosen->first, serial };
        }
    }

    if (! target && instances <= 1 && ! shuttingDown)
        target = chooseEntry (collectDatagramSenders(), heldSerial);

    if (! target || shuttingDown)
        return giveUp();

    const auto port = deviceFinder->readDevicePort (target->first, DeviceFinder::Binding::withhold);

    juce::MessageManager::callAsync ([weak = juce::WeakReference<PluginProcessor> (this), ip = target->first, serial = target->second, port, heldSerial]
                                     {
                                         if (auto* self = weak.get())
                                             self->carryOutReconnectChoice (ip, serial, port, heldSerial);
                                     });
}

std::vector<DeviceListEntry> PluginProcessor::broadcastCandidates()
{
    std::vector<DeviceListEntry> pairs;
    juce::String adopted;

    {
        const juce::ScopedLock sl (broadcast->lock);

        for (int i = 0; i < broadcast->deviceCount; ++i)
            if (broadcast->foundIps[i].isNotEmpty() && broadcast->foundSerials[i].isNotEmpty())
                pairs.emplace_back (broadcast->foundIps[i], broadcast->foundSerials[i]);

        adopted = broadcast->adoptedIp;
    }

    if (! pairs.empty())
        return pairs;

    const auto address = adopted.isNotEmpty() ? adopted : connectionState->getString (SLAVE_CONNECTED_IP);

    if (address.isNotEmpty())
    {
        const auto serial = deviceFinder->GetSerialFromDevice (address);
        if (serial != serialReadFailed)
            pairs.emplace_back (address, serial);
    }

    return pairs;
}

void PluginProcessor::carryOutReconnectChoice (const juce::String& ip, const juce::String& serial, int port, const juce::String& heldSerial)
{
    // A choice that arrives after the host began bypassing, or while shutting down, is stale.
    if (shuttingDown || hostBypassed)
    {
        reconnectPending = false;
        return;
    }

    if (heldSerial.isEmpty() || serial == heldSerial)
    {
        if (heldSerial.isNotEmpty() && restoredSerial.isNotEmpty() && restoredSerial != heldSerial)
        {
            reconnectPending = false;
            return;
        }

        switchToDevice (ip, serial, port);
        return;
    }

    if (restoredSerial.isNotEmpty() && restoredSerial != heldSerial)
    {
        reconnectPending = false;
        return;
    }

    askToDiscardSettings (ip, serial, port);
}

//==============================================================================
std::vector<DeviceListEntry> PluginProcessor::collectDatagramSenders()
{
    juce::StringArray senders;

    {
        // Through the hub's socket for the port, which instances bound to a unit streaming there
        // already use: it hands every datagram to every listener, where a second socket would
        // take them away.
        const DatagramSenderCollector collector (UdpStreamHub::getShared(), announcementPort);
        const auto start = juce::Time::getMillisecondCounter();

        for (;;)
        {
            const auto elapsed = juce::Time::getMillisecondCounter() - start;

            if (shuttingDown || elapsed >= listenWindowMs)
                break;

            juce::Thread::sleep ((int) juce::jmin ((juce::uint32) listenWaitMs, listenWindowMs - elapsed));
        }

        senders = collector.getSenders();
    }

    std::vector<DeviceListEntry> entries;

    for (const auto& sender : senders)
    {
        if (shuttingDown)
            break;

        const auto serial = deviceFinder->GetSerialFromDevice (sender);
        if (serial.isNotEmpty() && serial != serialReadFailed)
            entries.emplace_back (sender, serial);
    }

    return entries;
}

void PluginProcessor::publishDeviceList (const std::vector<DeviceListEntry>& entries)
{
    juce::MessageManager::callAsync ([weak = juce::WeakReference<PluginProcessor> (this), entries]
                                     {
                                         auto* self = weak.get();
                                         if (self == nullptr || self->shuttingDown)
                                             return;

                                         auto state = self->apvts.state;
                                         auto list = state.getChildWithName (DEVICE_IP_LIST);

                                         if (! list.isValid())
                                         {
                                             list = juce::ValueTree (DEVICE_IP_LIST);
                                             state.appendChild (list, nullptr);
                                         }

                                         list.removeAllChildren (nullptr);

                                         for (const auto& [ip, serial] : entries)
                                         {
                                             juce::ValueTree child (DEVICE_IP);
                                             child.setProperty (DEVICE_IP, ip, nullptr);
                                             child.setProperty (SERIAL, serial, nullptr);
                                             list.appendChild (child, nullptr);
                                         }
                                     });
}

//==============================================================================
void PluginProcessor::handleConnectionProperty (juce::ValueTree& tree, const juce::Identifier& property)
{
    auto state = apvts.state;

    if (property == BROADCAST)
    {
        const auto ip = state.getProperty (DEVICE_IP).toString();

        if (! (bool) tree.getProperty (property) && ip.isNotEmpty())
            queuePortQuery (ip);
    }
    else if (property == CONNECTION)
    {
        if (tree == state && ! (bool) tree.getProperty (property))
            unitBound = false;
    }
    else if (property == DEVICE_IP)
    {
        const auto ip = tree.getProperty (property).toString();

        if (tree == state && ip.isEmpty())
            unitBound = false;

        if (suppressDeviceIpHandling || tree.getParent().hasType (DEVICE_IP_LIST) || ip.trim().isEmpty())
            return;

        restoreHoldActive = false;
        giveUpReachabilityCheck();
        tcpIp->setIp (ip);
        kickReconnect();
    }
    else if (property == UDP_CONNECTED)
    {
        checkReachabilityAfterStreamChange();
    }
}

// The unit's probes run on the reachability lane; only the newest check probes, and its verdict
// is applied here.
void PluginProcessor::checkReachabilityAfterStreamChange()
{
    giveUpReachabilityCheck();

    const auto ip = apvts.state.getProperty (DEVICE_IP).toString();
    const auto epoch = bindingEpoch;
    const auto giveUp = std::make_shared<std::atomic<bool>> (false);
    reachabilityGiveUp = giveUp;

    reachabilityChecks->queue ([this, ip, epoch, giveUp]() -> NetworkLane::FollowUp
                               {
                                   if (giveUp->load())
                                       return {};

                                   const bool reachable = deviceFinder->isDeviceReachable (ip, giveUp.get()) > 0;

                                   return [weak = selfReference, ip, epoch, reachable, giveUp]
                                   {
                                       auto* processor = weak.get();

                                       if (processor != nullptr && ! giveUp->load())
                                           processor->applyReachability (ip, epoch, reachable);
                                   };
                               });
}

// Message thread: the check in progress or queued is stale.
void PluginProcessor::giveUpReachabilityCheck()
{
    if (reachabilityGiveUp != nullptr)
        reachabilityGiveUp->store (true);

    reachabilityGiveUp.reset();
}

// Message thread: the bound unit may change, so a reachability check begun before is stale.
void PluginProcessor::advanceBindingEpoch()
{
    ++bindingEpoch;
    giveUpReachabilityCheck();
}

void PluginProcessor::applyReachability (const juce::String& ip, juce::uint32 epoch, bool reachable)
{
    if (reachable || shuttingDown)
        return;

    // A selection, switch or rescan since the check began decides about the unit instead.
    auto state = apvts.state;

    if (epoch != bindingEpoch || selectionsInFlight > 0 || state.getProperty (DEVICE_IP).toString() != ip)
        return;

    selectDevice ({});
    state.setProperty (CONNECTION, false, nullptr);
    state.setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
    lastReconnectTime = 0;
    kickReconnect();
}

// After a search, the stream port of the unit at that address, read on the state-check lane.
void PluginProcessor::queuePortQuery (const juce::String& ip)
{
    stateChecks->queue ([this, ip]() -> NetworkLane::FollowUp
                        {
                            const auto reading = deviceFinder->queryDevicePort (ip);

                            return [weak = selfReference, ip, reading]
                            {
                                if (auto* processor = weak.get())
                                    processor->applyPortReading (ip, reading);
                            };
                        });
}

void PluginProcessor::applyPortReading (const juce::String& ip, const DeviceFinder::PortReading& reading)
{
    auto state = apvts.state;

    // Another unit's address by now: this one's port is not its.
    if (shuttingDown || state.getProperty (DEVICE_IP).toString() != ip || ! reading.portToPublish.has_value())
        return;

    state.setProperty (DEVICE_PORT, *reading.portToPublish, nullptr);
}
} // namespace KAW
