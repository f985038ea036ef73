#pragma once

#include "platform/clap/ClapExtensionsAbi.h"

#include <atomic>
#include <map>
#include <set>
#include <thread>

// A minimal CLAP host: it answers thread-check, params, gui and, when it drives the plug-in's
// event loop, timer and fd support; the test runs that loop with pump().
// Threads: made and pumped on the test's thread (the host's main thread); the counters may be
// bumped from any thread.
class ClapTestHost
{
public:
    explicit ClapTestHost (bool drivesEventLoop);

    ClapTestHost (const ClapTestHost&) = delete;
    ClapTestHost& operator= (const ClapTestHost&) = delete;

    const clap_host_t* host() const { return &table; }
    bool drivesEventLoop() const { return drivesLoop; }

    // One turn of the host's main loop for this plug-in: ready fds, then every timer.
    void pump (const clap_plugin_t& plugin);
    void pump (const clap_plugin_t& plugin, int turns);

    size_t timerCount() const { return timers.size(); }
    size_t fdCount() const { return fds.size(); }

    std::atomic<int> flushRequests { 0 };
    std::atomic<int> valueRescans { 0 };
    std::atomic<int> resizeRequests { 0 };
    std::atomic<int> resizeHintChanges { 0 };

private:
    static ClapTestHost& from (const clap_host_t* host);
    const void* extension (const char* id) const;

    static const clap_host_thread_check_t threadCheck;
    static const clap_host_params_t params;
    static const clap_host_gui_t gui;
    static const clap_host_timer_support_t timerSupport;
    static const clap_host_posix_fd_support_t fdSupport;

    clap_host_t table {};
    bool drivesLoop;
    std::thread::id mainThread = std::this_thread::get_id();
    std::set<clap_id> timers;
    clap_id nextTimerId = 1;
    std::map<int, clap_posix_fd_flags_t> fds;
};
