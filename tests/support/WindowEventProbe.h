#pragma once

#include <atomic>
#include <thread>
#include <vector>

// Sends close requests (WM_PROTOCOLS / WM_DELETE_WINDOW client messages, as a window manager does)
// to one window from an X connection and a thread of its own, and times the answers. The window's
// owner calls answered() each time JUCE hands it a request (userTriedToCloseWindow, on the message
// thread); answers pair with requests in order, since X delivers one client's events in the order
// they were sent. Constructed and read on the message thread; the requests go out on the probe's
// thread; answered() may come from any thread.
class WindowEventProbe
{
public:
    // Each request goes out alone: once the last one is answered (or its time is up) and a pause
    // of a random length up to maxPauseMs has passed, so that nothing of the probe's own wakes the
    // loop while an earlier request waits.
    struct Options
    {
        int count = 1000;
        double maxPauseMs = 0.0;
        double answerTimeoutMs = 2000.0;
        int stopAfterUnanswered = 1;
    };

    struct Result
    {
        std::vector<double> answerMs;   // per request sent; negative: no answer within the timeout
        std::vector<double> latenessMs; // how much later than asked the probe's thread woke for each
        int unanswered() const;
    };

    WindowEventProbe (unsigned long window, Options options);
    ~WindowEventProbe();

    void answered();
    bool finished() const { return done.load (std::memory_order_acquire); }

    // Valid once finished.
    Result result() const;

private:
    void run (unsigned long window);
    bool waitForAnswer (int index, double deadlineMs) const;

    const Options options;
    std::vector<double> sentAt, answeredAt, lateness;
    std::atomic<int> answers { 0 };
    std::atomic<int> sent { 0 };
    std::atomic<bool> done { false };
    std::thread thread;

    WindowEventProbe (const WindowEventProbe&) = delete;
    WindowEventProbe& operator= (const WindowEventProbe&) = delete;
};
