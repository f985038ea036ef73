/*
 * Gives a test process an X display of its own. It forks Xvfb, learns the display number Xvfb
 * picked through a pipe, forks openbox against that display, and polls the root window until the
 * window manager has announced itself. The constructor retries this whole chain a few times,
 * stopping any half-started child between tries. Only on success does it point DISPLAY at the new
 * display. The destructor stops both children, window manager first.
 */
#include "support/PrivateDesktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace testsupport
{
namespace
{
// Number of tries of the whole start chain. Each try waits up to startDeadlineMs for the display
// number, and again up to that long for the window manager.
constexpr int startAttempts = 3;
constexpr int startDeadlineMs = 15000;
// After SIGTERM, a child gets this long to exit before it is sent SIGKILL.
constexpr int stopDeadlineMs = 5000;
constexpr int pollIntervalMs = 20;

using Clock = std::chrono::steady_clock;

// Runs in a forked child before exec, so the children's output does not mix into the test output.
// If /dev/null cannot be opened, the child keeps the parent's streams.
void silenceOutput()
{
    const int devNull = ::open ("/dev/null", O_RDWR);
    if (devNull >= 0)
    {
        ::dup2 (devNull, STDIN_FILENO);
        ::dup2 (devNull, STDOUT_FILENO);
        ::dup2 (devNull, STDERR_FILENO);
    }
}

// Reads what the server writes to -displayfd: its display number and a newline.
std::string readDisplayNumber (int fd)
{
    std::string text;
    const auto deadline = Clock::now() + std::chrono::milliseconds (startDeadlineMs);

    // Loops until a newline arrives, the deadline passes, or read reports end of file or an error,
    // as when the server exits and its end of the pipe closes. A poll timeout only sends the loop
    // back to the deadline check.
    while (Clock::now() < deadline && text.find ('\n') == std::string::npos)
    {
        pollfd entry { fd, POLLIN, 0 };
        if (::poll (&entry, 1, pollIntervalMs) <= 0)
            continue;

        char buffer[32];
        const auto got = ::read (fd, buffer, sizeof (buffer));
        if (got <= 0)
            break;
        text.append (buffer, (size_t) got);
    }

    const auto end = text.find ('\n');
    // Without a newline there is no number, and the empty result tells startServer that the start
    // failed.
    return end == std::string::npos ? std::string() : text.substr (0, end);
}

void stop (pid_t& pid)
{
    // A pid of -1 means never started or already stopped, so calling stop again does nothing.
    if (pid <= 0)
        return;

    ::kill (pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::milliseconds (stopDeadlineMs);

    // With WNOHANG, waitpid returns 0 while the child still runs. Any other result, reaped or
    // error, ends the loop.
    while (::waitpid (pid, nullptr, WNOHANG) == 0)
    {
        if (Clock::now() >= deadline)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (pollIntervalMs));
    }

    // Marks the child as gone, so a later stop, for example from the destructor, does nothing.
    pid = -1;
}
} // namespace

// Servers started side by side now and then fail to compile their keymap and quit; another try
// succeeds.
PrivateDesktop::PrivateDesktop()
{
    // The && chain stops at the first failing step. Both stops then clean up whatever was started,
    // since stop skips a pid of -1.
    for (int attempt = 0; attempt < startAttempts && ! running; ++attempt)
    {
        running = startServer() && startWindowManager() && waitForWindowManager();

        if (! running)
        {
            stop (windowManagerPid);
            stop (serverPid);
        }
    }

    if (running)
        ::setenv ("DISPLAY", displayName.c_str(), 1);
}

PrivateDesktop::~PrivateDesktop()
{
    stop (windowManagerPid);
    stop (serverPid);
}

bool PrivateDesktop::startServer()
{
    // With -displayfd, Xvfb picks a free display number itself and writes it to the given
    // descriptor. So processes started side by side need no agreed display numbers.
    int fds[2];
    if (::pipe (fds) != 0)
        return false;

    const auto screen = std::to_string (screenWidth) + "x" + std::to_string (screenHeight) + "x24";
    const auto fdText = std::to_string (fds[1]);

    serverPid = ::fork();
    if (serverPid == 0)
    {
        ::close (fds[0]);
        silenceOutput();
        ::execlp ("Xvfb", "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                  "-noreset", static_cast<char*> (nullptr));
        ::_exit (127);
    }

    ::close (fds[1]);
    // The parent closes its write end first, so read sees end of file if the server dies without
    // writing. If fork failed, serverPid is -1 and no read is tried.
    const auto number = serverPid > 0 ? readDisplayNumber (fds[0]) : std::string();
    ::close (fds[0]);

    if (number.empty())
        return false;

    // A written "7", for example, becomes ":7". That value is used for openbox's DISPLAY and by
    // the constructor's setenv.
    displayName = ":" + number;
    return true;
}

bool PrivateDesktop::startWindowManager()
{
    // The child sets DISPLAY for itself only. The parent's DISPLAY changes only after the whole
    // start succeeded.
    windowManagerPid = ::fork();
    if (windowManagerPid == 0)
    {
        silenceOutput();
        ::setenv ("DISPLAY", displayName.c_str(), 1);
        ::execlp ("openbox", "openbox", "--sm-disable", static_cast<char*> (nullptr));
        ::_exit (127);
    }

    // This only tells whether fork worked; whether openbox really runs is checked by
    // waitForWindowManager.
    return windowManagerPid > 0;
}

// A window manager announces itself with _NET_SUPPORTING_WM_CHECK on the root window.
bool PrivateDesktop::waitForWindowManager() const
{
    Display* display = XOpenDisplay (displayName.c_str());
    if (display == nullptr)
        return false;

    const Atom check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto deadline = Clock::now() + std::chrono::milliseconds (startDeadlineMs);
    bool found = false;

    // Also stops once openbox has exited, when waitpid no longer returns 0. A window manager that
    // dies fails the try at once instead of after the deadline.
    while (! found && Clock::now() < deadline && ::waitpid (windowManagerPid, nullptr, WNOHANG) == 0)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;

        // Asks for one window id. The property being present with exactly one item is taken as the
        // announcement.
        if (XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                &count, &remaining, &data)
                == Success
            && count == 1)
            found = true;

        // Xlib may hand back data even when the check fails, so it is freed on every round.
        if (data != nullptr)
            XFree (data);

        if (! found)
            std::this_thread::sleep_for (std::chrono::milliseconds (pollIntervalMs));
    }

    XCloseDisplay (display);
    return found;
}
} // namespace testsupport
