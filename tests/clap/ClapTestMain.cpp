// Main of the JUCE-free CLAP host tests: the plug-in under test brings its own JUCE, so this
// process must not carry a second one (no tests/support TestMain here).

#include "support/NetworkGuard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // The plug-in broadcasts and probes a fallback unit address: keep all of it in a namespace
    // of this process's own, and aim the fallback at loopback.
    testsupport::enterOwnNetworkNamespace();

    std::string offending;
    if (! ::testing::GTEST_FLAG (list_tests) && ! testsupport::runsInPrivateNetworkNamespace (offending))
    {
        std::fprintf (stderr, "Refusing to run: network interface '%s' is present. Run the tests through "
                              "scripts/run-tests.sh, which enters a private network namespace.\n",
                      offending.c_str());
        return 2;
    }

    setenv ("KAW_DEVICE_FALLBACK_IP", "127.0.0.9", 1);

    // The plug-in's settings, presets and logs hang off HOME.
    std::string home = "/tmp/drovamat-clap-test-home-XXXXXX";
    if (! ::testing::GTEST_FLAG (list_tests) && mkdtemp (home.data()) != nullptr)
        setenv ("HOME", home.c_str(), 1);
    else
        home.clear();

    const auto result = RUN_ALL_TESTS();

    if (! home.empty())
    {
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

    return result;
}
