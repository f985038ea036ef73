// The test main of executables that must not link JUCE (they load a plug-in that carries its own
// copy): the same network and home-folder guards as TestMain.cpp, without the JUCE runtime.
#include "support/NetworkGuard.h"
#include "support/PrivateHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const bool listingOnly = ::testing::GTEST_FLAG (list_tests);

    if (! testsupport::guardTestProcess (listingOnly))
        return 2;

    // The plug-in probes this address when no unit answers; keep it on loopback.
    setenv ("KAW_DEVICE_FALLBACK_IP", "127.0.0.9", 1);

    const testsupport::PrivateHome home (listingOnly);
    return RUN_ALL_TESTS();
}
