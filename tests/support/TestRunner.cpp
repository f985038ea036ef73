#include "support/TestRunner.h"

#include "support/ForcedKillLogger.h"
#include "support/NetworkGuard.h"
#include "support/PrivateDesktop.h"
#include "support/PrivateHome.h"
#include "support/SharedDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace testsupport
{
int runTests (int argc, char** argv, Desktop desktop)
{
    ::testing::InitGoogleTest (&argc, argv);
    const bool listingOnly = ::testing::GTEST_FLAG (list_tests);

    if (! guardTestProcess (listingOnly))
        return 2;

    const PrivateHome home (listingOnly);

    // Before JUCE opens the display: it connects to whatever DISPLAY names then.
    std::unique_ptr<PrivateDesktop> privateDesktop;
    if (desktop == Desktop::privateWithWindowManager && ! listingOnly)
    {
        privateDesktop = std::make_unique<PrivateDesktop>();
        if (! privateDesktop->isRunning())
        {
            std::fprintf (stderr, "Could not start a private X server with openbox (packages xvfb, openbox).\n");
            return 2;
        }
    }

    // Before the JUCE runtime and outliving it: threads stopped at its teardown count too.
    const ForcedKillLogger forcedKillLogger;
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    tolerateErrorsFromSharedDisplay();
    const int result = RUN_ALL_TESTS();

    // Message windows delete themselves when answered; close the ones no test answered.
    auto& desktopWindows = juce::Desktop::getInstance();
    while (desktopWindows.getNumComponents() > 0)
        delete desktopWindows.getComponent (0);

    juce::DeletedAtShutdown::deleteAll();
    return result;
}
} // namespace testsupport
