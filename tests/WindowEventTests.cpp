#include "support/WindowEventProbe.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace juce
{
// JUCE's Linux message loop step: with `false` it sleeps in poll() until something arrives, as a
// program's loop does.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Every event the X server sends a window reaches JUCE while its loop sleeps: also those that
// Xlib read into its own queue during another call that waited for the server's answer.
namespace
{
constexpr int requestCount = 2000;
constexpr double answerTimeoutMs = 2000.0;
constexpr int queryIntervalMs = 1;

// A window that asks the server about itself every millisecond (isShowing() reads its window
// state), so that requests keep arriving while such a call waits, and counts close requests.
class QueryingWindow : public juce::Component, private juce::Timer
{
public:
    QueryingWindow()
    {
        setSize (200, 100);
        addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        setVisible (true);
        startTimer (queryIntervalMs);
    }

    ~QueryingWindow() override { stopTimer(); }

    void userTriedToCloseWindow() override
    {
        if (probe != nullptr)
            probe->answered();
    }

    unsigned long windowId() const { return (unsigned long) (juce::pointer_sized_uint) getWindowHandle(); }

    WindowEventProbe* probe = nullptr;

private:
    void timerCallback() override { shows = isShowing(); }

    bool shows = false;
};

void runLoopUntil (const WindowEventProbe& probe)
{
    while (! probe.finished())
        juce::dispatchNextMessageOnSystemQueue (false);
}
} // namespace

TEST (WindowEvents, EveryRequestIsAnsweredWhileTheLoopQueriesTheServer)
{
    QueryingWindow window;
    ASSERT_NE (window.windowId(), 0u);

    WindowEventProbe::Options options;
    options.count = requestCount;
    options.answerTimeoutMs = answerTimeoutMs;
    WindowEventProbe probe (window.windowId(), options);
    window.probe = &probe;
    runLoopUntil (probe);
    window.probe = nullptr;

    const auto result = probe.result();
    ASSERT_EQ ((int) result.answerMs.size(), requestCount) << "a request waited " << answerTimeoutMs
                                                           << " ms unanswered after "
                                                           << result.answerMs.size() - 1 << " answered";
    EXPECT_EQ (result.unanswered(), 0);
}
