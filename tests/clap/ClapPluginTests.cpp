// The built Drovamatv2.clap driven through the CLAP ABI by a minimal host, both with a host that
// drives the plug-in's event loop (timers + fds) and with one that does not (the plug-in then
// runs a message thread of its own).

#include "clap/ClapModule.h"
#include "clap/ClapTestHost.h"

#include "clap/X11ParentWindow.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
// This is the only id the factory creates. ClapEntryTest checks that any other id gets nullptr.
constexpr const char* pluginId = "com.kestrow.drovamatv2";
constexpr double sampleRate = 48000.0;
// The largest block passed to activate. Every process call stays at or below it, and the last
// block of the pass-through test uses 256 / 3 = 85 frames.
constexpr uint32_t maxFrames = 256;

//==============================================================================
// Host-side helpers

class Instance
{
public:
    // Creates the plug-in through the module's factory with this host's clap_host, and plugin is
    // nullptr if the factory refuses. init is left to the caller (makeInstance), so an instance
    // can also be destroyed without being initialised.
    Instance (const ClapModule& module, ClapTestHost& hostToUse)
        : host (hostToUse),
          plugin (module.factory->create_plugin (module.factory, host.host(), pluginId))
    {
    }

    // destroy is called even on an instance that was never initialised, which the last test
    // depends on.
    ~Instance()
    {
        if (plugin != nullptr)
            plugin->destroy (plugin);
    }

    // A copy would destroy the same plug-in twice.
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // Returns whatever get_extension gives, nullptr when the plug-in lacks the extension. The
    // caller must pick the type that goes with the id.
    template <typename Extension>
    const Extension* extension (const char* id) const
    {
        return static_cast<const Extension*> (plugin->get_extension (plugin, id));
    }

    // These dereference the extension without a check, so they assume the plug-in offers it. A
    // missing extension crashes here instead of failing the test.
    const clap_plugin_params_t& params() const { return *extension<clap_plugin_params_t> (CLAP_EXT_PARAMS); }
    const clap_plugin_state_t& state() const { return *extension<clap_plugin_state_t> (CLAP_EXT_STATE); }
    const clap_plugin_gui_t& gui() const { return *extension<clap_plugin_gui_t> (CLAP_EXT_GUI); }

    // Reads the current plain value. If get_value fails, the result stays -1 and a non-fatal
    // failure naming the id is recorded.
    double value (clap_id id) const
    {
        double result = -1.0;
        EXPECT_TRUE (params().get_value (plugin, id, &result)) << "id " << id;
        return result;
    }

    // Pumps the host loop until the condition holds; false after the deadline.
    bool pumpUntil (const std::function<bool()>& condition, int deadlineMs = 5000)
    {
        // The condition is checked before any pumping, so one that already holds returns at once.
        // Each round pumps one step and sleeps 2 ms, which gives about 2500 rounds for the 5000 ms
        // default.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (deadlineMs);

        while (! condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;

            host.pump (*plugin, 1);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        return true;
    }

    // Only a reference is kept, so the host must outlive the Instance.
    ClapTestHost& host;
    const clap_plugin_t* plugin;
};

// Builds a change at sample time 0 with -1 in the note, port, channel and key fields, which aims
// it at the parameter as a whole and not at one note or channel.
clap_event_param_value_t paramValue (clap_id id, double value)
{
    clap_event_param_value_t event {};
    event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    event.param_id = id;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    return event;
}

// Presents an owned vector of parameter events as a clap_input_events_t. The callbacks find the
// object again through ctx, so the object must not move or be copied once list is handed out.
class InputEvents
{
public:
    explicit InputEvents (std::vector<clap_event_param_value_t> eventsToSend = {})
        : events (std::move (eventsToSend))
    {
        list.ctx = this;
        list.size = [] (const clap_input_events_t* l) { return (uint32_t) self (l).events.size(); };
        // at() throws on an index past the end instead of reading beyond the vector.
        list.get = [] (const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t*
        { return &self (l).events.at (index).header; };
    }

    clap_input_events_t list {};

private:
    static InputEvents& self (const clap_input_events_t* l) { return *static_cast<InputEvents*> (l->ctx); }
    std::vector<clap_event_param_value_t> events;
};

// Collects what the plug-in pushes. Parameter-value events are copied whole into values, and every
// other event is kept only as its type.
class OutputEvents
{
public:
    OutputEvents()
    {
        // Room enough that pushing from the audio thread does not allocate there.
        values.reserve (256);
        otherTypes.reserve (256);
        list.ctx = this;
        // Every push is accepted, so the plug-in never sees a full queue. A push past the 256
        // reserved of one kind would allocate.
        list.try_push = [] (const clap_output_events_t* l, const clap_event_header_t* header)
        {
            auto& self = *static_cast<OutputEvents*> (l->ctx);
            // The cast relies on the header being the first member of the parameter-value event.
            if (header->type == CLAP_EVENT_PARAM_VALUE)
                self.values.push_back (*reinterpret_cast<const clap_event_param_value_t*> (header));
            else
                self.otherTypes.push_back (header->type);
            return true;
        };
    }

    // Returns the last event for the id, so a parameter pushed twice reports its final value, and
    // nullptr means it never came out. The pointer points into values and becomes stale if further
    // pushes reallocate.
    const clap_event_param_value_t* valueFor (clap_id id) const
    {
        const clap_event_param_value_t* last = nullptr;
        for (const auto& event : values)
            if (event.param_id == id)
                last = &event;
        return last;
    }

    clap_output_events_t list {};
    std::vector<clap_event_param_value_t> values;
    std::vector<uint16_t> otherTypes;
};

// Takes at most maxChunk bytes per call, as a host writing to a pipe or file might.
class ByteSink
{
public:
    // With failing set, every write returns -1 and stores nothing, to see how save handles a
    // broken stream.
    explicit ByteSink (size_t maxChunkToUse, bool failing = false)
        : maxChunk (maxChunkToUse), fails (failing)
    {
        stream.ctx = this;
        stream.write = [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
        {
            auto& self = *static_cast<ByteSink*> (s->ctx);
            if (self.fails)
                return -1;
            // These are short writes. With maxChunk 7, a 20-byte write stores 7 and returns 7, and
            // the plug-in must call again for the remaining 13.
            const auto count = std::min<uint64_t> (size, self.maxChunk);
            self.bytes.insert (self.bytes.end(), static_cast<const char*> (data), static_cast<const char*> (data) + count);
            return (int64_t) count;
        };
    }

    clap_ostream_t stream {};
    std::vector<char> bytes;

private:
    size_t maxChunk;
    bool fails;
};

// Serves its own copy of the bytes in reads of at most maxChunk. As with ByteSink, ctx points at
// this object, so the object must stay where it is.
class ByteSource
{
public:
    ByteSource (std::vector<char> bytesToGive, size_t maxChunkToUse, bool failing = false)
        : bytes (std::move (bytesToGive)), maxChunk (maxChunkToUse), fails (failing)
    {
        stream.ctx = this;
        stream.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
        {
            auto& self = *static_cast<ByteSource*> (s->ctx);
            if (self.fails)
                return -1;
            // A read never returns more than is left. With 10 bytes, position 8 and maxChunk 7, a
            // read of 64 returns 2, and the next read returns 0, the end of the stream.
            const auto count = std::min<uint64_t> ({ size, self.maxChunk, self.bytes.size() - self.position });
            // At the end of the data, memcpy is not reached, so an empty source never hands its
            // data pointer to memcpy.
            if (count > 0)
                std::memcpy (buffer, self.bytes.data() + self.position, count);
            self.position += count;
            return (int64_t) count;
        };
    }

    clap_istream_t stream {};

private:
    std::vector<char> bytes;
    size_t position = 0;
    size_t maxChunk;
    bool fails;
};

// Runs one process() call on a thread of its own, as the host's audio thread would, counting the
// heap allocations made there (the plug-in's operator new calls resolve to this executable's).
clap_process_status processOnAudioThread (const clap_plugin_t& plugin, float** in, float** out, uint32_t frames,
                                          const clap_input_events_t& inEvents, const clap_output_events_t& outEvents,
                                          size_t* allocations = nullptr)
{
    // Each buffer has two channels, no 64-bit data, zero latency and an empty constant mask.
    clap_audio_buffer_t input { in, nullptr, 2, 0, 0 };
    clap_audio_buffer_t output { out, nullptr, 2, 0, 0 };

    clap_process_t process {};
    process.frames_count = frames;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = &inEvents;
    process.out_events = &outEvents;

    clap_process_status status = CLAP_PROCESS_ERROR;
    // The counter is created and read on the audio thread around the process call alone. join
    // ensures the writes to status and *allocations are finished before the caller reads them.
    std::thread audio ([&]
    {
        const testsupport::ScopedAllocationCounter counter;
        status = plugin.process (&plugin, &process);
        if (allocations != nullptr)
            *allocations = counter.allocations();
    });
    audio.join();
    return status;
}

// The same plain value a stepped host parameter would hold, within the 0.01 knob step.
bool sameValue (double a, double b) { return std::abs (a - b) < 0.006; }

//==============================================================================
enum class HostKind
{
    drivesEventLoop,
    noEventLoop,
};

// Gives the instantiated tests readable suffixes such as ClapPluginTest.X/HostDrivenLoop in place
// of the parameter's index.
std::string hostKindName (const testing::TestParamInfo<HostKind>& info)
{
    return info.param == HostKind::drivesEventLoop ? "HostDrivenLoop" : "OwnMessageThread";
}

class ClapPluginTest : public testing::TestWithParam<HostKind>
{
protected:
    // One module is loaded for the whole suite and shared by every test and both host kinds. It is
    // unloaded only after the last test.
    static void SetUpTestSuite() { module = std::make_unique<ClapModule> (DROVAMAT_CLAP_PATH); }
    static void TearDownTestSuite() { module.reset(); }

    // If loading failed, each test fails with the loader's message instead of crashing on a null
    // factory.
    void SetUp() override { ASSERT_TRUE (module->isLoaded()) << module->error(); }

    // Passing true makes a host that drives the plug-in's loop, to match the test parameter.
    std::unique_ptr<ClapTestHost> makeHost() const
    {
        return std::make_unique<ClapTestHost> (GetParam() == HostKind::drivesEventLoop);
    }

    // A created and initialised instance on a host of this test's kind.
    std::unique_ptr<Instance> makeInstance (ClapTestHost& host) const
    {
        // EXPECT is used instead of ASSERT because ASSERT cannot return from a function that
        // returns a value, so the caller still gets the instance.
        auto instance = std::make_unique<Instance> (*module, host);
        EXPECT_NE (instance->plugin, nullptr);
        EXPECT_TRUE (instance->plugin->init (instance->plugin));
        return instance;
    }

    // Defined out of class below, and null until SetUpTestSuite runs.
    static std::unique_ptr<ClapModule> module;
};

std::unique_ptr<ClapModule> ClapPluginTest::module;

//==============================================================================
TEST (ClapEntryTest, DescribesOnePluginAndRefusesOthers)
{
    // Loaded on its own, because this plain TEST does not belong to the fixture.
    ClapModule module (DROVAMAT_CLAP_PATH);
    ASSERT_TRUE (module.isLoaded()) << module.error();

    EXPECT_EQ (module.entry->clap_version.major, 1u);
    // An unknown factory id must give nullptr, not some default factory.
    EXPECT_EQ (module.entry->get_factory ("clap.no-such-factory"), nullptr);
    ASSERT_EQ (module.factory->get_plugin_count (module.factory), 1u);
    // Index 1 is one past the single plug-in, so there is no descriptor.
    EXPECT_EQ (module.factory->get_plugin_descriptor (module.factory, 1), nullptr);

    const auto* descriptor = module.factory->get_plugin_descriptor (module.factory, 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->id, pluginId);
    EXPECT_STREQ (descriptor->name, "Drovamatv2");
    EXPECT_STREQ (descriptor->vendor, "Kestrow Audio Works");
    EXPECT_STREQ (descriptor->version, "2.7.1");

    std::vector<std::string> features;
    // features is a null-terminated array of strings, walked up to its terminating nullptr.
    for (auto* feature = descriptor->features; *feature != nullptr; ++feature)
        features.emplace_back (*feature);
    EXPECT_NE (std::find (features.begin(), features.end(), "audio-effect"), features.end());
    EXPECT_NE (std::find (features.begin(), features.end(), "stereo"), features.end());

    // A host is needed only to pass to create_plugin, and an unknown id must be refused with
    // nullptr.
    ClapTestHost host (true);
    EXPECT_EQ (module.factory->create_plugin (module.factory, host.host(), "com.kestrow.other"), nullptr);
}

TEST_P (ClapPluginTest, OffersOneStereoMainPortEachWayAndNoLatency)
{
    auto host = makeHost();
    auto instance = makeInstance (*host);
    auto* ports = instance->extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE (ports, nullptr);

    // The same checks run for the input side (true) and the output side (false).
    for (const bool isInput : { true, false })
    {
        ASSERT_EQ (ports->count (instance->plugin, isInput), 1u);

        clap_audio_port_info_t info {};
        ASSERT_TRUE (ports->get (instance->plugin, 0, isInput, &info));
        EXPECT_EQ (info.channel_count, 2u);
        EXPECT_STREQ (info.port_type, "stereo");
        EXPECT_NE (info.flags & CLAP_AUDIO_PORT_IS_MAIN, 0u);
        // Index 1 is past the only port on each side.
        EXPECT_FALSE (ports->get (instance->plugin, 1, isInput, &info));
    }

    auto* latency = instance->extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    ASSERT_NE (latency, nullptr);
    EXPECT_EQ (latency->get (instance->plugin), 0u);

    // The plug-in registers exactly one timer with a host that drives the loop and none with the
    // other kind.
    if (host->drivesEventLoop())
        EXPECT_EQ (host->timerCount(), 1u);
    else
        EXPECT_EQ (host->timerCount(), 0u);
}

// One row per CLAP parameter as get_info should report it. The minimum is 0 for every row, and max
// and default are plain values, not normalised ones.
struct ExpectedParameter
{
    clap_id id;
    const char* name;
    double max;
    double defaultValue;
    bool stepped;
    bool automatable;
};

// Listed in the plug-in's host order, but the ids skip 4, 9 and 13 and are out of order, so the
// test matches rows by id, not by index. Only Display Brightness has a nonzero default (8), and
// the last two are not automatable.
constexpr ExpectedParameter expectedParameters[] = {
    { 0, "Attack", 255, 0, false, true },      { 1, "Release", 255, 0, false, true },
    { 2, "Input", 255, 0, false, true },       { 3, "Output", 255, 0, false, true },
    { 8, "Threshold", 255, 0, false, true },   { 10, "Mode", 10, 0, false, true },
    { 11, "ScFilter", 255, 0, false, true },   { 12, "Mix", 255, 0, false, true },
    { 17, "Input2", 255, 0, false, true },     { 15, "Attack2", 255, 0, false, true },
    { 18, "Output2", 255, 0, false, true },    { 19, "Threshold2", 255, 0, false, true },
    { 16, "Release2", 255, 0, false, true },   { 20, "ScFilter2", 255, 0, false, true },
    { 21, "Mix2", 255, 0, false, true },       { 14, "Bypass", 1, 0, true, true },
    { 5, "Autogain", 1, 0, true, true },       { 22, "Dual Mono", 1, 0, true, true },
    { 6, "Meter Image", 20, 0, true, false },  { 7, "Display Brightness", 15, 8, true, false },
};

TEST_P (ClapPluginTest, ParametersMatchTheProcessorTable)
{
    auto host = makeHost();
    auto instance = makeInstance (*host);
    const auto& params = instance->params();

    // This count must match the expected table, which has 20 rows.
    ASSERT_EQ (params.count (instance->plugin), std::size (expectedParameters));

    // Keying by id catches a duplicated id and lets rows be checked whatever index order the
    // plug-in uses.
    std::map<clap_id, clap_param_info_t> byId;
    for (uint32_t index = 0; index < params.count (instance->plugin); ++index)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (params.get_info (instance->plugin, index, &info));
        EXPECT_TRUE (byId.emplace (info.id, info).second) << "duplicate id " << info.id;
    }

    clap_param_info_t unused {};
    // Index 20 is one past the last parameter and must be refused.
    EXPECT_FALSE (params.get_info (instance->plugin, (uint32_t) std::size (expectedParameters), &unused));

    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE (expected.name);
        ASSERT_EQ (byId.count (expected.id), 1u);
        // The key exists after the count check, so operator[] inserts nothing.
        const auto& info = byId[expected.id];
        EXPECT_STREQ (info.name, expected.name);
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, expected.max);
        EXPECT_EQ (info.default_value, expected.defaultValue);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, expected.stepped);
        EXPECT_EQ ((info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0, expected.automatable);
        // Every parameter starts at its default, so Display Brightness starts at 8.
        EXPECT_EQ (instance->value (expected.id), expected.defaultValue);
    }
}

TEST_P (ClapPluginTest, ParameterTextsRoundTripAndNonsenseIsRefused)
{
    auto host = makeHost();
    auto instance = makeInstance (*host);
    const auto& params = instance->params();

    // The values cover a knob with a fraction, the top of a 0..255 range, stepped Mode, both
    // switch states, the top of Meter Image, and one Display Brightness step.
    const struct { clap_id id; double value; } roundTrips[] = {
        { 0, 12.5 }, { 3, 255.0 }, { 10, 7.0 }, { 14, 1.0 }, { 22, 0.0 }, { 6, 20.0 }, { 7, 3.0 },
    };

    for (const auto& [id, value] : roundTrips)
    {
        char text[64] {};
        ASSERT_TRUE (params.value_to_text (instance->plugin, id, value, text, sizeof (text))) << id;
        EXPECT_GT (std::strlen (text), 0u);

        double parsed = -1.0;
        ASSERT_TRUE (params.text_to_value (instance->plugin, id, text, &parsed)) << id << " '" << text << "'";
        // The text need not reproduce the value exactly, but it must parse back to within
        // sameValue's 0.006.
        EXPECT_TRUE (sameValue (parsed, value)) << id << " '" << text << "' -> " << parsed;
    }

    // Empty text, a word, only spaces, and the unknown id 99 must all be refused.
    const struct { clap_id id; const char* text; } refused[] = {
        { 0, "" }, { 0, "loud" }, { 6, "   " }, { 99, "1" },
    };

    for (const auto& [id, text] : refused)
    {
        double parsed = -1.0;
        EXPECT_FALSE (params.text_to_value (instance->plugin, id, text, &parsed)) << id << " '" << text << "'";
    }

    // There is room for 3 characters and the terminator. 123.45 must still convert, cut to fit,
    // with the text ending inside the 4 bytes.
    char small[4] {};
    EXPECT_TRUE (params.value_to_text (instance->plugin, 0, 123.45, small, sizeof (small)));
    EXPECT_LT (std::strlen (small), sizeof (small));
    // An unknown id is refused even when the buffer is valid.
    EXPECT_FALSE (params.value_to_text (instance->plugin, 99, 1.0, small, sizeof (small)));
}

TEST_P (ClapPluginTest, AudioPassesThroughAndHostValuesMoveParametersWithoutEcho)
{
    auto host = makeHost();
    auto instance = makeInstance (*host);
    auto* plugin = instance->plugin;

    // Activated at 48 kHz with blocks of 1 to 256 frames. Processing must be started before any
    // process call.
    ASSERT_TRUE (plugin->activate (plugin, sampleRate, 1, maxFrames));
    ASSERT_TRUE (plugin->start_processing (plugin));

    std::vector<float> inLeft (maxFrames), inRight (maxFrames), outLeft (maxFrames), outRight (maxFrames);
    float* in[] = { inLeft.data(), inRight.data() };
    float* out[] = { outLeft.data(), outRight.data() };

    // There are three full blocks and a short last one of 85 frames. Block 1 carries two host
    // changes: Attack to 100 and Dual Mono on.
    for (uint32_t block = 0; block < 4; ++block)
    {
        const auto frames = block == 3 ? maxFrames / 3 : maxFrames;
        for (uint32_t i = 0; i < frames; ++i)
        {
            // A sine that continues across blocks. The right channel is halved and inverted so the
            // two channels differ, which lets a swap or a copy between them show.
            inLeft[i] = std::sin (0.01f * (float) (i + block * maxFrames));
            inRight[i] = -0.5f * inLeft[i];
        }
        // The outputs are prefilled with 9, which a sine never reaches, so any frame the plug-in
        // leaves unwritten fails the comparison.
        std::fill (outLeft.begin(), outLeft.end(), 9.0f);
        std::fill (outRight.begin(), outRight.end(), 9.0f);

        InputEvents inEvents (block == 1 ? std::vector<clap_event_param_value_t> { paramValue (0, 100.0), paramValue (22, 1.0) }
                                         : std::vector<clap_event_param_value_t> {});
        OutputEvents outEvents;

        size_t allocations = 0;
        // Zero allocations are required in every block, including the one with incoming events and
        // the one that pushes an outgoing event.
        ASSERT_EQ (processOnAudioThread (*plugin, in, out, frames, inEvents.list, outEvents.list, &allocations), CLAP_PROCESS_CONTINUE);
        EXPECT_EQ (allocations, 0u) << "block " << block;
        if (block == 1)
        {
            // Dual Mono switched on by the host copies Attack to Attack2: the processor's own
            // change leaves for the host in the same block.
            ASSERT_NE (outEvents.valueFor (15), nullptr);
            EXPECT_TRUE (sameValue (outEvents.valueFor (15)->value, 100.0));
        }
        EXPECT_TRUE (std::equal (inLeft.begin(), inLeft.begin() + frames, outLeft.begin())) << "block " << block;
        EXPECT_TRUE (std::equal (inRight.begin(), inRight.begin() + frames, outRight.begin())) << "block " << block;
        // The host's own Attack change must not be echoed back. In block 1 only the derived change
        // to Attack2 goes out.
        EXPECT_EQ (outEvents.valueFor (0), nullptr) << "the host's own value came back";

        // The host's loop is pumped between blocks, as a host's main thread runs alongside its
        // audio thread.
        host->pump (*plugin, 3);
    }

    // The values set in block 1 remain after the later blocks that carry no events.
    EXPECT_TRUE (sameValue (instance->value (0), 100.0));
    EXPECT_EQ (instance->value (22), 1.0);

    // In place: the host hands the same buffers in and out.
    std::vector<float> expectedLeft (inLeft), expectedRight (inRight);
    // in is passed as both input and output. It holds 85 samples from the short block and the rest
    // from block 2, and all 256 must come back unchanged.
    InputEvents none;
    OutputEvents outEvents;
    ASSERT_EQ (processOnAudioThread (*plugin, in, in, maxFrames, none.list, outEvents.list), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (inLeft, expectedLeft);
    EXPECT_EQ (inRight, expectedRight);

    // Processing is stopped before deactivation, in the reverse order of start.
    plugin->stop_processing (plugin);
    plugin->deactivate (plugin);
}

TEST_P (ClapPluginTest, StateRoundTripsThroughChunkedStreamsAndReachesTheHost)
{
    // A 1-byte chunk makes the plug-in loop over every byte, 7 splits the data at odd offsets, and
    // 1 << 20 lets the state move in a single call.
    for (const size_t chunk : { (size_t) 1, (size_t) 7, (size_t) 1 << 20 })
    {
        SCOPED_TRACE ("chunk " + std::to_string (chunk));

        auto sourceHost = makeHost();
        auto source = makeInstance (*sourceHost);
        // Input goes to 200, Display Brightness to 3 and Autogain on, so one knob, one stepped
        // value and one switch are off their defaults.
        InputEvents changes ({ paramValue (2, 200.0), paramValue (7, 3.0), paramValue (5, 1.0) });
        OutputEvents ignored;
        // flush applies the changes without any process call.
        source->params().flush (source->plugin, &changes.list, &ignored.list);
        ASSERT_TRUE (sameValue (source->value (2), 200.0));

        ByteSink sink (chunk);
        ASSERT_TRUE (source->state().save (source->plugin, &sink.stream));
        ASSERT_FALSE (sink.bytes.empty());
        // The source is destroyed before the target is made, so only the bytes carry the state
        // across.
        source.reset();

        auto targetHost = makeHost();
        auto target = makeInstance (*targetHost);
        // The target reads with the same chunk size the source wrote with.
        ByteSource bytes (sink.bytes, chunk);
        ASSERT_TRUE (target->state().load (target->plugin, &bytes.stream));

        EXPECT_TRUE (sameValue (target->value (2), 200.0));
        EXPECT_EQ (target->value (7), 3.0);
        EXPECT_EQ (target->value (5), 1.0);
        // Attack was never changed and must stay at its default 0 after the load.
        EXPECT_EQ (target->value (0), 0.0);
        // The load must have made the plug-in ask its host for a value rescan at least once.
        EXPECT_GE (targetHost->valueRescans.load(), 1);

        // The loaded values also reach the host as events at its next flush.
        EXPECT_GE (targetHost->flushRequests.load(), 1);
        InputEvents none;
        OutputEvents out;
        // The input list is empty, so the output list carries only what the plug-in sends on its
        // own, here the loaded values.
        target->params().flush (target->plugin, &none.list, &out.list);
        ASSERT_NE (out.valueFor (2), nullptr);
        EXPECT_TRUE (sameValue (out.valueFor (2)->value, 200.0));
        ASSERT_NE (out.valueFor (7), nullptr);
        EXPECT_EQ (out.valueFor (7)->value, 3.0);

        // Saving again gives the same values back.
        ByteSink again (chunk);
        ASSERT_TRUE (target->state().save (target->plugin, &again.stream));
        // A third instance checks that the target's own save holds what it loaded.
        auto checkHost = makeHost();
        auto check = makeInstance (*checkHost);
        ByteSource againBytes (again.bytes, chunk);
        ASSERT_TRUE (check->state().load (check->plugin, &againBytes.stream));
        EXPECT_TRUE (sameValue (check->value (2), 200.0));
    }
}

TEST_P (ClapPluginTest, BrokenStreamsFailCleanly)
{
    auto host = makeHost();
    auto instance = makeInstance (*host);

    // A sink that fails on its first write must make save return false.
    ByteSink failingSink (64, true);
    EXPECT_FALSE (instance->state().save (instance->plugin, &failingSink.stream));

    ByteSource failingSource ({ 'x', 'y' }, 64, true);
    EXPECT_FALSE (instance->state().load (instance->plugin, &failingSource.stream));

    // An empty stream is not a valid state.
    ByteSource empty ({}, 64);
    EXPECT_FALSE (instance->state().load (instance->plugin, &empty.stream));

    // Bytes that are no state of ours leave the parameters alone.
    ByteSource garbage (std::vector<char> (100, 'g'), 64);
    // The result is not checked, only that the values stay: Display Brightness keeps its default
    // 8.
    instance->state().load (instance->plugin, &garbage.stream);
    EXPECT_EQ (instance->value (7), 8.0);
}

//==============================================================================
TEST_P (ClapPluginTest, EditorEmbedsInAnX11ParentAndFollowsHostSizes)
{
    // Stands in as the host's window. Without a display the test is skipped, not failed.
    X11ParentWindow parent;
    if (! parent.isOpen())
        GTEST_SKIP() << "no X display";

    auto host = makeHost();
    auto instance = makeInstance (*host);
    const auto& gui = instance->gui();
    auto* plugin = instance->plugin;

    // Only embedded x11 is supported. Floating windows and other APIs are refused, and create
    // fails for win32.
    EXPECT_TRUE (gui.is_api_supported (plugin, "x11", false));
    EXPECT_FALSE (gui.is_api_supported (plugin, "x11", true));
    EXPECT_FALSE (gui.is_api_supported (plugin, "cocoa", false));
    EXPECT_FALSE (gui.create (plugin, "win32", false));

    const char* api = nullptr;
    bool floating = true;
    // floating starts as true so the check shows that the plug-in wrote false.
    ASSERT_TRUE (gui.get_preferred_api (plugin, &api, &floating));
    EXPECT_STREQ (api, "x11");
    EXPECT_FALSE (floating);

    ASSERT_TRUE (gui.create (plugin, "x11", false));

    uint32_t width = 0, height = 0;
    ASSERT_TRUE (gui.get_size (plugin, &width, &height));
    EXPECT_GT (width, 0u);
    EXPECT_GT (height, 0u);

    EXPECT_TRUE (gui.can_resize (plugin));
    clap_gui_resize_hints_t hints {};
    ASSERT_TRUE (gui.get_resize_hints (plugin, &hints));
    EXPECT_TRUE (hints.can_resize_horizontally && hints.can_resize_vertically);
    // The editor keeps its aspect, so its initial size must already be within 0.01 of the hint's
    // ratio.
    ASSERT_TRUE (hints.preserve_aspect_ratio);
    const auto aspect = (double) hints.aspect_ratio_width / hints.aspect_ratio_height;
    EXPECT_NEAR ((double) width / height, aspect, 0.01);

    clap_window_t window {};
    window.api = "x11";
    window.x11 = parent.windowId();
    ASSERT_TRUE (gui.set_parent (plugin, &window));
    ASSERT_TRUE (gui.show (plugin));
    // Pumped until a child window appears under the parent, for up to 5 s.
    EXPECT_TRUE (instance->pumpUntil ([&] { return parent.childCount() > 0; })) << "no child window under the host's";

    // Sizes the host asks for are fitted to the editor's aspect, and then taken as they are.
    const uint32_t asks[][2] = { { 1000, 1000 }, { 2000, 300 }, { 2000, 609 }, { 400, 900 }, { 1601, 487 } };
    // The asks are square, very wide, near the aspect, tall, and odd-sized. Each result must keep
    // the aspect within 0.02 and never exceed what was asked, and set_size must then take it
    // exactly.
    for (const auto& ask : asks)
    {
        uint32_t w = ask[0], h = ask[1];
        ASSERT_TRUE (gui.adjust_size (plugin, &w, &h));
        EXPECT_NEAR ((double) w / h, aspect, 0.02) << ask[0] << "x" << ask[1] << " -> " << w << "x" << h;
        EXPECT_TRUE (w <= ask[0] && h <= ask[1]) << ask[0] << "x" << ask[1] << " -> " << w << "x" << h;

        ASSERT_TRUE (gui.set_size (plugin, w, h));
        uint32_t gotWidth = 0, gotHeight = 0;
        ASSERT_TRUE (gui.get_size (plugin, &gotWidth, &gotHeight));
        EXPECT_EQ (gotWidth, w);
        EXPECT_EQ (gotHeight, h);
    }

    // Sizes the host set itself must not come back as resize requests.
    EXPECT_EQ (host->resizeRequests.load(), 0) << "sizes the host set came back as requests";

    // Dual Mono makes the editor taller by itself: the host hears of the new size and shape.
    InputEvents dualMono ({ paramValue (22, 1.0) });
    OutputEvents ignored;
    // Dual Mono is switched on through flush. The editor must then ask the host for a resize and
    // report a ratio narrower than before.
    instance->params().flush (plugin, &dualMono.list, &ignored.list);
    EXPECT_TRUE (instance->pumpUntil ([&] { return host->resizeRequests.load() > 0; })) << "no resize request";
    EXPECT_GE (host->resizeHintChanges.load(), 1);
    ASSERT_TRUE (gui.get_resize_hints (plugin, &hints));
    ASSERT_TRUE (gui.get_size (plugin, &width, &height));
    EXPECT_LT ((double) hints.aspect_ratio_width / hints.aspect_ratio_height, aspect);
    EXPECT_NEAR ((double) width / height, (double) hints.aspect_ratio_width / hints.aspect_ratio_height, 0.01);

    // Hidden and shown again, then destroyed, after which the child window must be gone from the
    // parent.
    EXPECT_TRUE (gui.hide (plugin));
    EXPECT_TRUE (gui.show (plugin));
    host->pump (*plugin, 5);
    gui.destroy (plugin);
    EXPECT_TRUE (instance->pumpUntil ([&] { return parent.childCount() == 0; })) << "the editor's window stayed";

    // A second editor after the first one is gone.
    ASSERT_TRUE (gui.create (plugin, "x11", false));
    // The second editor reuses the same parent and is destroyed without ever being shown.
    ASSERT_TRUE (gui.set_parent (plugin, &window));
    host->pump (*plugin, 5);
    gui.destroy (plugin);
}

TEST_P (ClapPluginTest, InstancesComeAndGoInAnyOrder)
{
    // Two hosts, each with its own instance, both from the suite's one module.
    auto firstHost = makeHost();
    auto secondHost = makeHost();
    auto first = makeInstance (*firstHost);
    auto second = makeInstance (*secondHost);

    InputEvents change ({ paramValue (3, 42.0) });
    OutputEvents ignored;
    // Output is set to 42 on the second instance only.
    second->params().flush (second->plugin, &change.list, &ignored.list);

    // The first instance goes while the second lives on, and then the second's host is pumped. The
    // second must keep its value and still save.
    first.reset();
    secondHost->pump (*second->plugin, 5);

    EXPECT_TRUE (sameValue (second->value (3), 42.0));
    ByteSink sink (1 << 16);
    EXPECT_TRUE (second->state().save (second->plugin, &sink.stream));

    // A new instance is created on the first host, and the second is destroyed before it is read.
    // The third starts from defaults, so no value carries over from another instance.
    auto third = makeInstance (*firstHost);
    second.reset();
    EXPECT_EQ (third->value (3), 0.0);
    third.reset();

    // A plug-in created but never initialised is destroyed just as well.
    Instance unused (*module, *firstHost);
    // Created without init, yet its destructor still calls destroy.
    EXPECT_NE (unused.plugin, nullptr);
}

// Each TEST_P runs once per host kind, with the suffix from hostKindName.
INSTANTIATE_TEST_SUITE_P (HostKinds, ClapPluginTest,
                          testing::Values (HostKind::drivesEventLoop, HostKind::noEventLoop), hostKindName);
} // namespace
