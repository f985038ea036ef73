#pragma once

#include <string>

namespace testsupport
{
// Documents, settings and log folders all hang off HOME: each test run gets a home of its own,
// removed at the end, so that no test writes into the real user's folders. Plain C++ (also used
// by test executables that must not link JUCE).
class PrivateHome
{
public:
    // Does nothing when only listing tests.
    explicit PrivateHome (bool listingOnly);
    ~PrivateHome();

    PrivateHome (const PrivateHome&) = delete;
    PrivateHome& operator= (const PrivateHome&) = delete;

private:
    std::string folder;
};
} // namespace testsupport
