#pragma once

#include "ClapMessageThread.h"
#include "platform/clap/ClapExtensionsAbi.h"

#include <juce_events/juce_events.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <memory>
#include <vector>

// Keeps JUCE's message loop running inside a CLAP host. When the host offers timers (and file
// descriptor polling), its main thread becomes JUCE's message thread and we pump JUCE's events
// from its callbacks, which is what the processor's editor and state tree work expects. Otherwise
// a JUCE message thread of our own runs, and main-thread calls take the message manager lock.
// Threads: everything here runs on the host's main thread (JUCE may report fd changes from its
// message thread, which is the same thread in host-driven mode).
class ClapEventLoop : private juce::LinuxEventLoopInternal::Listener
{
public:
    explicit ClapEventLoop (const clap_host_t& host);
    ~ClapEventLoop() override;

    bool isHostDriven() const noexcept { return timers != nullptr; }

    void onTimer (clap_id timerId);
    void onFd (int fd);

    // Runs host main-thread work where JUCE expects its message thread.
    template <typename Function>
    auto callAsMessageThread (Function&& function) -> decltype (function())
    {
        if (isHostDriven())
            return function();

        const juce::MessageManagerLock lock;
        return function();
    }

private:
    void fdCallbacksChanged() override;
    void registerFds();
    void unregisterFds();
    void dispatchPendingEvents();

    const clap_host_t& host;
    const clap_host_timer_support_t* timers = nullptr;
    const clap_host_posix_fd_support_t* fds = nullptr;
    clap_id timerId = CLAP_INVALID_ID;
    std::vector<int> registeredFds;
    std::unique_ptr<juce::SharedResourcePointer<ClapMessageThread>> ownMessageThread;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClapEventLoop)
};
