/*
 * Declares, with C linkage, the structs, flag values and function-pointer tables for the CLAP
 * extensions used here: audio ports, parameters, state, GUI, latency, timers, file-descriptor
 * watching and thread checks. Each extension has an identifier string. The clap_plugin_* tables
 * are filled by the plugin and the clap_host_* tables by the host. Both sides read these layouts
 * directly, so field order and types must not change; the static_asserts at the end fail the build
 * if a size moves.
 */
#pragma once

// Our own declarations of the CLAP 1.x extensions we implement or ask the host for.

#include "platform/clap/ClapPluginAbi.h"

extern "C" {

//==============================================================================
// Audio ports

static constexpr const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
static constexpr const char CLAP_PORT_STEREO[] = "stereo";

// Bits of clap_audio_port_info::flags, combined with |: a main port that takes 64-bit samples is 1
// | 2 = 3.
enum
{
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

typedef struct clap_audio_port_info
{
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
} clap_audio_port_info_t;

typedef struct clap_plugin_audio_ports
{
    // is_input picks the input or the output list; get is asked for index 0..count-1 of that list.
    uint32_t (*count) (const clap_plugin_t* plugin, bool is_input);
    bool (*get) (const clap_plugin_t* plugin, uint32_t index, bool is_input, clap_audio_port_info_t* info);
} clap_plugin_audio_ports_t;

//==============================================================================
// Parameters

static constexpr const char CLAP_EXT_PARAMS[] = "clap.params";

// These are fixed bit positions, not a sequence: modulatable is 1 << 10 = 1024 and
// requires-process 1 << 15 = 32768.
enum
{
    CLAP_PARAM_IS_STEPPED = 1 << 0,
    CLAP_PARAM_IS_PERIODIC = 1 << 1,
    CLAP_PARAM_IS_HIDDEN = 1 << 2,
    CLAP_PARAM_IS_READONLY = 1 << 3,
    CLAP_PARAM_IS_BYPASS = 1 << 4,
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,
    CLAP_PARAM_IS_MODULATABLE = 1 << 10,
    CLAP_PARAM_REQUIRES_PROCESS = 1 << 15,
};

typedef uint32_t clap_param_info_flags;

typedef struct clap_param_info
{
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
} clap_param_info_t;

typedef struct clap_plugin_params
{
    uint32_t (*count) (const clap_plugin_t* plugin);
    // get_info takes an index 0..count-1, while get_value and the text conversions take the
    // parameter's id, so a plugin maps between the two.
    bool (*get_info) (const clap_plugin_t* plugin, uint32_t param_index, clap_param_info_t* param_info);
    bool (*get_value) (const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    bool (*value_to_text) (const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer, uint32_t out_buffer_capacity);
    bool (*text_to_value) (const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text, double* out_value);
    void (*flush) (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
} clap_plugin_params_t;

// Flags for clap_host_params::rescan, combinable with |: values and text together is 1 | 2 = 3.
enum
{
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
    CLAP_PARAM_RESCAN_INFO = 1 << 2,
    CLAP_PARAM_RESCAN_ALL = 1 << 3,
};

typedef uint32_t clap_param_rescan_flags;
typedef uint32_t clap_param_clear_flags;

typedef struct clap_host_params
{
    void (*rescan) (const clap_host_t* host, clap_param_rescan_flags flags);
    void (*clear) (const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    void (*request_flush) (const clap_host_t* host);
} clap_host_params_t;

//==============================================================================
// State

static constexpr const char CLAP_EXT_STATE[] = "clap.state";

typedef struct clap_istream
{
    void* ctx;
    // Bytes read; 0 at the end of the stream, -1 on error.
    int64_t (*read) (const struct clap_istream* stream, void* buffer, uint64_t size);
} clap_istream_t;

typedef struct clap_ostream
{
    void* ctx;
    // Bytes written (possibly fewer than asked); -1 on error.
    int64_t (*write) (const struct clap_ostream* stream, const void* buffer, uint64_t size);
} clap_ostream_t;

typedef struct clap_plugin_state
{
    // save writes through the ostream and load reads from the istream. Because a write may take
    // fewer bytes than asked, a saver loops until everything is written.
    bool (*save) (const clap_plugin_t* plugin, const clap_ostream_t* stream);
    bool (*load) (const clap_plugin_t* plugin, const clap_istream_t* stream);
} clap_plugin_state_t;

//==============================================================================
// GUI

static constexpr const char CLAP_EXT_GUI[] = "clap.gui";
static constexpr const char CLAP_WINDOW_API_X11[] = "x11";

typedef unsigned long clap_xwnd;

typedef struct clap_window
{
    const char* api;
    // Anonymous union: api says which member is valid, so with api equal to CLAP_WINDOW_API_X11
    // only x11 may be read.
    union
    {
        void* cocoa;
        clap_xwnd x11;
        void* win32;
        void* ptr;
    };
} clap_window_t;

// Three bools take bytes 0..2, one byte of padding follows, and the two uint32_t fields fill bytes
// 4..11, giving the 12 checked below.
typedef struct clap_gui_resize_hints
{
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    uint32_t aspect_ratio_width;
    uint32_t aspect_ratio_height;
} clap_gui_resize_hints_t;

typedef struct clap_plugin_gui
{
    bool (*is_api_supported) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api) (const clap_plugin_t* plugin, const char** api, bool* is_floating);
    bool (*create) (const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy) (const clap_plugin_t* plugin);
    bool (*set_scale) (const clap_plugin_t* plugin, double scale);
    bool (*get_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*can_resize) (const clap_plugin_t* plugin);
    bool (*get_resize_hints) (const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // adjust_size may change the requested width and height in place to a size the plugin accepts.
    bool (*adjust_size) (const clap_plugin_t* plugin, uint32_t* width, uint32_t* height);
    bool (*set_size) (const clap_plugin_t* plugin, uint32_t width, uint32_t height);
    bool (*set_parent) (const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient) (const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title) (const clap_plugin_t* plugin, const char* title);
    bool (*show) (const clap_plugin_t* plugin);
    bool (*hide) (const clap_plugin_t* plugin);
} clap_plugin_gui_t;

typedef struct clap_host_gui
{
    void (*resize_hints_changed) (const clap_host_t* host);
    bool (*request_resize) (const clap_host_t* host, uint32_t width, uint32_t height);
    bool (*request_show) (const clap_host_t* host);
    bool (*request_hide) (const clap_host_t* host);
    void (*closed) (const clap_host_t* host, bool was_destroyed);
} clap_host_gui_t;

//==============================================================================
// Latency

static constexpr const char CLAP_EXT_LATENCY[] = "clap.latency";

typedef struct clap_plugin_latency
{
    uint32_t (*get) (const clap_plugin_t* plugin);
} clap_plugin_latency_t;

//==============================================================================
// Host event loop: timers and file descriptors polled on the host's main thread

static constexpr const char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

typedef struct clap_plugin_timer_support
{
    // timer_id is the value register_timer wrote back, so one plugin can tell several timers
    // apart.
    void (*on_timer) (const clap_plugin_t* plugin, clap_id timer_id);
} clap_plugin_timer_support_t;

typedef struct clap_host_timer_support
{
    bool (*register_timer) (const clap_host_t* host, uint32_t period_ms, clap_id* timer_id);
    bool (*unregister_timer) (const clap_host_t* host, clap_id timer_id);
} clap_host_timer_support_t;

static constexpr const char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

// Bits for the mask given to register_fd and modify_fd and for the flags passed to on_fd: read and
// write together is 1 | 2 = 3.
enum
{
    CLAP_POSIX_FD_READ = 1 << 0,
    CLAP_POSIX_FD_WRITE = 1 << 1,
    CLAP_POSIX_FD_ERROR = 1 << 2,
};

typedef uint32_t clap_posix_fd_flags_t;

typedef struct clap_plugin_posix_fd_support
{
    void (*on_fd) (const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
} clap_plugin_posix_fd_support_t;

typedef struct clap_host_posix_fd_support
{
    // The host's main loop watches the registered descriptor and calls the plugin's on_fd when one
    // of the flagged events occurs.
    bool (*register_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (*modify_fd) (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    bool (*unregister_fd) (const clap_host_t* host, int fd);
} clap_host_posix_fd_support_t;

static constexpr const char CLAP_EXT_THREAD_CHECK[] = "clap.thread-check";

typedef struct clap_host_thread_check
{
    bool (*is_main_thread) (const clap_host_t* host);
    bool (*is_audio_thread) (const clap_host_t* host);
} clap_host_thread_check_t;

} // extern "C"

// Size checks pin the layouts shared with the host, so a changed field, type or padding fails the
// build here rather than corrupting data at run time.
static_assert (sizeof (clap_audio_port_info_t) == 288);
static_assert (sizeof (clap_param_info_t) == 1320);
// An 8-byte api pointer plus the 8-byte union of pointers and unsigned long gives 16 on a 64-bit
// target.
static_assert (sizeof (clap_window_t) == 16);
static_assert (sizeof (clap_gui_resize_hints_t) == 12);
