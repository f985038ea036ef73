#include "support/NetworkGuard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// What every fuzz executable does before the first input: move into a network namespace of its
// own (the plug-in sends knob requests and probes to the unit's address), and start JUCE with a
// message thread, which is this one. Both live until the process ends.
extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (! testsupport::guardTestProcess (false))
        std::exit (2);

    static const juce::ScopedJuceInitialiser_GUI* juceRuntime = new juce::ScopedJuceInitialiser_GUI();
    (void) juceRuntime;
    return 0;
}
