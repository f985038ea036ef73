#include "support/NetworkGuard.h"
#include "support/PrivateHome.h"
#include "support/SharedDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>


int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const bool listingOnly = ::testing::GTEST_FLAG (list_tests);

    if (! testsupport::guardTestProcess (listingOnly))
        return 2;

    const testsupport::PrivateHome home (listingOnly);
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    testsupport::tolerateErrorsFromSharedDisplay();
    const int result = RUN_ALL_TESTS();

    // Message windows delete themselves when answered; close the ones no test answered.
    auto& desktop = juce::Desktop::getInstance();
    while (desktop.getNumComponents() > 0)
        delete desktop.getComponent (0);

    juce::DeletedAtShutdown::deleteAll();
    return result;
}
