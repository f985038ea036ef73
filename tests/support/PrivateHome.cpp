/*
 * Creates a fresh uniquely named folder under /tmp and points HOME at it for the run. The
 * destructor removes the folder with all its contents.
 */
#include "support/PrivateHome.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace testsupport
{
PrivateHome::PrivateHome (bool listingOnly)
{
    std::string name = "/tmp/drovamat-test-home-XXXXXX";

    if (! listingOnly && mkdtemp (name.data()) != nullptr)
    {
        folder = name;
        setenv ("HOME", folder.c_str(), 1);
    }
}

PrivateHome::~PrivateHome()
{
    if (folder.empty())
        return;

    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}
} // namespace testsupport
