#pragma once

#include <juce_core/juce_core.h>

namespace KAW::Platform
{
// The per-user folder for state that programs keep for themselves (logs and the like): the XDG
// state folder ($XDG_STATE_HOME when it is an absolute path, else ~/.local/state). This is where
// Linux keeps what Windows keeps under the local application-data folder.
juce::File userStateFolder();
} // namespace KAW::Platform
