#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor's web links (the unit's page, the maker's site): opened in the user's browser; when
// no browser can be started, a message says so and shows the address to open by hand.
// Message thread only.
struct WebLink
{
    using TellUser = std::function<void (const juce::String& title, const juce::String& message)>;

    // `tellUser` shows the message when no browser starts; when empty, a message window of its
    // own does.
    static void open (const juce::URL& url, TellUser tellUser = {});

    static constexpr const char* noBrowserTitle = "No web browser";
    static juce::String noBrowserMessage (const juce::URL& url);
};
