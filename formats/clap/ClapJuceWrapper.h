#pragma once

#include "ClapEventLoop.h"
#include "ClapParameters.h"
#include "platform/clap/ClapExtensionsAbi.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <memory>

// One CLAP plug-in instance around the processor made by createPluginFilter(): the clap_plugin
// table and the audio-ports, params, state, gui, latency, timer and fd extensions.
// Threads (as the CLAP ABI assigns them): process(), start/stop_processing, reset and flush while
// active run on the host's audio thread; everything else on its main thread, which is JUCE's
// message thread when the host drives our event loop (see ClapEventLoop). The audio thread
// touches only the processor's processBlock, the preallocated buffers and ClapParameters.
class ClapJuceWrapper : private juce::ComponentListener
{
public:
    ClapJuceWrapper (const clap_host_t& host, const clap_plugin_descriptor_t& descriptor);
    ~ClapJuceWrapper() override;

    const clap_plugin_t* plugin() const noexcept { return &clapPlugin; }

private:
    // clap_plugin
    bool init();
    bool activate (double sampleRate, uint32_t maxFrames);
    void deactivate();
    clap_process_status process (const clap_process_t& process);
    const void* extension (const char* id) const;
    void destroyInstance();

    // clap.state
    bool saveState (const clap_ostream_t& stream);
    bool loadState (const clap_istream_t& stream);

    // clap.gui
    bool createEditor (const char* api, bool isFloating);
    void destroyEditor();
    void releaseEditor();
    bool getEditorSize (uint32_t& width, uint32_t& height) const;
    bool getResizeHints (clap_gui_resize_hints_t& hints) const;
    bool adjustEditorSize (uint32_t& width, uint32_t& height) const;
    bool setEditorSize (uint32_t width, uint32_t height);
    bool attachEditor (const clap_window_t& window);
    bool showEditor (bool shouldBeVisible);

    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    double editorAspectRatio() const;

    static ClapJuceWrapper& from (const clap_plugin_t* plugin);

    static const clap_plugin_audio_ports_t audioPortsExtension;
    static const clap_plugin_params_t paramsExtension;
    static const clap_plugin_state_t stateExtension;
    static const clap_plugin_gui_t guiExtension;
    static const clap_plugin_latency_t latencyExtension;
    static const clap_plugin_timer_support_t timerExtension;
    static const clap_plugin_posix_fd_support_t fdExtension;

    const clap_host_t& host;
    clap_plugin_t clapPlugin {};
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_params_t* hostParams = nullptr;

    // Declared in teardown order's reverse: JUCE outlives the loop, the loop outlives the rest.
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceRuntime;
    std::unique_ptr<ClapEventLoop> eventLoop;
    std::unique_ptr<juce::AudioProcessor> processor;
    std::unique_ptr<ClapParameters> parameters;
    std::unique_ptr<juce::AudioProcessorEditor> editor;

    // Audio thread: refers to the host's channels, or to the scratch channels it lacks.
    juce::AudioBuffer<float> ioBuffer;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer noMidi;
    std::array<float*, 2> channels {};

    bool resizingFromHost = false;
    double lastAspectRatio = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapJuceWrapper)
};
