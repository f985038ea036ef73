#include "platform/BrowserLauncher.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace KAW::Platform
{
namespace
{
constexpr const char* desktopLauncher = "xdg-open";
constexpr const char* fallbackBrowser = "x-www-browser";
constexpr int pollIntervalMs = 50;
constexpr int helperPollMs = 20;
constexpr int firstInheritedDescriptor = 3;
constexpr int descriptorLimit = 65536;
constexpr int helperExitStarted = 0;
constexpr int helperExitNoneStarted = 1;
constexpr int execFailed = 127;

// The helper ends by itself well within its programs' start windows and this; past it, it is killed.
constexpr int helperGraceMs = 2000;

// What follows runs in forked children of a possibly multi-threaded host: nothing that locks or
// allocates, only system calls (the clock and the sleep below are thin wrappers of them).
using HelperClock = std::chrono::steady_clock;

void closeInheritedDescriptors() noexcept
{
    if (::syscall (SYS_close_range, firstInheritedDescriptor, ~0U, 0) == 0)
        return;

    for (int fd = firstInheritedDescriptor; fd < descriptorLimit; ++fd)
        ::close (fd);
}

[[noreturn]] void runProgram (const char* path, const char* argument) noexcept
{
    ::setsid();
    closeInheritedDescriptors();
    char* const argv[] = { const_cast<char*> (path), const_cast<char*> (argument), nullptr };
    ::execv (path, argv);
    ::_exit (execFailed);
}

// True when the program exited successfully, or is still up after the start window.
bool started (pid_t program) noexcept
{
    const auto end = HelperClock::now() + std::chrono::milliseconds (BrowserLauncher::startWindowMs);

    while (HelperClock::now() < end)
    {
        int status = 0;
        const auto reaped = ::waitpid (program, &status, WNOHANG);

        if (reaped == program)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;

        if (reaped < 0 && errno != EINTR)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (helperPollMs));
    }

    return true;
}

// The host may ignore or block SIGCHLD, which would hide the program's exit status.
void restoreDefaultSignals() noexcept
{
    ::signal (SIGCHLD, SIG_DFL);
    ::signal (SIGPIPE, SIG_DFL);
    sigset_t none;
    ::sigemptyset (&none);
    ::sigprocmask (SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void runHelper (const std::vector<const char*>& programs, const char* argument) noexcept
{
    // The host's sockets must not outlive its own close() in here: a unit would wait for a
    // connection's end until the helper is gone.
    closeInheritedDescriptors();
    restoreDefaultSignals();

    for (const auto* path : programs)
    {
        const auto program = ::fork();

        if (program == 0)
            runProgram (path, argument);

        if (program > 0 && started (program))
            ::_exit (helperExitStarted);
    }

    ::_exit (helperExitNoneStarted);
}
} // namespace

void BrowserLauncher::open (const juce::URL& url, std::function<void()> onFailure)
{
    launch ({ desktopLauncher, fallbackBrowser }, url.toString (true).toStdString(), std::move (onFailure));
}

// A web browser handed a folder would show a bare listing at best: only the desktop's launcher
// knows the file manager.
void BrowserLauncher::openFolder (const juce::File& folder, std::function<void()> onFailure)
{
    launch ({ desktopLauncher }, folder.getFullPathName().toStdString(), std::move (onFailure));
}

void BrowserLauncher::launch (const std::vector<const char*>& programNames, const std::string& argument,
                              std::function<void()> onFailure)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto programs = findPrograms (programNames);
    const auto helper = programs.empty() ? -1 : startHelper (programs, argument);

    if (helper <= 0)
    {
        if (onFailure != nullptr)
            onFailure();
        return;
    }

    const auto lifetimeMs = (int) programs.size() * startWindowMs + helperGraceMs;
    new BrowserLauncher (helper, lifetimeMs, std::move (onFailure));
}

std::vector<std::string> BrowserLauncher::findPrograms (const std::vector<const char*>& names)
{
    std::vector<std::string> found;
    const auto folders = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {});

    for (const auto* name : names)
    {
        for (const auto& folder : folders)
        {
            if (! juce::File::isAbsolutePath (folder))
                continue;

            const auto candidate = juce::File (folder).getChildFile (name);
            if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            {
                found.push_back (candidate.getFullPathName().toStdString());
                break;
            }
        }
    }

    return found;
}

// Everything the children need is made before the fork: after it, they only make system calls.
pid_t BrowserLauncher::startHelper (const std::vector<std::string>& programs, const std::string& argument)
{
    std::vector<const char*> paths;
    for (const auto& program : programs)
        paths.push_back (program.c_str());

    const auto helper = ::fork();

    if (helper == 0)
        runHelper (paths, argument.c_str());

    return helper;
}

BrowserLauncher::BrowserLauncher (pid_t helperToWatch, int lifetimeMsToUse, std::function<void()> onFailureToUse)
    : helper (helperToWatch),
      lifetimeMs (lifetimeMsToUse),
      onFailure (std::move (onFailureToUse)),
      startedAt (juce::Time::getMillisecondCounter())
{
    startTimer (pollIntervalMs);
}

BrowserLauncher::~BrowserLauncher()
{
    stopTimer();

    if (helper > 0)
    {
        ::kill (helper, SIGKILL);
        ::waitpid (helper, nullptr, 0);
    }
}

void BrowserLauncher::timerCallback()
{
    int status = 0;
    const auto reaped = ::waitpid (helper, &status, WNOHANG);

    if (reaped == helper)
    {
        helper = -1;
        finish (WIFEXITED (status) && WEXITSTATUS (status) == helperExitStarted);
        return;
    }

    // Reaped elsewhere (a host that ignores SIGCHLD): nothing to tell.
    if (reaped < 0 && errno == ECHILD)
    {
        helper = -1;
        finish (true);
        return;
    }

    if (juce::Time::getMillisecondCounter() - startedAt > (juce::uint32) lifetimeMs)
        finish (true); // the destructor kills and reaps it
}

void BrowserLauncher::finish (bool browserStarted)
{
    stopTimer();

    std::function<void()> report;
    if (! browserStarted)
        report = std::move (onFailure);

    delete this;

    if (report != nullptr)
        report();
}
} // namespace KAW::Platform
