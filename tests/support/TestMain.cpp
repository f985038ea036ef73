#include "support/NetworkGuard.h"
#include "support/SharedDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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

    // Documents, settings and log folders all hang off HOME: give each run a home of its own so
    // that no test writes into the real user's folders.
    std::string home = "/tmp/drovamat-test-home-XXXXXX";
    if (::testing::GTEST_FLAG (list_tests) || mkdtemp (home.data()) == nullptr)
        home.clear();
    else
        setenv ("HOME", home.c_str(), 1);

    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI juceRuntime;
        testsupport::tolerateErrorsFromSharedDisplay();
        result = RUN_ALL_TESTS();

        // Message windows delete themselves when answered; close the ones no test answered.
        auto& desktop = juce::Desktop::getInstance();
        while (desktop.getNumComponents() > 0)
            delete desktop.getComponent (0);

        juce::DeletedAtShutdown::deleteAll();
    }

    if (! home.empty())
        juce::File (home).deleteRecursively();

    return result;
}
