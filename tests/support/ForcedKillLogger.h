#pragma once

#include <juce_core/juce_core.h>

namespace testsupport
{
// The test run's logger: writes every message to stderr as JUCE's default does, and ends the
// process at once on JUCE's forced-kill message, which would otherwise scroll by while the run
// goes on to hang or crash somewhere else.
// Threads: logMessage on any thread (JUCE's logger calls are unsynchronised; stderr is).
class ForcedKillLogger : public juce::Logger
{
public:
    ForcedKillLogger();
    ~ForcedKillLogger() override;

    void logMessage (const juce::String& message) override;

    // Whether a message is the forced-kill one (for the logger's own test).
    static bool isForcedKill (const juce::String& message);

private:
    juce::Logger* previous = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ForcedKillLogger)
};
} // namespace testsupport
