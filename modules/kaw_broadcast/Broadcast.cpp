/*
 * Discovers units on the local networks over UDP: each search sends the discovery message to the
 * directed broadcast address of every adapter, one pool job per address, and tries a configured
 * fallback address only when no target answered. Replies that name deviceName are recorded under
 * lock as address and serial pairs, and the count, the first serial and finally a snapshot of the
 * list are written into the shared ValueTree. Instances on the same local port take turns through
 * the hub's queue, and a waiting instance whose search matches a just-finished one replays that
 * record instead of probing again. shutdown and the destructor raise flags that the waits and jobs
 * check.
 */
#include "Broadcast.h"

#include "link/FileLogger.h"
#include "link/StateIdentifiers.h"
#include "platform/SystemAdapterSource.h"

#include <algorithm>
#include <cstring>

namespace KAW
{
namespace
{
constexpr int initialSerialSlots = 5;
constexpr int startLogLine = 64;
constexpr int endLogLine = 339;
constexpr int logCode = 1;
constexpr const char* endLogFolder = "Drovamat";
constexpr int serialOffsetFromColon = 3;
constexpr int serialLength = 10;

// Reads a decimal number as atol does and keeps its low 8 bits, without atol's overflow on long
// digit runs.
uint32_t readOctet (juce::String::CharPointerType& p)
{
    // Same rules as atol: skip leading whitespace, then take one optional sign.
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    uint32_t value = 0;
    // Masking after each digit keeps the value within 8 bits, so "300" gives 44, and "-1" gives
    // 255 through the unsigned negation below.
    while (p.isDigit())
        value = (value * 10u + (uint32_t) (p.getAndAdvance() - '0')) & 0xffu;

    return (negative ? (0u - value) : value) & 0xffu;
}
} // namespace

//==============================================================================
struct Broadcast::Search
{
    // Number of probes that have not reported yet; the last report finishes the search.
    std::atomic<int> pending { 0 };
    // Probes that heard at least one matching reply; zero triggers the fallback probe.
    std::atomic<int> replies { 0 };
    // Set when a search stops early, so queued jobs end without opening a socket.
    std::atomic<bool> cancelled { false };
    PortTurnQueue::Turn turn; // released with the search's last reference, after its probes

    // What the probes heard, for searches of other instances; each job adds its probe before it
    // reports its result.
    void addProbe (SearchRecord::Probe probe)
    {
        const juce::ScopedLock sl (recordLock);
        record->probes.push_back (std::move (probe));
    }

    juce::CriticalSection recordLock;
    const std::shared_ptr<SearchRecord> record = std::make_shared<SearchRecord>();
};

// One probe of one address, run on the pool; its shared pointer keeps the Search and its turn
// alive until the job is gone.
class Broadcast::BroadcastJob
{
public:
    using ResultCallback = std::function<void (bool, const juce::String&, const juce::String&)>;

    BroadcastJob (Broadcast* ownerToUse, uint32_t target, ResultCallback callback, std::shared_ptr<Search> searchToUse)
        : owner (ownerToUse),
          address (target),
          onResult (std::move (callback)),
          search (std::move (searchToUse))
    {
    }

    void run()
    {
        const auto shouldStop = [this] { return owner->pool.isStopping() || search->cancelled || owner->closing; };
        SearchRecord::Probe heard;
        heard.target = address;
        // A job that starts after a stop or cancel reports no reply without probing, so the
        // search's pending count still reaches zero.
        const auto result = shouldStop() ? probeNoReply : owner->probeAddress (address, shouldStop, lastSerial, &heard);
        heard.heard = result == probeHeardReplies;
        // The probe is added to the record before its result is reported, so a record whose search
        // has finished holds every probe.
        search->addProbe (std::move (heard));

        if (result == probeHeardReplies)
        {
            juce::String ip;
            {
                const juce::ScopedLock sl (owner->lock);
                ip = owner->adoptedIp;
            }
            onResult (true, ip, lastSerial);
        }
        else
        {
            onResult (false, {}, {});
        }
    }

private:
    juce::String lastSerial;
    Broadcast* owner;
    uint32_t address;
    ResultCallback onResult;
    std::shared_ptr<Search> search;
};

//==============================================================================
Broadcast::Broadcast (const juce::String& name, juce::ValueTree& stateToUse, std::unique_ptr<Platform::AdapterSource> adapters)
    : deviceName (name),
      state (stateToUse),
      mirror (stateToUse, { StateIdentifiers::SERIAL }),
      writer (stateToUse),
      adapterSource (adapters != nullptr ? std::move (adapters) : std::make_unique<Platform::SystemAdapterSource>()),
      hub (UdpStreamHub::getShared()),
      deviceList (StateIdentifiers::DEVICE_IP_LIST)
{
    // Listens for TCP_QUIT so a quit request can be echoed as BROADCAST_DOWN.
    state.addListener (this);

    // Five empty serial slots exist from the start.
    for (int i = 0; i < initialSerialSlots; ++i)
        foundSerials.add ({});

    state.appendChild (deviceList, nullptr);

    // Make the weak-reference master now, on this thread: the pool thread hands out references
    // later, and creating the master is not thread-safe.
    const juce::WeakReference<Broadcast> warmUp (this);
}

Broadcast::~Broadcast()
{
    state.removeListener (this);
    // Waking the port's waiters lets a search blocked waiting for its turn return before the pool
    // is stopped.
    shutdown();
    pool.stop();
    // Clearing the master makes pending list snapshots find a null reference and do nothing.
    masterReference.clear();
}

void Broadcast::shutdown()
{
    closing = true;
    stopRequested = true;
    // Threads waiting for this port's turn wake and see the flags.
    hub->turnsAtPort (localPort).wakeWaiters();
}

//==============================================================================
int Broadcast::broadcastToAllInterfaces()
{
    if (closing)
        return -1;

    // A previous stop does not carry over into this search.
    stopRequested = false;

    const auto targets = probeTargets();
    const auto fallback = fallbackTarget();
    std::shared_ptr<const SearchRecord> taken;
    // Waits up to maxTurnWaitMs for this port's turn, ends early on a stop, or accepts a finished
    // search of another instance that canTakeOver approves, returned in taken.
    auto turn = hub->turnsAtPort (localPort).waitForTurnOrRecord (
        maxTurnWaitMs, [this] { return stopRequested || closing; },
        [&] (const SearchRecord& record) { return canTakeOver (record, targets, fallback); }, taken);

    if (! turn && taken == nullptr)
    {
        // Only a wait that timed out counts as given up; a stop does not.
        if (! stopRequested && ! closing)
            ++searchesGivenUp;

        return -1;
    }

    logToFile (logCode, "Start Broadcast To All Interfaces", __FILE__, startLogLine, deviceName.toStdString());

    using namespace StateIdentifiers;
    publishPropertyAsync (BROADCAST, true);

    {
        const juce::ScopedLock sl (lock);
        // The count restarts, but earlier entries stay in the arrays and are overwritten slot by
        // slot.
        deviceCount = 0;
    }

    publishPropertyAsync (DEVICE_COUNT, 0);

    // No adapters means no probes: the empty list is published and the broadcast flag cleared at
    // once.
    if (targets.empty())
    {
        publishListSnapshotAsync();
        publishPropertyAsync (BROADCAST, false);
        return -1;
    }

    if (taken != nullptr)
        takeOver (*taken, targets.size(), fallback);
    else
        probeAll (std::move (turn), targets, fallback);

    logToFile (logCode, "Ended Broadcast To All Interfaces", __FILE__, endLogLine, endLogFolder);
    return 1;
}

void Broadcast::probeAll (PortTurnQueue::Turn turn, const std::vector<uint32_t>& targets, uint32_t fallback)
{
    auto search = std::make_shared<Search>();
    // Set before any job is queued, so an early finishing job cannot bring the count to zero while
    // others are still being added.
    search->pending = (int) targets.size();
    search->turn = std::move (turn);
    search->record->deviceName = deviceName;
    search->record->targets = targets;

    for (auto target : targets)
        addJob (target, search);

    waitForJobs (*search);

    // The fallback is tried only when every target stayed silent and the search was not stopped.
    if (! stopRequested && ! closing && search->replies == 0 && fallback != 0)
    {
        search->pending = 1;
        addJob (fallback, search);
        waitForJobs (*search);
    }

    // Only a complete, unstopped search is offered to other instances; a partial record would hide
    // units its missing probes would have heard.
    if (search->pending == 0 && ! stopRequested && ! closing)
        search->turn.share (search->record);
}

// Another instance's search began after this one asked, probed the same targets and heard the
// same name: its replies are what this one's probes would have heard.
bool Broadcast::canTakeOver (const SearchRecord& record, const std::vector<uint32_t>& targets, uint32_t fallback) const
{
    // The record must list the same targets in the same order for the same name, with a probe for
    // each.
    if (! record.fitToShare() || record.deviceName != deviceName || record.targets != targets || targets.empty()
        || record.probes.size() < targets.size())
        return false;

    // If no target answered, this search would go on to its fallback, so the record must have
    // probed that same address; with no fallback configured the targets alone decide.
    return record.anyTargetHeard() || fallback == 0 || record.fallbackProbed() == fallback;
}

// Goes through the record's probes as this instance's own probes would have gone.
void Broadcast::takeOver (const SearchRecord& record, std::size_t numTargets, uint32_t fallback)
{
    // A local Search suffices because replays run synchronously on this thread without pool jobs.
    Search search;
    search.pending = (int) numTargets;

    for (std::size_t i = 0; i < numTargets; ++i)
        replayProbe (search, record.probes[i]);

    if (search.replies == 0 && fallback != 0)
    {
        search.pending = 1;
        // The fallback's probe is the record's last, added after all target probes.
        replayProbe (search, record.probes.back());
    }
}

void Broadcast::replayProbe (Search& search, const SearchRecord::Probe& probe)
{
    for (const auto& [address, serial] : probe.units)
        recordUnit (address, serial);

    // Clears the broadcast flag as a real probe does when it finishes, keeping the published
    // sequence the same.
    publishPropertyAsync (StateIdentifiers::BROADCAST, false);
    onProbeResult (search, probe.heard);
}

uint32_t Broadcast::fallbackTarget() const
{
    // A fallback whose text parses to 0 counts as none, like an empty one.
    return fallbackIp.isNotEmpty() ? addressFromText (fallbackIp) : 0;
}

void Broadcast::setAdapterSource (std::unique_ptr<Platform::AdapterSource> adapters)
{
    // Under lock because probeTargets reads the source on the searching thread.
    const juce::ScopedLock sl (lock);
    adapterSource = std::move (adapters);
}

std::vector<uint32_t> Broadcast::probeTargets() const
{
    std::vector<uint32_t> targets;
    const juce::ScopedLock sl (lock);

    for (const auto& adapter : adapterSource->listAdapters())
    {
        // Addresses on one subnet share its broadcast address, and one probe reaches every unit
        // there: a second would only double the replies.
        const auto target = adapter.directedBroadcast();

        if (std::find (targets.begin(), targets.end(), target) == targets.end())
            targets.push_back (target);
    }

    return targets;
}

void Broadcast::addJob (uint32_t target, const std::shared_ptr<Search>& search)
{
    auto callback = [this, search] (bool heardReplies, const juce::String&, const juce::String&)
    {
        onProbeResult (*search, heardReplies);
    };

    pool.add ([job = std::make_shared<BroadcastJob> (this, target, std::move (callback), search)]
              { job->run(); });
}

void Broadcast::waitForJobs (Search& search)
{
    // Polls every searchPollMs instead of blocking, so a stop is seen within one poll.
    while (search.pending > 0 && ! stopRequested && ! closing)
        juce::Thread::sleep (searchPollMs);

    // Jobs of a stopped search that have not run yet end without probing.
    if (search.pending > 0)
        search.cancelled = true;
}

void Broadcast::onProbeResult (Search& search, bool heardReplies)
{
    if (heardReplies)
    {
        ++search.replies;
        // Any heard probe reports a connection at once, before the search ends.
        publishPropertyAsync (StateIdentifiers::CONNECTION, 1);
    }

    // The probe that brings pending to zero publishes the list, only if something answered, and
    // clears the broadcast flag.
    if (--search.pending == 0)
    {
        if (search.replies > 0)
            publishListSnapshotAsync();

        publishPropertyAsync (StateIdentifiers::BROADCAST, false);
    }
}

//==============================================================================
int Broadcast::probeAddress (uint32_t target, const std::function<bool()>& shouldStop, juce::String& lastSerial,
                             SearchRecord::Probe* heard)
{
    // Every return path clears the broadcast flag, whatever the result.
    const auto finish = [this] (int result)
    {
        publishPropertyAsync (StateIdentifiers::BROADCAST, false);
        return result;
    };

    Platform::UdpSocket socket;

    if (! socket.isOpen() || ! socket.setBroadcast (true))
        return finish (probeSocketFailed);

    // Several instances bind the same local port, which needs address reuse.
    socket.setReuseAddress (true);

    if (! socket.bindTo ((uint16_t) localPort))
        return finish (probeSocketFailed);

    socket.sendTo (target, (uint16_t) unitPort, discoveryMessage, discoveryMessageLength);

    // Silence up to firstReplyTimeoutMs, or a stop, ends the probe as no reply.
    if (socket.waitUntilReadable (firstReplyTimeoutMs, shouldStop) != Platform::UdpSocket::WaitResult::ready)
        return finish (probeNoReply);

    return finish (listenForReplies (socket, shouldStop, lastSerial, heard));
}

int Broadcast::listenForReplies (Platform::UdpSocket& socket, const std::function<bool()>& shouldStop, juce::String& lastSerial,
                                 SearchRecord::Probe* heard)
{
    // The whole listen is capped at maxProbeDurationMs from the first reply, whatever keeps
    // arriving.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) maxProbeDurationMs;

    for (;;)
    {
        // Zeroed with one spare byte so the received text is always terminated for strlen.
        char buffer[maxReplyBytes + 1] = {};
        const auto received = socket.receive (buffer, maxReplyBytes);

        // A truncated datagram exceeded maxReplyBytes and ends the probe as a failure.
        if (received.size < 0 || received.truncated)
            return probeReceiveFailed;

        handleReply (buffer, received.sender, lastSerial, heard);

        const auto now = juce::Time::getMillisecondCounter();
        if (now >= deadline)
            return probeHeardReplies;

        // Waits for the next reply for at most quietTimeoutMs, or the time left if shorter;
        // silence ends the probe with the replies heard so far.
        const auto wait = juce::jmin (quietTimeoutMs, (int) (deadline - now));
        if (socket.waitUntilReadable (wait, shouldStop) != Platform::UdpSocket::WaitResult::ready)
            return probeHeardReplies;
    }
}

void Broadcast::handleReply (const char* bytes, uint32_t sender, juce::String& lastSerial, SearchRecord::Probe* heard)
{
    const auto text = textFromReply (bytes);

    // Only replies containing deviceName as a whole word are counted.
    if (text.indexOfWholeWord (deviceName) < 0)
        return;

    lastSerial = serialFromReply (text);
    const auto address = textFromAddress (sender);
    recordUnit (address, lastSerial);

    if (heard != nullptr)
        heard->add (address, lastSerial);
}

bool Broadcast::recordUnit (const juce::String& address, const juce::String& serial)
{
    using namespace StateIdentifiers;
    const juce::ScopedLock sl (lock);

    // The same address with the same serial is recorded once per search.
    for (int i = 0; i < deviceCount; ++i)
        if (foundIps[i] == address && foundSerials[i] == serial)
            return false;

    // A full list makes room only for the unit being looked for.
    auto slot = deviceCount;

    if (deviceCount >= maxUnitsPerSearch)
    {
        // With maxUnitsPerSearch entries, a sought unit replaces the last entry that is not itself
        // sought; any other unit is dropped.
        slot = isSought (serial) ? slotForSoughtUnit() : -1;

        if (slot < 0)
            return false;
    }

    // The first unit recorded while the state holds no serial supplies it, and its address becomes
    // the one reported by successful jobs.
    if (mirror.getString (SERIAL).isEmpty())
    {
        publishPropertyAsync (SERIAL, serial);
        adoptedIp = address;
    }

    foundIps.set (slot, address);
    foundSerials.set (slot, serial);

    // Only a new slot raises the count; a replaced slot leaves it unchanged.
    if (slot == deviceCount)
    {
        ++deviceCount;
        publishPropertyAsync (DEVICE_COUNT, deviceCount);
    }

    return true;
}

void Broadcast::setSoughtSerial (const juce::String& serial)
{
    const juce::ScopedLock sl (lock);
    soughtSerial = serial;
}

// Under lock.
bool Broadcast::isSought (const juce::String& serial) const
{
    // An empty serial is never sought, even if soughtSerial is also empty.
    return serial.isNotEmpty() && (serial == soughtSerial || serial == mirror.getString (StateIdentifiers::SERIAL));
}

// Under lock: the last entry that is not itself sought, or -1.
int Broadcast::slotForSoughtUnit() const
{
    for (int i = deviceCount; --i >= 0;)
        if (! isSought (foundSerials[i]))
            return i;

    return -1;
}

juce::String Broadcast::textFromReply (const char* bytes)
{
    const auto length = (int) std::strlen (bytes);

    // Valid UTF-8 is decoded as is; otherwise each byte of 0x80 or above becomes '?', so a reply
    // with one stray high byte keeps all its ASCII text.
    if (juce::CharPointer_UTF8::isValidString (bytes, length))
        return juce::String::fromUTF8 (bytes, length);

    // A JUCE string holding a broken sequence reads past its end later; such bytes carry
    // nothing a unit would send, so they become '?'.
    std::string cleaned (bytes, (size_t) length);
    for (auto& c : cleaned)
        if ((unsigned char) c >= 0x80)
            c = '?';

    return juce::String (cleaned.c_str());
}

juce::String Broadcast::serialFromReply (const juce::String& text)
{
    // The serial is the ten characters starting three after the first colon: a colon at index 5
    // gives characters 8 to 17, and no colon gives characters 2 to 11.
    const auto colon = text.indexOfChar (':');
    const auto start = colon + serialOffsetFromColon;
    return text.substring (start, start + serialLength);
}

//==============================================================================
void Broadcast::publishListSnapshotAsync()
{
    std::vector<DeviceListEntry> snapshot;

    {
        // The list is copied under lock so the message thread can build the tree without touching
        // the arrays.
        const juce::ScopedLock sl (lock);
        for (int i = 0; i < deviceCount; ++i)
            snapshot.emplace_back (foundIps[i], foundSerials[i]);
    }

    juce::MessageManager::callAsync ([weak = juce::WeakReference<Broadcast> (this), snapshot = std::move (snapshot)]
                                     {
                                         auto* self = weak.get();
                                         // The Broadcast may be gone, or the tree invalid, by the
                                         // time this runs on the message thread.
                                         if (self == nullptr || ! self->state.isValid())
                                             return;

                                         using namespace StateIdentifiers;
                                         // The tree's list is rebuilt whole from the snapshot, so
                                         // entries from an earlier search disappear.
                                         self->deviceList.removeAllChildren (nullptr);

                                         for (const auto& [ip, serial] : snapshot)
                                         {
                                             juce::ValueTree child (DEVICE_IP);
                                             child.setProperty (DEVICE_IP, ip, nullptr);
                                             child.setProperty (SERIAL, serial, nullptr);
                                             self->deviceList.appendChild (child, nullptr);
                                         }
                                     });
}

void Broadcast::publishPropertyAsync (const juce::Identifier& property, const juce::var& value)
{
    writer.setProperty (property, value);
}

void Broadcast::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == state && property == StateIdentifiers::TCP_QUIT)
        publishPropertyAsync (StateIdentifiers::BROADCAST_DOWN, true);
}

//==============================================================================
uint32_t Broadcast::addressFromText (const juce::String& text)
{
    auto p = text.getCharPointer();
    uint32_t result = 0;

    for (int shift = 24; shift >= 0; shift -= 8)
    {
        if (p.isEmpty())
            break;

        result |= readOctet (p) << shift;

        // Skips anything after the digits up to and past the next dot.
        while (! p.isEmpty() && *p != '.')
            ++p;

        if (! p.isEmpty())
            ++p;
    }

    return result;
}

juce::String Broadcast::textFromAddress (uint32_t address)
{
    return juce::String ((address >> 24) & 0xffu) + "." + juce::String ((address >> 16) & 0xffu) + "."
         + juce::String ((address >> 8) & 0xffu) + "." + juce::String (address & 0xffu);
}
} // namespace KAW
