/*
 * A thread of its own, with its own X connection, sends close requests to one window one at a
 * time, each after a seeded random pause, and polls until answered() has moved the answer counter
 * past that request or the timeout passes. answered() stamps each answer time into the next free
 * slot. The sent and answers counters are stored with release and loaded with acquire, so result()
 * sees every time written before them. done is set once the thread's loop has finished, and the
 * destructor joins the thread.
 */
#include "support/WindowEventProbe.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <chrono>
#include <random>

namespace
{
// Both the pause and the wait for an answer are polled at this step, so a pause can overrun by at
// least this much plus the scheduler's delay; lateness records that overrun.
constexpr auto pollInterval = std::chrono::microseconds (100);
// A fixed seed gives every run the same sequence of pauses.
constexpr unsigned pauseSeed = 20261215;

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// Builds the client message a window manager sends when the user closes a window: data.l[0] names
// the protocol and data.l[1] is the timestamp. The atoms are interned on the probe's own
// connection.
XEvent closeRequest (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    return event;
}
} // namespace

int WindowEventProbe::Result::unanswered() const
{
    int count = 0;
    for (const auto ms : answerMs)
        count += ms < 0.0 ? 1 : 0;
    return count;
}

// options is declared before the vectors, so options.count is already set when they are sized.
// They are never resized afterwards, and each slot is written by one side only.
WindowEventProbe::WindowEventProbe (unsigned long window, Options optionsToUse)
    : options (optionsToUse),
      sentAt ((size_t) options.count),
      answeredAt ((size_t) options.count),
      lateness ((size_t) options.count)
{
    thread = std::thread ([this, window] { run (window); });
}

// Blocks until run returns. If answered() never comes, that takes stopAfterUnanswered timeouts
// plus the pauses.
WindowEventProbe::~WindowEventProbe()
{
    thread.join();
}

// Answers past count are dropped. The release store publishes answeredAt[index] to any thread that
// acquires answers.
void WindowEventProbe::answered()
{
    const auto index = answers.load (std::memory_order_relaxed);
    if (index >= options.count)
        return;

    answeredAt[(size_t) index] = nowMs();
    answers.store (index + 1, std::memory_order_release);
}

// Request index counts as answered once answers exceeds it; for index 0 that means waiting until
// answers is 1.
bool WindowEventProbe::waitForAnswer (int index, double deadlineMs) const
{
    while (answers.load (std::memory_order_acquire) <= index)
    {
        if (nowMs() >= deadlineMs)
            return false;
        std::this_thread::sleep_for (pollInterval);
    }
    return true;
}

// If the display cannot be opened, nothing is sent, but done is still set, so finished() turns
// true.
void WindowEventProbe::run (unsigned long window)
{
    if (auto* display = XOpenDisplay (nullptr))
    {
        auto request = closeRequest (display, (Window) window);
        std::mt19937 random (pauseSeed);
        std::uniform_real_distribution<double> pauses (0.0, options.maxPauseMs);
        int unanswered = 0;

        for (int i = 0; i < options.count && unanswered < options.stopAfterUnanswered; ++i)
        {
            // The pause is drawn uniformly from 0 to maxPauseMs. With the default of 0, the loop
            // below never sleeps.
            const auto wakeAt = nowMs() + pauses (random);
            while (nowMs() < wakeAt)
                std::this_thread::sleep_for (pollInterval);

            const auto now = nowMs();
            lateness[(size_t) i] = now - wakeAt;
            sentAt[(size_t) i] = now;
            XSendEvent (display, (Window) window, False, NoEventMask, &request);
            XFlush (display);
            // Stored only after sentAt[i] and lateness[i] are written, so a reader that acquires
            // sent sees them.
            sent.store (i + 1, std::memory_order_release);

            // A timed-out request keeps its slot. If its answer comes later, it still moves
            // answers to i + 1, so the next request waits for its own answer. With the default
            // stopAfterUnanswered of 1, the first timeout ends the loop.
            if (! waitForAnswer (i, now + options.answerTimeoutMs))
                ++unanswered;
        }

        XCloseDisplay (display);
    }

    done.store (true, std::memory_order_release);
    juce::MessageManager::callAsync ([] {}); // wakes a loop that waits for anything at all
}

WindowEventProbe::Result WindowEventProbe::result() const
{
    Result result;
    const auto count = sent.load (std::memory_order_acquire);
    const auto answerCount = answers.load (std::memory_order_acquire);

    for (int i = 0; i < count; ++i)
    {
        // An answer that came later than the timeout is reported as -1, like a missing one: sent
        // at 100 ms and answered at 2300 ms with a 2000 ms timeout gives 2200, which is shown as
        // -1.
        const auto ms = i < answerCount ? answeredAt[(size_t) i] - sentAt[(size_t) i] : -1.0;
        result.answerMs.push_back (i < answerCount && ms > options.answerTimeoutMs ? -1.0 : ms);
        result.latenessMs.push_back (lateness[(size_t) i]);
    }
    return result;
}
