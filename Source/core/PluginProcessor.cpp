#include "core/PluginProcessor.h"

#include "core/EnvironmentSettings.h"
#include "core/IdentifyBlinker.h"
#include "editor/WrappedDVKEditor.h"
#include "editor/windows/FreeWindows.h"
#include "link/StateIdentifiers.h"

using namespace StateIdentifiers;

namespace KAW
{
namespace
{
constexpr int portPropertyValue = 21;
constexpr int poolShutdownTimeoutMs = 10000;

juce::String applicationDataPath()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Kestrow")
        .getChildFile ("Drovamat")
        .getFullPathName();
}
} // namespace

PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, stateType, createParameterLayout()),
      registry (InstanceRegistry::getShared())
{
    if (juce::MessageManager::existsAndIsCurrentThread())
        noteMessageThread();

    registry->add ({ this, [this] (const juce::String& deviceIp, int knob, float value)
                     { applyPeerKnobChange (deviceIp, knob, value); } });
    knobSender.setListener (this);
    startTimer (timerIntervalMs);
    buildDescriptors();
    initialiseState();

    auto state = apvts.state;
    state.setProperty (DEVICE_NAME, pluginName, nullptr);
    state.setProperty (DEVICE_FINDER_SEARCHING, true, nullptr);
    state.setProperty (DEVICE_IP, juce::String(), nullptr);
    state.setProperty (DEVICE_PORT, 0, nullptr);
    state.setProperty (CONNECTION, false, nullptr);

    // On the member itself: a ValueTree's listeners belong to that ValueTree object, not to
    // its shared data, so a listener added to a local copy is gone with the copy.
    apvts.state.addListener (this);
    presetManager = std::make_unique<Service::PresetManager> (apvts, companyName, productName);
    presetManager->setRestoringStateFlag (&restoringState);
    hostStateSnapshot = std::make_unique<HostStateSnapshot> (apvts);
}

void PluginProcessor::initialiseState()
{
    for (auto* parameter : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            apvts.addParameterListener (ranged->getParameterID(), this);

    auto state = apvts.state;
    state.setProperty (PORT, portPropertyValue, nullptr);
    state.setProperty (DEVICE_NAME, pluginName, nullptr);
    state.setProperty (DEVICE_KAW_TYPE, juce::String (stateType), nullptr);
    state.setProperty (PLUGIN_INIT, true, nullptr);
    state.setProperty (MOUSE_DRAG, false, nullptr);
    state.setProperty (APPDATA_PATH, applicationDataPath(), nullptr);

    pluginInitValue.referTo (state.getPropertyAsValue (PLUGIN_INIT, nullptr));
    pluginInitValue = true;

    state.setProperty (HTTP_PORT, EnvironmentSettings::readHttpPort(), nullptr);

    broadcast = std::make_unique<Broadcast> (state.getProperty (DEVICE_NAME).toString(), apvts.state);
    broadcast->fallbackIp = EnvironmentSettings::readFallbackUnitIp();
    tcpIp = std::make_unique<TcpIp> (state.getProperty (DEVICE_NAME).toString(), apvts.state);
    deviceFinder = std::make_unique<DeviceFinder> (tcpIp.get(), broadcast.get(), apvts.state);
    connectionState = std::make_unique<StateMirror> (apvts.state, std::initializer_list<juce::Identifier> { DEVICE_IP, SERIAL, SLAVE_CONNECTED_IP });
    stateChecks = std::make_unique<NetworkLane>();
    selectionProbes = std::make_unique<NetworkLane>();
    udpReceiver = std::make_unique<UDPReceiver> (apvts);

    // Pool jobs hand out weak references to this processor; make the master here, on the
    // message thread, since its first creation is not thread-safe.
    const juce::WeakReference<PluginProcessor> warmUp (this);
}

PluginProcessor::~PluginProcessor()
{
    shuttingDown = true;
    registry->remove (this);
    stopTimer();

    // Its answer could no longer act on anything.
    if (juce::MessageManager::existsAndIsCurrentThread())
        withdrawDiscardQuestion();

    // Closed mid-blink: the unit's Bypass key gets the parameter's value back, not a toggle.
    if (isIdentifyBlinking())
    {
        identifyBlinker.reset();
        sendBypassToDevice (bypassToRestore());
    }

    knobSender.setListener (nullptr);

    if (knobSender.hasPendingValues())
        knobSender.flushBeforeDestruction (finalFlushMs);

    // End the network calls that pool jobs are blocked in, so the wait below is short.
    if (broadcast != nullptr)
        broadcast->shutdown();

    if (tcpIp != nullptr)
        tcpIp->requestStop();

    // Every blocking call of the jobs ends on the requests above; the network objects are freed
    // only once no job runs.
    while (! threadPool.removeAllJobs (true, poolShutdownTimeoutMs))
    {
    }

    stateChecks.reset();
    selectionProbes.reset();

    udpReceiver.reset();
    hostStateSnapshot.reset();
    apvts.state.removeListener (this);
    tcpIp.reset();
    broadcast.reset();
    deviceFinder.reset();

    masterReference.clear();

    if (registry->entryCount() == 0)
        FreeWindows::closeAll();
}

//==============================================================================
const juce::String PluginProcessor::getName() const { return pluginName; }
// Audio callbacks follow: from now on the knob sender looks for values that the audio thread
// hands over, rather than being woken for each.
void PluginProcessor::prepareToPlay (double, int)
{
    knobSender.audioStarting();
}

void PluginProcessor::releaseResources() {}
double PluginProcessor::getTailLengthSeconds() const { return 0.0; }

// Mono or stereo on each side. Wrappers that ask for the widest layout (VST2 reports it as the
// plug-in's channel count) otherwise get JUCE's default "anything goes", i.e. 64 channels.
bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto isMonoOrStereo = [] (const juce::AudioChannelSet& set)
    { return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo(); };

    return isMonoOrStereo (layouts.getMainInputChannelSet()) && isMonoOrStereo (layouts.getMainOutputChannelSet());
}
bool PluginProcessor::acceptsMidi() const { return false; }
bool PluginProcessor::producesMidi() const { return false; }
bool PluginProcessor::hasEditor() const { return true; }
int PluginProcessor::getNumPrograms() { return 1; }
int PluginProcessor::getCurrentProgram() { return 0; }
void PluginProcessor::setCurrentProgram (int) {}
const juce::String PluginProcessor::getProgramName (int) { return pluginName; }
void PluginProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void PluginProcessor::clearSurplusOutputChannels (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    const auto numInputs = processor.getTotalNumInputChannels();
    const auto numOutputs = juce::jmin (processor.getTotalNumOutputChannels(), buffer.getNumChannels());

    for (auto channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

// The bypass state reaches the message thread through `audioBypassed` alone: posting from here
// would allocate, lock and write to a pipe.
void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    clearSurplusOutputChannels (*this, buffer);
    audioBypassed.store (false);
    knobSender.noteAudioBlock();
}

void PluginProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    clearSurplusOutputChannels (*this, buffer);
    audioBypassed.store (true);
    knobSender.noteAudioBlock();
}

// Message thread: the timer and the editor's creation look at the audio thread's latest bypass
// state; edges in between that cancel out change nothing.
void PluginProcessor::takeBypassFromAudioThread()
{
    if (! shuttingDown && audioBypassed.load() != hostBypassed.load())
        applyBypassChange (audioBypassed.load());
}

void PluginProcessor::applyBypassChange (bool bypassed)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
    {
        juce::MessageManager::callAsync ([weak = juce::WeakReference<PluginProcessor> (this), bypassed]
                                         {
                                             if (auto* processor = weak.get())
                                                 if (! processor->shuttingDown)
                                                     processor->applyBypassChange (bypassed);
                                         });
        return;
    }

    if (hostBypassed.exchange (bypassed) == bypassed)
        return;

    auto state = apvts.state;

    if (bypassed)
    {
        // Keep the serial so that the reconnection after the bypass looks for the same unit.
        const auto serial = state.getProperty (SERIAL).toString();
        if (restoredSerial.isEmpty() && serial.isNotEmpty())
            restoredSerial = serial;

        state.setProperty (DEVICE_IP, juce::String(), nullptr);
        state.setProperty (DEVICE_PORT, 0, nullptr);
        state.setProperty (CONNECTION, false, nullptr);
        state.setProperty (DEVICE_FINDER_SEARCHING, false, nullptr);
        return;
    }

    kickReconnect();
}

//==============================================================================
juce::AudioProcessorEditor* PluginProcessor::createEditor()
{
    noteMessageThread();
    takeBypassFromAudioThread();

    if (! editorOpened.exchange (true))
    {
        kickReconnect();

        if (! isTimerRunning())
            startTimer (timerIntervalMs);
    }

    return new WrappedDVKEditor (*this);
}

//==============================================================================
// One helper per concern, in the order the reactions must run.
void PluginProcessor::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    handleConnectionProperty (tree, property);
    handleReportProperty (tree, property);
}

void PluginProcessor::valueTreeRedirected (juce::ValueTree& tree)
{
    pluginInitValue.referTo (tree.getPropertyAsValue (PLUGIN_INIT, nullptr));
}

} // namespace KAW

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new KAW::PluginProcessor();
}
