#pragma once

#include <string>

namespace testsupport
{
// What JUCE logs when a stop's timeout passed and it kills a thread by force: never acceptable,
// as the killed thread leaves its locks and stack behind (a hang or a crash follows).
constexpr const char* forcedKillText = "killing thread by force";

inline bool mentionsForcedKill (const std::string& output)
{
    return output.find (forcedKillText) != std::string::npos;
}
} // namespace testsupport
