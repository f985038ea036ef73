#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// The test executables run on JUCE's message thread (the main thread); these pump its queue so
// that timers, callAsync and listeners run for real.
namespace testsupport
{
// Dispatches messages until the condition holds or the time is up; returns the condition.
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

// Dispatches messages for the given time.
void pumpFor (int milliseconds);

// Dispatches what is queued right now, without waiting.
void pumpPending();
} // namespace testsupport
