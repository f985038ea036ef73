// Web addresses go to the browser program without a shell, and no child process is left behind,
// whether a browser starts, stays up, fails or is missing. Browser programs are stand-in scripts
// in a folder that is all of PATH, so no real browser can start.
#include "platform/BrowserLauncher.h"
#include "support/ChildProcesses.h"
#include "support/MessageLoop.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using KAW::Platform::BrowserLauncher;
using testsupport::childProcessStates;
using testsupport::pumpFor;
using testsupport::pumpUntil;
using testsupport::writeScript;

namespace
{
constexpr int waitMs = 15000;

struct Launch
{
    bool failed = false;
    int failures = 0;
};

// Opens the address and runs the message loop until the launch has left no child behind.
Launch launch (const juce::URL& url)
{
    Launch result;
    BrowserLauncher::open (url, [&result] { result.failed = true; ++result.failures; });
    EXPECT_TRUE (pumpUntil ([] { return childProcessStates().isEmpty(); }, waitMs))
        << "children left: " << childProcessStates().joinIntoString (" ");
    pumpFor (100);
    return result;
}
} // namespace

TEST (BrowserLauncher, ReportsWhenNoBrowserStartsAndLeavesNoChild)
{
    struct Case
    {
        const char* name;
        const char* xdgOpen;     // script body, nullptr: not installed
        const char* wwwBrowser;  // script body, nullptr: not installed
        bool failed;
    };

    const Case cases[] = {
        { "no browser program", nullptr, nullptr, true },
        { "the launcher finds no browser", "exit 3", nullptr, true },
        { "both programs fail", "exit 4", "exit 1", true },
        { "the second program opens it", "exit 4", "exit 0", false },
        { "the launcher opens it", "exit 0", "exit 1", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const testsupport::TempFolder bin;
        if (c.xdgOpen != nullptr)
            writeScript (bin.folder, "xdg-open", c.xdgOpen);
        if (c.wwwBrowser != nullptr)
            writeScript (bin.folder, "x-www-browser", c.wwwBrowser);

        const testsupport::ScopedPath path (bin.folder.getFullPathName());
        const auto result = launch (juce::URL ("http://10.77.0.2"));
        EXPECT_EQ (result.failed, c.failed);
        EXPECT_LE (result.failures, 1);
    }
}

TEST (BrowserLauncher, TheAddressIsOneArgumentWhateverItHolds)
{
    const testsupport::TempFolder bin;
    const auto seen = bin.folder.getChildFile ("arguments");
    const auto planted = bin.folder.getChildFile ("planted");
    writeScript (bin.folder, "xdg-open", "printf '%s\\n' \"$#\" \"$@\" > '" + seen.getFullPathName() + "'");

    const testsupport::ScopedPath path (bin.folder.getFullPathName());
    const auto address = "http://10.77.0.2/$(touch " + planted.getFullPathName() + ");`touch " + planted.getFullPathName() + "`";
    const auto result = launch (juce::URL (address));

    EXPECT_FALSE (result.failed);
    EXPECT_EQ (seen.loadFileAsString(), "1\n" + juce::URL (address).toString (true) + "\n");
    EXPECT_FALSE (planted.exists()) << "no shell read the address";
}

TEST (BrowserLauncher, ABrowserThatStaysUpIsLeftToTheSystem)
{
    const testsupport::TempFolder bin;
    const auto running = bin.folder.getChildFile ("running");
    writeScript (bin.folder, "xdg-open", ": > '" + running.getFullPathName() + "'; exec /bin/sleep 5");

    const testsupport::ScopedPath path (bin.folder.getFullPathName());
    const auto result = launch (juce::URL ("http://10.77.0.2"));

    EXPECT_FALSE (result.failed) << "up past the start window counts as started";
    EXPECT_TRUE (running.exists());
}

// A folder goes to the desktop's launcher alone, its path one argument however it is spelt; a
// web browser is never asked to show it.
TEST (BrowserLauncher, AFolderGoesToTheDesktopLauncherOnly)
{
    struct Case
    {
        const char* name;
        const char* xdgOpen; // extra script body after recording, nullptr: not installed
        bool failed;
    };

    const Case cases[] = {
        { "the launcher opens it", "exit 0", false },
        { "the launcher finds no file manager", "exit 3", true },
        { "no launcher", nullptr, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const testsupport::TempFolder bin;
        const auto seen = bin.folder.getChildFile ("arguments");
        const auto planted = bin.folder.getChildFile ("planted");
        const auto browser = bin.folder.getChildFile ("browser");
        const auto folder = bin.folder.getChildFile ("My Presets $(touch " + planted.getFullPathName() + ")");
        ASSERT_TRUE (folder.createDirectory());

        if (c.xdgOpen != nullptr)
            writeScript (bin.folder, "xdg-open", "printf '%s\\n' \"$#\" \"$@\" > '" + seen.getFullPathName() + "'; " + c.xdgOpen);
        writeScript (bin.folder, "x-www-browser", ": > '" + browser.getFullPathName() + "'");

        const testsupport::ScopedPath path (bin.folder.getFullPathName());
        Launch result;
        BrowserLauncher::openFolder (folder, [&result] { result.failed = true; ++result.failures; });
        EXPECT_TRUE (pumpUntil ([] { return childProcessStates().isEmpty(); }, waitMs))
            << "children left: " << childProcessStates().joinIntoString (" ");
        pumpFor (100);

        EXPECT_EQ (result.failed, c.failed);
        EXPECT_LE (result.failures, 1);
        EXPECT_FALSE (browser.exists());
        EXPECT_FALSE (planted.exists()) << "no shell read the path";
        if (c.xdgOpen != nullptr)
        {
            EXPECT_EQ (seen.loadFileAsString(), "1\n" + folder.getFullPathName() + "\n");
        }
    }
}
