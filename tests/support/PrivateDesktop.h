#pragma once

#include <string>
#include <sys/types.h>

namespace testsupport
{
// An X display of this test process's own: a private Xvfb (1920 x 1080) managed by openbox.
// Stacking, focus and window frames exist only with a window manager, and windows of other test
// processes on a shared display would disturb them. Made before JUCE opens the display; points
// DISPLAY at it. Stops both programs (its own children) when destroyed.
class PrivateDesktop
{
public:
    PrivateDesktop();
    ~PrivateDesktop();

    PrivateDesktop (const PrivateDesktop&) = delete;
    PrivateDesktop& operator= (const PrivateDesktop&) = delete;

    bool isRunning() const { return running; }

    static constexpr int screenWidth = 1920;
    static constexpr int screenHeight = 1080;

private:
    bool startServer();
    bool startWindowManager();
    bool waitForWindowManager() const;

    std::string displayName;
    pid_t serverPid = -1;
    pid_t windowManagerPid = -1;
    bool running = false;
};
} // namespace testsupport
