#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A folder of ours shown in the user's file manager; when none can be started, a message says so
// and names the folder so that the user can go there by hand. Message thread only.
struct FolderLink
{
    using TellUser = std::function<void (const juce::String& title, const juce::String& message)>;

    // `tellUser` shows the message when no file manager starts; when empty, a message window of
    // its own does.
    static void open (const juce::File& folder, TellUser tellUser = {});

    static constexpr const char* noFileManagerTitle = "No file manager";
    static juce::String noFileManagerMessage (const juce::File& folder);
};
