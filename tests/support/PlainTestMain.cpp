// The test main of executables that must not link JUCE (they load a plug-in that carries its own
// copy): the same network and home-folder guards as TestMain.cpp, without the JUCE runtime.
#include "support/NetworkGuard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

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

    // The plug-in probes this address when no unit answers; keep it on loopback.
    setenv ("KAW_DEVICE_FALLBACK_IP", "127.0.0.9", 1);

    std::string home = "/tmp/drovamat-test-home-XXXXXX";
    if (::testing::GTEST_FLAG (list_tests) || mkdtemp (home.data()) == nullptr)
        home.clear();
    else
        setenv ("HOME", home.c_str(), 1);

    const int result = RUN_ALL_TESTS();

    if (! home.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    return result;
}
