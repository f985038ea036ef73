#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/InstanceRegistry.h"
#include "core/HostStateSnapshot.h"
#include "core/KnobDescriptor.h"
#include "core/KnobRoadState.h"
#include "core/NestingFlag.h"
#include "core/NetworkLane.h"
#include "core/OneShotTimer.h"
#include "core/PresetManager.h"
#include "core/SentValueHolds.h"
#include "core/SwitchDescriptor.h"
#include "editor/windows/InfoWindowSlot.h"
#include "link/KnobBatchProcessor.h"
#include "link/UDPReceiver.h"

#include <kaw_broadcast/kaw_broadcast.h>
#include <kaw_device_finder/kaw_device_finder.h>
#include <kaw_tcp_ip/kaw_tcp_ip.h>

#include <array>
#include <functional>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace KAW
{
// The plug-in: one per instance. Audio passes through unchanged; the processor keeps the 20 host
// parameters and the unit in step and drives the connection to the unit.
// Threads: construction, destruction, timer, listeners, editor creation and every state-tree
// write on the message thread; processBlock/processBlockBypassed on the audio thread (they touch
// only the buffer and atomics: `audioBypassed`, which the message thread takes on its timer and
// when an editor is made, and the knob sender's block count); parameterChanged on whichever
// thread changed the parameter (off the message thread: atomics only, no lock, no allocation, no
// system call while the knob sender watches the audio callbacks); reconnection and sweep jobs
// on `threadPool`; the probes and queries that the message thread needs (reachability, stream
// port, unit selection, the restore's unit check) on the two network lanes, whose results come
// back to the message thread; getStateInformation and setStateInformation on the host's calling
// thread (a save off the message thread reads `hostStateSnapshot`, never the tree; a restore sets
// the parameters there and posts the rest of its work to the message thread). No tree handle is
// made, copied or released off the message thread; the restore flags count overlapping
// restores. The knob sender's listener calls run on the sender's own thread. `sentHolds` is
// lock-free for every thread; `replayWhenHoldEnds` and `reportReplay` belong to the message
// thread.
class PluginProcessor : public juce::AudioProcessor,
                        private juce::Timer,
                        private juce::AudioProcessorValueTreeState::Listener,
                        private juce::ValueTree::Listener,
                        private KnobBatchProcessor::Listener
{
public:
    PluginProcessor();
    ~PluginProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==============================================================================
    // What the editor uses.
    juce::AudioProcessorValueTreeState& getValueTreeState() noexcept { return apvts; }
    const juce::OwnedArray<KnobDescriptor>& getKnobDescriptors() const noexcept { return knobDescriptors; }
    const juce::OwnedArray<SwitchDescriptor>& getSwitchDescriptors() const noexcept { return switchDescriptors; }
    Service::PresetManager& getPresetManager() noexcept { return *presetManager; }
    const juce::String& getCurrentDeviceIp() const noexcept { return currentDeviceIp; }

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // How a selection ended: the unit answered its probe, it did not, or a newer selection or
    // a rescan took its place before its answer was applied.
    enum class SelectionOutcome { answered, notAnswered, superseded };
    using SelectionCallback = std::function<void (SelectionOutcome)>;

    // Unit selection and identify, called by the editor on the message thread. A selection
    // probes the unit on a network lane and applies the answer on the message thread, then
    // tells `onDone`.
    void selectDevice (const juce::String& ip, SelectionCallback onDone = {});
    // A selection or a switch waits for its probe.
    bool isSelecting() const noexcept { return selectionsInFlight > 0; }
    void rescanDevices();
    void startIdentify();

    // Parameter value (unnormalised) to the integer the unit uses for that knob.
    static float toUnitValue (int knob, float parameterValue, bool dualMonoOn);
    // The unit's Mode value (knob 10) to the Mode parameter's value.
    static float modeFromUnitValue (float unitValue, bool dualMonoOn);

    static constexpr const char* stateType = "DROVAN";
    static constexpr const char* companyName = "Kestrow Audio Works";
    static constexpr const char* productName = "Drovamat";
    static constexpr int timerIntervalMs = 500;
    static constexpr int numKnobSlots = 23;
    // How long after the unit took a value its differing reports of that knob still count as
    // older than the value. Measured against the simulated unit (100 ms stream period), from the
    // last change to the report that carries it: median 12 ms and p99 106 ms; 113 / 208 ms when
    // the unit lags one period, 214 / 317 ms for two, up to 1.1 s on a heavily loaded machine.
    // A report that carries the value ends the hold at once, so its length matters only when the
    // unit never confirms the value.
    static constexpr int sentValueHoldMs = 1000;
    // From queueing a value to the unit having it, at most: one sender tick and one exchange.
    static constexpr int unconfirmedHoldMs = KnobBatchProcessor::tickIntervalMs + KnobBatchProcessor::exchangeDeadlineMs + sentValueHoldMs;
    // Knobs ignore the unit's reports this long after a restore pushed them.
    static constexpr juce::int64 restoreHoldMs = 2000;
    static constexpr int bypassKnobNumber = 14;
    // At destruction, how long pending values (a blink's last Bypass value) may take to go out.
    static constexpr int finalFlushMs = 500;

private:
    //==============================================================================
    void timerCallback() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void noteMessageThread() noexcept;
    bool isOnMessageThread() const;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    void buildDescriptors();
    void initialiseState();
    void applyBypassChange (bool bypassed);
    void takeBypassFromAudioThread();

    // Knob road and peers.
    void copyFirstChannelToSecond();
    void sendModeToDevice();
    void queueForUnit (const juce::String& parameterID, int knob, float unitValue) noexcept;
    void pushAllParametersToDevice();
    void applyPeerKnobChange (const juce::String& deviceIp, int knob, float value);

    // What became of sent values, and the holds that keep older reports from undoing them.
    void holdSentValue (int knob, float unitValue) noexcept;
    juce::uint32 datagramsFromUnit() const noexcept;
    void knobSending (int knob, float value, juce::uint32 settledBy) override;
    void knobDelivered (int knob, float value) override;
    void knobAbandoned (int knob, float value) override;
    void whenHoldsChanged (int knob, bool lookAtReportNow);
    void scheduleReportReplay();
    void replayLastKnobReport();
    void forgetSentValues();

    // Unit reports.
    void handleReportProperty (juce::ValueTree& tree, const juce::Identifier& property);
    void applyDeviceJson (const juce::String& text, const juce::String& senderIp);
    bool applyKnobReport (const juce::Array<juce::var>& entries);
    void applyReportedKnob (int knob, const juce::var& entry, std::optional<bool> reportedDualMono, bool mouseDrag);
    bool isKnobHeld (int knob) const;
    bool followsReportedKnob (int knob, float unitValue, bool overridden, bool mouseDrag);
    bool parameterHoldsUnitValue (int knob, float unitValue, bool dualMonoOn) const;
    void setOverrideFlag (int knob, bool overridden);
    void applyCompReport (const juce::var& comp);
    void applyDeviceKnobValue (int knob, float unitValue);
    void setParameterFromDevice (int knob, float parameterValue);

    // Host state.
    struct SavedValues;
    SavedValues readSavedValues (const juce::XmlElement& xml) const;
    bool boundUnitAnswersAsExpected();
    void setSavedParameters (const SavedValues& saved);
    void completeRestore (const SavedValues& saved);
    void finishRestore (const SavedValues& saved, bool confirmed);
    void writeDeviceSettings (const juce::XmlElement& savedState);
    void migrateStatePropertyToParameter (const juce::Identifier& property, const juce::String& parameterId);

    // Identify blink.
    class IdentifyBlinker;
    void sendBypassToDevice (float value);
    bool isIdentifyBlinking() const;
    float bypassToRestore() const;
    void endIdentifyBlink();

    // Connection control.
    void kickReconnect();
    void attemptReconnect (const juce::String& heldSerial, const juce::String& heldIp);
    std::vector<DeviceListEntry> collectDatagramSenders();
    void publishDeviceList (const std::vector<DeviceListEntry>& entries);
    void runDiscoverySweep();
    void handleConnectionProperty (juce::ValueTree& tree, const juce::Identifier& property);
    void checkReachabilityAfterStreamChange();
    void applyReachability (const juce::String& ip, juce::uint32 epoch, bool reachable);
    void queuePortQuery (const juce::String& ip);
    void applyPortReading (const juce::String& ip, const DeviceFinder::PortReading& reading);
    std::vector<DeviceListEntry> broadcastCandidates();
    void carryOutReconnectChoice (const juce::String& ip, const juce::String& serial, int port, const juce::String& heldSerial);
    void askToDiscardSettings (const juce::String& ip, const juce::String& serial, int port);

    // Unit selection.
    void probeThen (const juce::String& ip, std::function<void (bool answered)> then);
    void applySelection (const juce::String& ip, bool answered);
    void switchToDevice (const juce::String& ip, const juce::String& serial, int port);
    void completeSwitch (const juce::String& ip, const juce::String& serial, int port, bool answered);
    // What the discard question offered, and the situation it was asked in.
    struct DiscardQuestion
    {
        juce::String ip;
        juce::String serial;
        int port = 0;
        juce::uint32 bindingEpoch = 0;
        juce::String heldSerial;
    };
    void answerDiscardQuestion (bool connectAnyway, const DiscardQuestion& asked);
    void bindingMayChange();
    void withdrawDiscardQuestion();

    static void clearSurplusOutputChannels (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer);

    //==============================================================================
    juce::AudioProcessorValueTreeState apvts;
    juce::String pluginName { stateType };
    juce::String currentDeviceIp;
    std::atomic<bool> hostBypassed { false };
    // Atomic: host automation reads and writes them on the audio thread.
    std::atomic<bool> dualMono { false };
    std::atomic<bool> applyingRemote { false };
    // Up while a preset load (or a host-state restore) sets the parameters: the knob road must
    // then not copy channel 1 over channel 2 when Dual Mono comes on, as every value is given.
    // Restores overlap (the host's thread, the message thread, a preset load), hence counts.
    NestingFlag restoringState;
    // Up while a host-state restore gives the parameters values saved for one particular unit:
    // the knob road queues nothing then, and the values reach that unit only through a push.
    NestingFlag restoreWithholdsSends;
    juce::ThreadPool threadPool { 3 };
    std::shared_ptr<InstanceRegistry> registry;
    std::unique_ptr<DeviceFinder> deviceFinder;
    std::unique_ptr<TcpIp> tcpIp;
    std::unique_ptr<Broadcast> broadcast;
    std::unique_ptr<UDPReceiver> udpReceiver;
    std::unique_ptr<Service::PresetManager> presetManager;
    std::unique_ptr<HostStateSnapshot> hostStateSnapshot; // for saves off the message thread
    juce::Value pluginInitValue;
    std::atomic<bool> shuttingDown { false };
    std::atomic<bool> editorOpened { false };
    bool stateSettled = false;
    std::atomic<bool> reconnectPending { false };
    std::atomic<bool> suppressDeviceIpHandling { false };
    std::atomic<bool> audioBypassed { false };
    // The thread that last ran our message-thread work. JUCE's own check takes a mutex that the
    // message thread also takes, so the audio thread asks this first and never gets that far.
    std::atomic<juce::Thread::ThreadID> messageThreadSeen { nullptr };
    juce::int64 lastReconnectTime = 0;
    std::atomic<bool> sweepRunning { false };
    juce::int64 lastSweepTime = 0;
    juce::int64 sweepJitter = 0;
    // Wall-clock milliseconds for the reconnect and sweep spacing; tests drive it.
    std::function<juce::int64()> wallClock { [] { return juce::Time::currentTimeMillis(); } };
    // A unit is bound (a switch with a stream port, not yet dropped): what "connected" means to
    // the timer. CONNECTION alone is also raised by any discovery probe that hears something.
    bool unitBound = false;
    // DEVICE_IP, SERIAL and SLAVE_CONNECTED_IP for the reconnection job on its pool thread.
    std::unique_ptr<StateMirror> connectionState;
    // The message thread's network waits: reachability checks, stream-port queries and the
    // identity checks of host-state restores in the order of the changes behind them; unit
    // selections and switches in their own order.
    std::unique_ptr<NetworkLane> stateChecks;
    std::unique_ptr<NetworkLane> selectionProbes;
    // Bumped by the user's selections and by rescans: selections and switches queued before are
    // stale. Read on the selection lane to skip their probes.
    std::atomic<juce::uint32> selectionEpoch { 0 };
    // Bumped whenever the bound unit may change: reachability checks begun before are stale.
    juce::uint32 bindingEpoch = 0;
    int selectionsInFlight = 0;
    int restoresInFlight = 0;
    // Counts queued reconnection jobs: a dropped switch clears reconnectPending only when no
    // newer job owns it.
    juce::uint32 reconnectKicks = 0;
    bool restoredValuesPending = false;
    juce::String restoredSerial;
    juce::String restoredIp;
    bool restoreHoldActive = false;
    std::array<std::atomic<juce::int64>, numKnobSlots> peerEchoDeadlines {};
    std::array<std::atomic<juce::int64>, numKnobSlots> pushTimes {};
    juce::String offeredSerial;
    bool discardDeclined = false;
    bool discardQuestionOpen = false;
    InfoWindowSlot discardQuestion;
    juce::OwnedArray<KnobDescriptor> knobDescriptors;
    juce::OwnedArray<SwitchDescriptor> switchDescriptors;
    SentValueHolds sentHolds;
    KnobBatchProcessor knobSender;
    KnobRoadState knobRoadState { apvts.state, knobSender }; // the knob road's view of the state tree
    std::unique_ptr<IdentifyBlinker> identifyBlinker;
    // Knobs whose hold may end with the unit still on another value: a report was passed over, or
    // the unit took (or never got) a sent value and has not confirmed it yet. The last knob report
    // is applied again once those holds are over, since an unchanged report arrives only once.
    std::array<bool, numKnobSlots> replayWhenHoldEnds {};
    OneShotTimer reportReplay { [this] { replayLastKnobReport(); } };

    friend struct ProcessorTestAccess;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PluginProcessor)

    // Made during construction, so that threads other than the message thread (a host restoring
    // its state) only ever copy a weak reference and never create the first one.
    const juce::WeakReference<PluginProcessor> selfReference { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProcessor)
};
} // namespace KAW
