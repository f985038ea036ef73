#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace KAW::Platform
{
// Opens a web address in the user's browser, as the desktop's own launcher does (the first of
// xdg-open and x-www-browser found on PATH), or a folder in the file manager (xdg-open only). No
// shell is involved: the address or path is one argument, whatever it holds. A short-lived helper process starts the program and tells by its exit status
// whether a browser came up; it ends within a few seconds and is reaped here, and the browser it
// leaves behind goes to the system, so no child of the host is left a zombie. Files and sockets
// of the host stay out of the browser.
// Threads: message thread only. Each launch is its own object, watched by a timer; it deletes
// itself once its helper has been reaped (or, still running, killed and reaped at shutdown).
class BrowserLauncher : private juce::Timer,
                        private juce::DeletedAtShutdown
{
public:
    // onFailure runs on the message thread when no browser program could be started; may be empty.
    static void open (const juce::URL& url, std::function<void()> onFailure);

    // As open(), for a folder: onFailure runs when no file manager could be started.
    static void openFolder (const juce::File& folder, std::function<void()> onFailure);

    // A program that stays up this long counts as started (a browser run in the foreground).
    static constexpr int startWindowMs = 3000;

    ~BrowserLauncher() override;

private:
    BrowserLauncher (pid_t helper, int lifetimeMs, std::function<void()> onFailure);

    static void launch (const std::vector<const char*>& programNames, const std::string& argument,
                        std::function<void()> onFailure);

    void timerCallback() override;
    void finish (bool started);

    static std::vector<std::string> findPrograms (const std::vector<const char*>& names);
    static pid_t startHelper (const std::vector<std::string>& programs, const std::string& argument);

    pid_t helper;
    int lifetimeMs;
    std::function<void()> onFailure;
    juce::uint32 startedAt;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BrowserLauncher)
};
} // namespace KAW::Platform
