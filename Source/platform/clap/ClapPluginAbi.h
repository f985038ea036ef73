/*
 * Declares, in plain C layout, the tables a CLAP host and plug-in exchange. The entry's
 * get_factory hands back the factory as an untyped pointer, and the factory's create_plugin builds
 * a clap_plugin_t for a given clap_host_t. The plug-in's process() then receives a clap_process_t,
 * which points to the audio buffers and to the input and output event lists. The static_asserts at
 * the end fix the expected sizes, so any drift in layout stops the build.
 */
#pragma once

// Our own declarations of the CLAP 1.x plug-in ABI: the entry, the factory, the plug-in and host
// tables, and the audio/event structures that process() sees. Only the parts we use are here;
// layouts and identifiers follow the published ABI (plain C, default calling convention).

#include <cstddef>
#include <cstdint>

extern "C" {

// CLAP_INVALID_ID is the all-ones value, used where no id applies.
typedef uint32_t clap_id;
static constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

static constexpr uint32_t CLAP_NAME_SIZE = 256;
static constexpr uint32_t CLAP_PATH_SIZE = 1024;

typedef struct clap_version
{
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
} clap_version_t;

// The ABI revision we were written against; hosts accept any plug-in with major version 1.
static constexpr clap_version_t CLAP_VERSION_INIT = { 1, 1, 7 };

// Pass this to clap_plugin_entry::get_factory; its const void* result must be cast to
// clap_plugin_factory_t.
static constexpr const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";
// Text values for the null-terminated features array of a clap_plugin_descriptor.
static constexpr const char CLAP_PLUGIN_FEATURE_AUDIO_EFFECT[] = "audio-effect";
static constexpr const char CLAP_PLUGIN_FEATURE_UTILITY[] = "utility";
static constexpr const char CLAP_PLUGIN_FEATURE_STEREO[] = "stereo";

//==============================================================================
// Events

typedef struct clap_event_header
{
    // A reader checks space_id and type before casting the header to a concrete event; a
    // clap_event_param_value_t has size 56.
    uint32_t size;     // size of the whole event, header included
    uint32_t time;     // sample offset within the block
    uint16_t space_id;
    uint16_t type;
    uint32_t flags;
} clap_event_header_t;

static constexpr uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum
{
    // Bits OR'd into clap_event_header::flags.
    CLAP_EVENT_IS_LIVE = 1 << 0,
    CLAP_EVENT_DONT_RECORD = 1 << 1,
};

enum
{
    // Values of header.type within the core space (space_id 0); for example, type 5 is read as
    // clap_event_param_value_t.
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
    CLAP_EVENT_MIDI_SYSEX = 11,
    CLAP_EVENT_MIDI2 = 12,
};

typedef struct clap_event_param_value
{
    clap_event_header_t header;
    clap_id param_id;
    void* cookie;
    int32_t note_id;   // -1: not note-specific
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;      // plain value
} clap_event_param_value_t;

typedef struct clap_event_param_gesture
{
    clap_event_header_t header;
    clap_id param_id;
} clap_event_param_gesture_t;

// Only a pointer to it is carried in clap_process_t, so its fields need not be declared.
typedef struct clap_event_transport clap_event_transport_t; // opaque: we do not read it

typedef struct clap_input_events
{
    void* ctx;
    // Callers pass the list itself back in, and the host reaches its own state through ctx.
    uint32_t (*size) (const struct clap_input_events* list);
    // Valid indexes run from 0 to size() - 1, and the returned header is cast by its type.
    const clap_event_header_t* (*get) (const struct clap_input_events* list, uint32_t index);
} clap_input_events_t;

typedef struct clap_output_events
{
    void* ctx;
    // The bool tells whether the host took the event.
    bool (*try_push) (const struct clap_output_events* list, const clap_event_header_t* event);
} clap_output_events_t;

//==============================================================================
// Processing

typedef struct clap_audio_buffer
{
    // Each is an array of channel_count per-channel sample pointers, in 32-bit or 64-bit form.
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
} clap_audio_buffer_t;

typedef int32_t clap_process_status;

enum
{
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

typedef struct clap_process
{
    int64_t steady_time;
    uint32_t frames_count;
    const clap_event_transport_t* transport;
    // These point to arrays of audio_inputs_count and audio_outputs_count buffers.
    const clap_audio_buffer_t* audio_inputs;
    clap_audio_buffer_t* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events_t* in_events;
    const clap_output_events_t* out_events;
} clap_process_t;

//==============================================================================
// Host, plug-in, descriptor, factory, entry

typedef struct clap_host
{
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    const void* (*get_extension) (const struct clap_host* host, const char* extension_id);
    void (*request_restart) (const struct clap_host* host);
    void (*request_process) (const struct clap_host* host);
    void (*request_callback) (const struct clap_host* host);
} clap_host_t;

typedef struct clap_plugin_descriptor
{
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features; // null-terminated
} clap_plugin_descriptor_t;

typedef struct clap_plugin
{
    const clap_plugin_descriptor_t* desc;
    // Every function gets the clap_plugin back, so it reaches the plug-in's own object through
    // plugin_data.
    void* plugin_data;
    bool (*init) (const struct clap_plugin* plugin);
    void (*destroy) (const struct clap_plugin* plugin);
    bool (*activate) (const struct clap_plugin* plugin, double sample_rate, uint32_t min_frames_count, uint32_t max_frames_count);
    void (*deactivate) (const struct clap_plugin* plugin);
    bool (*start_processing) (const struct clap_plugin* plugin);
    void (*stop_processing) (const struct clap_plugin* plugin);
    void (*reset) (const struct clap_plugin* plugin);
    clap_process_status (*process) (const struct clap_plugin* plugin, const clap_process_t* process);
    const void* (*get_extension) (const struct clap_plugin* plugin, const char* id);
    void (*on_main_thread) (const struct clap_plugin* plugin);
} clap_plugin_t;

typedef struct clap_plugin_factory
{
    uint32_t (*get_plugin_count) (const struct clap_plugin_factory* factory);
    const clap_plugin_descriptor_t* (*get_plugin_descriptor) (const struct clap_plugin_factory* factory, uint32_t index);
    // plugin_id is matched against a descriptor's id.
    const clap_plugin_t* (*create_plugin) (const struct clap_plugin_factory* factory, const clap_host_t* host, const char* plugin_id);
} clap_plugin_factory_t;

typedef struct clap_plugin_entry
{
    clap_version_t clap_version;
    bool (*init) (const char* plugin_path);
    void (*deinit) (void);
    const void* (*get_factory) (const char* factory_id);
} clap_plugin_entry_t;

} // extern "C"

// Layout checks for the x86-64 / AArch64 Linux ABI.
static_assert (sizeof (clap_event_header_t) == 16);
// With 8-byte pointers: header 16, param_id at 16, padding to 24, cookie at 24, note_id at 32,
// then three int16 fields at 36 to 41, and padding to 48 for the double, giving 56.
static_assert (sizeof (clap_event_param_value_t) == 56);
static_assert (offsetof (clap_event_param_value_t, value) == 48);
static_assert (sizeof (clap_audio_buffer_t) == 32);
// steady_time 8, frames_count 4 plus 4 padding, three pointers, two uint32 counts, two more
// pointers: 16+24+8+16 = 64.
static_assert (sizeof (clap_process_t) == 64);
// clap_version 12 plus 4 padding, host_data 8, four strings 32 and four function pointers 32 give
// 88.
static_assert (sizeof (clap_host_t) == 88);
// Two pointers plus ten function pointers of 8 bytes each give 96.
static_assert (sizeof (clap_plugin_t) == 96);
