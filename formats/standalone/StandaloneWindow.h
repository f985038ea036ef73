#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

// JUCE's window expects the modules above to be included first.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

// The standalone program's window: JUCE's, with the audio device opened for output only. The
// program's audio is a pass-through of no use beside the unit, and with an input JUCE's window
// mutes it against a feedback loop and says so in a banner on every start. With no input there is
// no loop to guard against and no banner; the audio settings stay under the window's Options
// button. `settings` keeps the device set-up and the window's place; the window does not own it.
std::unique_ptr<juce::StandaloneFilterWindow> makeStandaloneWindow (juce::PropertySet* settings);
