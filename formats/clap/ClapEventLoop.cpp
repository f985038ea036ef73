#include "ClapEventLoop.h"
#include "ClapHostExtension.h"

namespace juce
{
// JUCE's Linux message loop step (juce_linux_Messaging.cpp).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Backs up the fd callbacks and drives JUCE alone when the host polls no fds for us.
constexpr uint32_t timerPeriodMs = 10;

// One timer tick handles at most this many rounds, so a message that keeps posting itself
// cannot hold the host's main thread.
constexpr int maxDispatchRounds = 64;

} // namespace

ClapEventLoop::ClapEventLoop (const clap_host_t& hostToUse)
    : host (hostToUse)
{
    auto* hostTimers = hostExtension<clap_host_timer_support_t> (host, CLAP_EXT_TIMER_SUPPORT);

    if (hostTimers != nullptr && hostTimers->register_timer != nullptr && hostTimers->unregister_timer != nullptr
        && hostTimers->register_timer (&host, timerPeriodMs, &timerId))
    {
        timers = hostTimers;
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        auto* hostFds = hostExtension<clap_host_posix_fd_support_t> (host, CLAP_EXT_POSIX_FD_SUPPORT);
        if (hostFds != nullptr && hostFds->register_fd != nullptr && hostFds->unregister_fd != nullptr)
        {
            fds = hostFds;
            registerFds();
            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
        }

        return;
    }

    ownMessageThread = std::make_unique<juce::SharedResourcePointer<ClapMessageThread>>();
}

ClapEventLoop::~ClapEventLoop()
{
    if (fds != nullptr)
    {
        juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);
        unregisterFds();
    }

    if (timers != nullptr)
        timers->unregister_timer (&host, timerId);

    ownMessageThread.reset();
}

void ClapEventLoop::onTimer (clap_id id)
{
    if (id == timerId)
        dispatchPendingEvents();
}

void ClapEventLoop::onFd (int fd)
{
    if (isHostDriven())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}

void ClapEventLoop::dispatchPendingEvents()
{
    for (int round = 0; round < maxDispatchRounds; ++round)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            return;
}

void ClapEventLoop::fdCallbacksChanged()
{
    unregisterFds();
    registerFds();
}

void ClapEventLoop::registerFds()
{
    for (const auto fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (fds->register_fd (&host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
            registeredFds.push_back (fd);
}

void ClapEventLoop::unregisterFds()
{
    for (const auto fd : registeredFds)
        fds->unregister_fd (&host, fd);

    registeredFds.clear();
}
