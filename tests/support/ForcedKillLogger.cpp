#include "support/ForcedKillLogger.h"

#include "support/ForcedKill.h"

#include <cstdio>
#include <cstdlib>

namespace testsupport
{
ForcedKillLogger::ForcedKillLogger()
    : previous (juce::Logger::getCurrentLogger())
{
    juce::Logger::setCurrentLogger (this);
}

ForcedKillLogger::~ForcedKillLogger()
{
    juce::Logger::setCurrentLogger (previous);
}

bool ForcedKillLogger::isForcedKill (const juce::String& message)
{
    return message.contains (forcedKillText);
}

void ForcedKillLogger::logMessage (const juce::String& message)
{
    std::fprintf (stderr, "%s\n", message.toRawUTF8());

    if (! isForcedKill (message))
        return;

    // The killed thread's locks stay taken: going on would only hang the run later.
    std::fprintf (stderr, "FAILED: a thread was killed by force; ending the test process\n");
    std::fflush (stderr);
    std::abort();
}
} // namespace testsupport
