/*
 * Implements a CLAP host whose C callback table points back at this object through host_data, so
 * each callback can reach the object's state. Extension queries are answered from static tables.
 * The plug-in's calls into those tables bump the counters and record registered timers and fds in
 * this object. pump() then plays the host's main loop: it polls the registered fds without waiting
 * and fires every registered timer. Timer and fd support are offered only when the host is built
 * to drive the loop.
 */
#include "clap/ClapTestHost.h"

#include <poll.h>

#include <cstring>
#include <vector>

ClapTestHost& ClapTestHost::from (const clap_host_t* host)
{
    // Valid only for tables made by this class, because the constructor stores this in host_data.
    return *static_cast<ClapTestHost*> (host->host_data);
}

ClapTestHost::ClapTestHost (bool drivesEventLoop)
    : drivesLoop (drivesEventLoop)
{
    table.clap_version = CLAP_VERSION_INIT;
    table.host_data = this;
    table.name = "Drovamat test host";
    table.vendor = "Kestrow Audio Works";
    table.url = "";
    table.version = "1";
    // Captureless lambdas convert to the plain function pointers the C ABI needs, and from()
    // recovers the instance.
    table.get_extension = [] (const clap_host_t* host, const char* id) { return from (host).extension (id); };
    // Restart, process and callback requests are accepted and ignored.
    table.request_restart = [] (const clap_host_t*) {};
    table.request_process = [] (const clap_host_t*) {};
    table.request_callback = [] (const clap_host_t*) {};
}

const void* ClapTestHost::extension (const char* id) const
{
    if (std::strcmp (id, CLAP_EXT_THREAD_CHECK) == 0)
        return &threadCheck;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &params;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &gui;
    // Without drivesLoop these two queries fall through to nullptr, as if the host had no such
    // support.
    if (drivesLoop && std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timerSupport;
    if (drivesLoop && std::strcmp (id, CLAP_EXT_POSIX_FD_SUPPORT) == 0)
        return &fdSupport;
    return nullptr;
}

void ClapTestHost::pump (const clap_plugin_t& plugin)
{
    if (! fds.empty())
    {
        std::vector<pollfd> polled;
        for (const auto& [fd, flags] : fds)
            polled.push_back ({ fd, POLLIN, 0 });

        // A zero timeout keeps the turn from blocking. Every fd is polled for input whatever flags
        // it was registered with, and each ready one is reported as a read.
        if (::poll (polled.data(), polled.size(), 0) > 0)
        {
            auto* onFd = static_cast<const clap_plugin_posix_fd_support_t*> (plugin.get_extension (&plugin, CLAP_EXT_POSIX_FD_SUPPORT));
            for (const auto& entry : polled)
                if (entry.revents != 0)
                    onFd->on_fd (&plugin, entry.fd, CLAP_POSIX_FD_READ);
        }
    }

    if (! timers.empty())
    {
        auto* onTimer = static_cast<const clap_plugin_timer_support_t*> (plugin.get_extension (&plugin, CLAP_EXT_TIMER_SUPPORT));
        // Iterating over a copy lets on_timer register or unregister timers without invalidating
        // the loop. A timer added during a turn fires on the next turn.
        const auto ids = timers;
        for (const auto id : ids)
            onTimer->on_timer (&plugin, id);
    }
}

void ClapTestHost::pump (const clap_plugin_t& plugin, int turns)
{
    for (int turn = 0; turn < turns; ++turn)
    {
        pump (plugin);
        // Gives the plug-in's other threads a chance to run between turns.
        std::this_thread::yield();
    }
}

// The main thread is the constructing one, and any other thread counts as the audio thread.
const clap_host_thread_check_t ClapTestHost::threadCheck = {
    [] (const clap_host_t* host) { return std::this_thread::get_id() == from (host).mainThread; },
    [] (const clap_host_t* host) { return std::this_thread::get_id() != from (host).mainThread; },
};

const clap_host_params_t ClapTestHost::params = {
    [] (const clap_host_t* host, clap_param_rescan_flags flags)
    {
        // Only value rescans are counted; other rescan flags pass silently.
        if ((flags & CLAP_PARAM_RESCAN_VALUES) != 0)
            ++from (host).valueRescans;
    },
    [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [] (const clap_host_t* host) { ++from (host).flushRequests; },
};

const clap_host_gui_t ClapTestHost::gui = {
    [] (const clap_host_t* host) { ++from (host).resizeHintChanges; },
    [] (const clap_host_t* host, uint32_t, uint32_t)
    {
        ++from (host).resizeRequests;
        // Every resize request is reported as granted, though no window is resized.
        return true;
    },
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t*) { return false; },
    [] (const clap_host_t*, bool) {},
};

const clap_host_timer_support_t ClapTestHost::timerSupport = {
    [] (const clap_host_t* host, uint32_t, clap_id* id)
    {
        // Ids start at 1 and only grow, so an unregistered id is never handed out again. The
        // requested period is ignored, because pump() fires each timer once per turn.
        auto& self = from (host);
        *id = self.nextTimerId++;
        self.timers.insert (*id);
        return true;
    },
    [] (const clap_host_t* host, clap_id id) { return from (host).timers.erase (id) == 1; },
};

// Registering an fd that is already present fails, because emplace keeps the existing entry.
const clap_host_posix_fd_support_t ClapTestHost::fdSupport = {
    [] (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags)
    { return from (host).fds.emplace (fd, flags).second; },
    [] (const clap_host_t* host, int fd, clap_posix_fd_flags_t flags)
    {
        auto& fds = from (host).fds;
        auto found = fds.find (fd);
        // Modifying an unknown fd returns false and adds nothing.
        if (found == fds.end())
            return false;
        found->second = flags;
        return true;
    },
    [] (const clap_host_t* host, int fd) { return from (host).fds.erase (fd) == 1; },
};
