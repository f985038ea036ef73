/*
 * Wraps one JUCE AudioProcessor as a CLAP plug-in. The constructor fills the clap_plugin table
 * with captureless lambdas that recover the wrapper through plugin_data and forward to its
 * members, and extension() hands the host static tables that work the same way. init() must run
 * before the other calls, because it starts the JUCE runtime, then the event loop, then the
 * processor and its ClapParameters; destroyInstance() takes them down in reverse. Main-thread work
 * that touches JUCE goes through ClapEventLoop::callAsMessageThread, while process() maps the
 * host's channels, or scratch channels in their place, onto ioBuffer without allocating.
 */
#include "ClapJuceWrapper.h"
#include "ClapHostExtension.h"

#include <cmath>
#include <cstring>

// init() takes ownership of what this returns, and a nullptr result makes init() fail.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
// Every port is reported as stereo, and process() fills exactly this many entries of channels.
constexpr int numChannels = 2;

// A state larger than this is not ours: refuse it rather than grow without bound.
constexpr int64_t maxStateBytes = 64 * 1024 * 1024;
// readAll asks the stream for at most this much per call, into a buffer on the stack.
constexpr size_t stateChunkBytes = 64 * 1024;

// getResizeHints expresses the aspect ratio as a fraction over this number: a ratio of 1.5 becomes
// 15000:10000.
constexpr uint32_t aspectRatioDenominator = 10000;


// Streams may take or give fewer bytes than asked; loop until done, failing on error or no
// progress.
bool writeAll (const clap_ostream_t& stream, const void* data, size_t size)
{
    auto* bytes = static_cast<const char*> (data);

    while (size > 0)
    {
        const auto written = stream.write (&stream, bytes, size);
        // A count of zero, a negative count, or more than was offered all count as failure; zero
        // in particular would otherwise loop forever.
        if (written <= 0 || (uint64_t) written > size)
            return false;

        bytes += written;
        size -= (size_t) written;
    }

    return true;
}

bool readAll (const clap_istream_t& stream, juce::MemoryBlock& block)
{
    char chunk[stateChunkBytes];

    for (;;)
    {
        // A read of 0 ends the stream, and what has been gathered so far is accepted; loadState
        // then refuses it only if it is empty.
        const auto read = stream.read (&stream, chunk, sizeof (chunk));
        if (read == 0)
            return true;

        // The limit is checked before appending, so block never grows past maxStateBytes. With 64
        // MiB minus 10 bytes already held, a 64 KiB read fails instead of being appended.
        if (read < 0 || (uint64_t) read > sizeof (chunk) || (int64_t) block.getSize() + read > maxStateBytes)
            return false;

        block.append (chunk, (size_t) read);
    }
}

// The largest size within the given one that has the editor's shape and limits. The shorter side
// leads: JUCE's constrainer rounds the longer side from it, so setting this size keeps it exactly.
juce::Point<int> fitToShape (juce::Point<int> size, double ratio, const juce::ComponentBoundsConstrainer& limits)
{
    // A ratio of zero or less means there is no fixed shape, so each side is clamped to the limits
    // on its own.
    if (ratio <= 0.0)
        return { juce::jlimit (limits.getMinimumWidth(), limits.getMaximumWidth(), size.x),
                 juce::jlimit (limits.getMinimumHeight(), limits.getMaximumHeight(), size.y) };

    // Landscape or square shape, so height is the shorter side. With ratio 2.0, limits 400x200 to
    // 1600x800 and a request of 1000x600: lowest is 200, highest is 800, height is min(600, 500) =
    // 500, and the result is 1000x500.
    if (ratio >= 1.0)
    {
        // This is the smallest height whose derived width still meets the minimum width.
        const auto lowest = juce::jmax (limits.getMinimumHeight(), (int) std::ceil (limits.getMinimumWidth() / ratio));
        // The outer jmax keeps highest at or above lowest when the limits cannot both be met, so
        // jlimit never receives an inverted range.
        const auto highest = juce::jmax (lowest, juce::jmin (limits.getMaximumHeight(), (int) std::floor (limits.getMaximumWidth() / ratio)));
        const auto height = juce::jlimit (lowest, highest, juce::jmin (size.y, (int) std::floor (size.x / ratio)));
        return { juce::roundToInt (height * ratio), height };
    }

    // Portrait shape: width is the shorter side and height is derived from it. With ratio 0.5 and
    // a request of 600x1000 inside the limits, width is min(600, 500) = 500 and the result is
    // 500x1000.
    const auto lowest = juce::jmax (limits.getMinimumWidth(), (int) std::ceil (limits.getMinimumHeight() * ratio));
    const auto highest = juce::jmax (lowest, juce::jmin (limits.getMaximumWidth(), (int) std::floor (limits.getMaximumHeight() * ratio)));
    const auto width = juce::jlimit (lowest, highest, juce::jmin (size.x, (int) std::floor (size.y * ratio)));
    return { width, juce::roundToInt (width / ratio) };
}
} // namespace

// The constructor set plugin_data to this, so every table entry reaches its own instance through
// it.
ClapJuceWrapper& ClapJuceWrapper::from (const clap_plugin_t* plugin)
{
    return *static_cast<ClapJuceWrapper*> (plugin->plugin_data);
}

ClapJuceWrapper::ClapJuceWrapper (const clap_host_t& hostToUse, const clap_plugin_descriptor_t& descriptor)
    : host (hostToUse)
{
    clapPlugin.desc = &descriptor;
    clapPlugin.plugin_data = this;
    // Each lambda captures nothing, so it converts to the plain function pointer the ABI expects.
    clapPlugin.init = [] (const clap_plugin_t* p) { return from (p).init(); };
    // The host's destroy call frees this heap object; the destructor then runs destroyInstance().
    clapPlugin.destroy = [] (const clap_plugin_t* p) { delete &from (p); };
    clapPlugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t, uint32_t maxFrames)
    { return from (p).activate (rate, maxFrames); };
    clapPlugin.deactivate = [] (const clap_plugin_t* p) { from (p).deactivate(); };
    clapPlugin.start_processing = [] (const clap_plugin_t* p)
    {
        // start_processing and stop_processing set ClapParameters' processing flag, which decides
        // whether a parameter change asks the host for a flush.
        from (p).parameters->setProcessing (true);
        return true;
    };
    clapPlugin.stop_processing = [] (const clap_plugin_t* p) { from (p).parameters->setProcessing (false); };
    clapPlugin.reset = [] (const clap_plugin_t* p) { from (p).processor->reset(); };
    clapPlugin.process = [] (const clap_plugin_t* p, const clap_process_t* process)
    { return process != nullptr ? from (p).process (*process) : CLAP_PROCESS_ERROR; };
    clapPlugin.get_extension = [] (const clap_plugin_t* p, const char* id) { return from (p).extension (id); };
    clapPlugin.on_main_thread = [] (const clap_plugin_t*) {};
}

ClapJuceWrapper::~ClapJuceWrapper()
{
    destroyInstance();
}

//==============================================================================
bool ClapJuceWrapper::init()
{
    // Both are looked up once here. Each is nullptr when the host lacks it, and every use checks
    // for that.
    hostGui = hostExtension<clap_host_gui_t> (host, CLAP_EXT_GUI);
    hostParams = hostExtension<clap_host_params_t> (host, CLAP_EXT_PARAMS);

    // JUCE is initialised before the event loop is built, since the loop works with JUCE's message
    // manager.
    juceRuntime = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    eventLoop = std::make_unique<ClapEventLoop> (host);

    // Processor and parameters are created where JUCE expects its message thread. When the event
    // loop runs its own thread, this happens under the message manager lock.
    eventLoop->callAsMessageThread ([this]
    {
        processor.reset (createPluginFilter());
        if (processor != nullptr)
            parameters = std::make_unique<ClapParameters> (*processor, host);
    });

    // A null processor fails init, and destroyInstance() later copes with the partly built state.
    return processor != nullptr;
}

void ClapJuceWrapper::destroyInstance()
{
    // eventLoop is null when init() never got that far, and then processor, parameters and editor
    // are null too.
    if (eventLoop != nullptr)
    {
        eventLoop->callAsMessageThread ([this]
        {
            // The editor goes first, because releaseEditor tells the processor about it.
            // Parameters go next, because their destructor removes listeners from the processor's
            // parameters, which die with the processor.
            releaseEditor();
            parameters.reset();
            processor.reset();
        });
    }

    // The loop goes before the JUCE runtime, following the order stated where the members are
    // declared.
    eventLoop.reset();
    juceRuntime.reset();
}

bool ClapJuceWrapper::activate (double sampleRate, uint32_t maxFrames)
{
    // A maxFrames of 0 still gives a one-sample block, so neither scratch nor the processor sees a
    // zero size.
    const auto blockSize = (int) juce::jmax (1u, maxFrames);
    // scratch is sized here, off the audio thread, so process() can stand in for missing host
    // channels without allocating.
    scratch.setSize (numChannels, blockSize);
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor->prepareToPlay (sampleRate, blockSize);
    return true;
}

void ClapJuceWrapper::deactivate()
{
    processor->releaseResources();
}

//==============================================================================
clap_process_status ClapJuceWrapper::process (const clap_process_t& block)
{
    // Host parameter changes are applied before the audio, so this block is rendered with them.
    parameters->applyEvents (block.in_events);

    const auto frames = block.frames_count;
    const auto* input = block.audio_inputs_count > 0 ? block.audio_inputs : nullptr;
    auto* output = block.audio_outputs_count > 0 ? block.audio_outputs : nullptr;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // Each channel is checked on its own: a host that supplies only one output channel gets
        // channel 1 rendered into scratch.
        const auto hostHasOutput = output != nullptr && output->data32 != nullptr
                                && (uint32_t) channel < output->channel_count && output->data32[channel] != nullptr;

        // Scratch holds only the frame count given at activate. For example, after activating with
        // 256 frames, a 512-frame block that lacks an output channel returns an error.
        if (! hostHasOutput && frames > (uint32_t) scratch.getNumSamples())
            return CLAP_PROCESS_ERROR;

        auto* destination = hostHasOutput ? output->data32[channel] : scratch.getWritePointer (channel);
        const auto* source = input != nullptr && input->data32 != nullptr && (uint32_t) channel < input->channel_count
                           ? input->data32[channel] : nullptr;

        // A missing input becomes silence. When the host processes in place, the input already
        // sits in the destination, so the copy is skipped.
        if (source == nullptr)
            std::memset (destination, 0, frames * sizeof (float));
        else if (source != destination)
            std::memcpy (destination, source, frames * sizeof (float));

        channels[(size_t) channel] = destination;
    }

    // ioBuffer only points at these channels; it owns no samples and allocates nothing.
    ioBuffer.setDataToReferTo (channels.data(), numChannels, (int) frames);
    processor->processBlock (ioBuffer, noMidi);

    // Changes made by the processor or editor since the last block go out with this block.
    parameters->drainTo (block.out_events);
    return CLAP_PROCESS_CONTINUE;
}

//==============================================================================
bool ClapJuceWrapper::saveState (const clap_ostream_t& stream)
{
    juce::MemoryBlock block;
    // The processor fills the block on the message thread; writing to the host's stream happens
    // afterwards, outside that call.
    eventLoop->callAsMessageThread ([&] { processor->getStateInformation (block); });
    return writeAll (stream, block.getData(), block.getSize());
}

bool ClapJuceWrapper::loadState (const clap_istream_t& stream)
{
    juce::MemoryBlock block;
    // An empty stream is refused instead of being passed to the processor as an empty state.
    if (! readAll (stream, block) || block.getSize() == 0)
        return false;

    eventLoop->callAsMessageThread ([&] { processor->setStateInformation (block.getData(), (int) block.getSize()); });

    // Every value may have changed, so the host is asked to read them all again.
    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (&host, CLAP_PARAM_RESCAN_VALUES);

    return true;
}

//==============================================================================
bool ClapJuceWrapper::createEditor (const char* api, bool isFloating)
{
    // This follows the same rule as is_api_supported: only embedded X11 windows are accepted.
    if (api == nullptr || std::strcmp (api, CLAP_WINDOW_API_X11) != 0 || isFloating)
        return false;

    eventLoop->callAsMessageThread ([this]
    {
        // A second create call reuses the existing editor.
        if (editor == nullptr && processor->hasEditor())
            editor.reset (processor->createEditorIfNeeded());

        if (editor != nullptr)
        {
            editor->addComponentListener (this);
            // The ratio is recorded so componentMovedOrResized can tell when the editor's shape
            // changes.
            lastAspectRatio = editorAspectRatio();
        }
    });

    return editor != nullptr;
}

void ClapJuceWrapper::destroyEditor()
{
    eventLoop->callAsMessageThread ([this] { releaseEditor(); });
}

void ClapJuceWrapper::releaseEditor()
{
    if (editor == nullptr)
        return;

    // The listener is removed before the editor is deleted. The processor is told before deletion,
    // so JUCE's AudioProcessor drops its pointer to the editor.
    editor->removeComponentListener (this);
    processor->editorBeingDeleted (editor.get());
    editor.reset();
}

double ClapJuceWrapper::editorAspectRatio() const
{
    // Callers check editor before calling this; a result of 0 means the editor keeps no fixed
    // shape.
    if (auto* constrainer = editor->getConstrainer())
        return constrainer->getFixedAspectRatio();

    return 0.0;
}

bool ClapJuceWrapper::getEditorSize (uint32_t& width, uint32_t& height) const
{
    if (editor == nullptr)
        return false;

    // The lambda's bool becomes this method's result through callAsMessageThread.
    return eventLoop->callAsMessageThread ([&]
    {
        width = (uint32_t) editor->getWidth();
        height = (uint32_t) editor->getHeight();
        return true;
    });
}

bool ClapJuceWrapper::getResizeHints (clap_gui_resize_hints_t& hints) const
{
    if (editor == nullptr)
        return false;

    return eventLoop->callAsMessageThread ([&]
    {
        const auto resizable = editor->isResizable();
        const auto ratio = editorAspectRatio();
        hints.can_resize_horizontally = resizable;
        hints.can_resize_vertically = resizable;
        hints.preserve_aspect_ratio = ratio > 0.0;
        // A ratio of 4/3 gives 13333:10000.
        hints.aspect_ratio_width = ratio > 0.0 ? (uint32_t) juce::roundToInt (ratio * aspectRatioDenominator) : 0;
        hints.aspect_ratio_height = ratio > 0.0 ? aspectRatioDenominator : 0;
        return true;
    });
}

bool ClapJuceWrapper::adjustEditorSize (uint32_t& width, uint32_t& height) const
{
    // An editor that cannot resize rejects every size, and that also makes setEditorSize fail.
    if (editor == nullptr || ! editor->isResizable())
        return false;

    return eventLoop->callAsMessageThread ([&]
    {
        // Host sizes are unsigned. Values above INT32_MAX / 4 are capped so the conversion to int
        // cannot wrap to a negative size.
        const auto limit = [] (uint32_t value) { return (int) juce::jmin (value, (uint32_t) INT32_MAX / 4); };
        auto size = juce::Point<int> (limit (width), limit (height));

        // Without a constrainer, the capped request is accepted as it stands.
        if (auto* constrainer = editor->getConstrainer())
            size = fitToShape (size, editorAspectRatio(), *constrainer);

        // A side is never reported as zero, even when the limits allow zero.
        width = (uint32_t) juce::jmax (1, size.x);
        height = (uint32_t) juce::jmax (1, size.y);
        return true;
    });
}

bool ClapJuceWrapper::setEditorSize (uint32_t width, uint32_t height)
{
    // The request is first snapped to the editor's shape and limits, so the editor receives a size
    // it will keep.
    if (! adjustEditorSize (width, height))
        return false;

    eventLoop->callAsMessageThread ([&]
    {
        // This marks the resize as coming from the host, so componentMovedOrResized does not send
        // it back as request_resize; the flag is restored when the lambda ends.
        const juce::ScopedValueSetter<bool> fromHost (resizingFromHost, true);
        editor->setSize ((int) width, (int) height);
    });

    return true;
}

bool ClapJuceWrapper::attachEditor (const clap_window_t& window)
{
    // This works only after createEditor, and only with an X11 parent.
    if (editor == nullptr || window.api == nullptr || std::strcmp (window.api, CLAP_WINDOW_API_X11) != 0)
        return false;

    eventLoop->callAsMessageThread ([&]
    {
        // Embedded in the host's window, as JUCE's own Linux plug-in wrappers do it.
        editor->setVisible (false);
        // The X11 window id is passed as a pointer-sized integer, the form addToDesktop takes for
        // a native parent.
        editor->addToDesktop (0, (void*) (juce::pointer_sized_uint) window.x11);
        editor->setVisible (true);
    });

    // Being on the desktop after addToDesktop is the sign that embedding worked.
    return editor->isOnDesktop();
}

bool ClapJuceWrapper::showEditor (bool shouldBeVisible)
{
    if (editor == nullptr)
        return false;

    eventLoop->callAsMessageThread ([&] { editor->setVisible (shouldBeVisible); });
    return true;
}

// The editor resizes itself (its corner, Dual Mono): tell the host, and tell it the new aspect.
void ClapJuceWrapper::componentMovedOrResized (juce::Component&, bool, bool wasResized)
{
    // Moves alone, resizes the host asked for, and every event when the host has no gui extension
    // are all ignored.
    if (! wasResized || resizingFromHost || hostGui == nullptr)
        return;

    const auto ratio = editorAspectRatio();
    // The hints are announced again only when the ratio really changes, for example from a 2:1
    // shape to a 1:1 shape.
    if (ratio != lastAspectRatio)
    {
        lastAspectRatio = ratio;
        if (hostGui->resize_hints_changed != nullptr)
            hostGui->resize_hints_changed (&host);
    }

    // The size request follows any hint change, so the host checks it against the new hints.
    if (hostGui->request_resize != nullptr)
        hostGui->request_resize (&host, (uint32_t) editor->getWidth(), (uint32_t) editor->getHeight());
}

//==============================================================================
const void* ClapJuceWrapper::extension (const char* id) const
{
    // A null id matches nothing.
    if (id == nullptr)
        return nullptr;

    // The tables are static and shared by every instance; each entry reaches its own instance
    // through from().
    const std::pair<const char*, const void*> table[] = {
        { CLAP_EXT_AUDIO_PORTS, &audioPortsExtension },
        { CLAP_EXT_PARAMS, &paramsExtension },
        { CLAP_EXT_STATE, &stateExtension },
        { CLAP_EXT_GUI, &guiExtension },
        { CLAP_EXT_LATENCY, &latencyExtension },
        { CLAP_EXT_TIMER_SUPPORT, &timerExtension },
        { CLAP_EXT_POSIX_FD_SUPPORT, &fdExtension },
    };

    // A linear string match. An unknown id returns nullptr, which tells the host the extension is
    // absent.
    for (const auto& [name, extensionTable] : table)
        if (std::strcmp (name, id) == 0)
            return extensionTable;

    return nullptr;
}

const clap_plugin_audio_ports_t ClapJuceWrapper::audioPortsExtension = {
    [] (const clap_plugin_t*, bool) -> uint32_t { return 1; },
    [] (const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
    {
        // Only port 0 exists in each direction, matching the count of 1 above.
        if (index != 0 || info == nullptr)
            return false;

        // The struct is zeroed first, so fields not set below and the tail of name stay zero, and
        // strncpy leaves name terminated.
        std::memset (info, 0, sizeof (*info));
        info->id = 0;
        std::strncpy (info->name, isInput ? "Input" : "Output", CLAP_NAME_SIZE - 1);
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = numChannels;
        info->port_type = CLAP_PORT_STEREO;
        // Each port is paired with port 0 of the other direction, so the host may pass one buffer
        // for both, and process() then skips the copy.
        info->in_place_pair = 0;
        return true;
    },
};

const clap_plugin_params_t ClapJuceWrapper::paramsExtension = {
    [] (const clap_plugin_t* p) { return from (p).parameters->count(); },
    [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
    { return info != nullptr && from (p).parameters->getInfo (index, *info); },
    [] (const clap_plugin_t* p, clap_id id, double* value)
    { return value != nullptr && from (p).parameters->getValue (id, *value); },
    [] (const clap_plugin_t* p, clap_id id, double value, char* buffer, uint32_t capacity)
    { return from (p).parameters->valueToText (id, value, buffer, capacity); },
    [] (const clap_plugin_t* p, clap_id id, const char* text, double* value)
    { return value != nullptr && from (p).parameters->textToValue (id, text, *value); },
    [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
    {
        // This is the flush outside processing: host changes are applied and pending plug-in
        // changes are sent in the same call.
        auto& parameters = *from (p).parameters;
        parameters.applyEvents (in);
        parameters.drainTo (out);
    },
};

const clap_plugin_state_t ClapJuceWrapper::stateExtension = {
    [] (const clap_plugin_t* p, const clap_ostream_t* stream)
    { return stream != nullptr && stream->write != nullptr && from (p).saveState (*stream); },
    [] (const clap_plugin_t* p, const clap_istream_t* stream)
    { return stream != nullptr && stream->read != nullptr && from (p).loadState (*stream); },
};

const clap_plugin_gui_t ClapJuceWrapper::guiExtension = {
    [] (const clap_plugin_t*, const char* api, bool isFloating)
    { return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! isFloating; },
    [] (const clap_plugin_t*, const char** api, bool* isFloating)
    {
        // An embedded X11 window is the preferred form, and the only one createEditor accepts.
        if (api == nullptr || isFloating == nullptr)
            return false;

        *api = CLAP_WINDOW_API_X11;
        *isFloating = false;
        return true;
    },
    [] (const clap_plugin_t* p, const char* api, bool isFloating) { return from (p).createEditor (api, isFloating); },
    [] (const clap_plugin_t* p) { from (p).destroyEditor(); },
    // X11 gives no per-window scale: JUCE reads the display's scale itself.
    [] (const clap_plugin_t*, double) { return false; },
    [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
    { return width != nullptr && height != nullptr && from (p).getEditorSize (*width, *height); },
    [] (const clap_plugin_t* p)
    {
        // This reads isResizable on the message thread directly, giving the same answer as
        // getResizeHints' can_resize fields.
        auto& self = from (p);
        return self.editor != nullptr && self.eventLoop->callAsMessageThread ([&] { return self.editor->isResizable(); });
    },
    [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints)
    { return hints != nullptr && from (p).getResizeHints (*hints); },
    [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
    { return width != nullptr && height != nullptr && from (p).adjustEditorSize (*width, *height); },
    [] (const clap_plugin_t* p, uint32_t width, uint32_t height) { return from (p).setEditorSize (width, height); },
    [] (const clap_plugin_t* p, const clap_window_t* window) { return window != nullptr && from (p).attachEditor (*window); },
    // Embedded only: there is no floating window to be transient for, nor to title.
    [] (const clap_plugin_t*, const clap_window_t*) { return false; },
    [] (const clap_plugin_t*, const char*) {},
    [] (const clap_plugin_t* p) { return from (p).showEditor (true); },
    [] (const clap_plugin_t* p) { return from (p).showEditor (false); },
};

// A negative latency from the processor is reported as 0.
const clap_plugin_latency_t ClapJuceWrapper::latencyExtension = {
    [] (const clap_plugin_t* p) { return (uint32_t) juce::jmax (0, from (p).processor->getLatencySamples()); },
};

const clap_plugin_timer_support_t ClapJuceWrapper::timerExtension = {
    [] (const clap_plugin_t* p, clap_id timerId)
    {
        // The host may call before init() or after destroyInstance(), when eventLoop is null; such
        // calls are dropped.
        if (auto& loop = from (p).eventLoop)
            loop->onTimer (timerId);
    },
};

const clap_plugin_posix_fd_support_t ClapJuceWrapper::fdExtension = {
    [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t)
    {
        // The flags are not read: onFd runs JUCE's callback for the fd whatever they say.
        if (auto& loop = from (p).eventLoop)
            loop->onFd (fd);
    },
};
