#include "support/NetworkGuard.h"
#include "support/SharedDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdio>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The plug-in broadcasts to every adapter and probes a fixed private address: never let a
    // test run where that traffic could leave the machine.
    // Each test process gets a namespace of its own (when we can), so that tests binding the
    // unit's fixed ports can run side by side.
    testsupport::enterOwnNetworkNamespace();

    std::string offending;
    if (! ::testing::GTEST_FLAG (list_tests) && ! testsupport::runsInPrivateNetworkNamespace (offending))
    {
        std::fprintf (stderr,
                      "Refusing to run: network interface '%s' is present. Run the tests through "
                      "scripts/run-tests.sh, which enters a private network namespace.\n",
                      offending.c_str());
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    testsupport::tolerateErrorsFromSharedDisplay();
    const auto result = RUN_ALL_TESTS();
    juce::DeletedAtShutdown::deleteAll();
    return result;
}
