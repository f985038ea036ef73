/*
 * Picks the per-user state folder from the environment with a home-folder fallback; the folder is
 * only named, never created here.
 */
#include "platform/UserFolders.h"

#include <cstdlib>

namespace KAW::Platform
{
juce::File userStateFolder()
{
    if (const char* xdg = std::getenv ("XDG_STATE_HOME"); xdg != nullptr && juce::File::isAbsolutePath (xdg))
        return juce::File (xdg);

    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/state");
}
} // namespace KAW::Platform
