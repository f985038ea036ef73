/*
 * Asks the launcher to open the address in a browser. If no browser can be started, the address is
 * shown so it can be typed by hand, through the caller's hook or else a message window.
 */
#include "editor/WebLink.h"

#include "editor/windows/InfoWindow.h"
#include "platform/BrowserLauncher.h"

void WebLink::open (const juce::URL& url, TellUser tellUser)
{
    KAW::Platform::BrowserLauncher::open (url, [url, tellUser = std::move (tellUser)]
    {
        if (tellUser != nullptr)
            tellUser (noBrowserTitle, noBrowserMessage (url));
        else
            new InfoWindow (noBrowserTitle, noBrowserMessage (url), "OK", {}, nullptr);
    });
}

juce::String WebLink::noBrowserMessage (const juce::URL& url)
{
    // toString (true) keeps the query parameters, so the address shown is the whole one.
    return "No web browser could be started. To open the page, enter this address in a browser:\n\n"
           + url.toString (true);
}
