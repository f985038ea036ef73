#pragma once

namespace testsupport
{
// Which X display the tests' windows go to.
enum class Desktop
{
    shared,     // the display the process was given (the suite's bare Xvfb)
    privateWithWindowManager // a display of this process's own, managed by openbox
};

// The body of every JUCE test executable's main: network and home-folder guards, the display,
// the JUCE runtime for the whole run, and the tests.
int runTests (int argc, char** argv, Desktop desktop);
} // namespace testsupport
