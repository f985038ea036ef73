/*
 * Makes sure the folder exists, then asks the launcher to show it in the file manager. If no file
 * manager can be started, the launcher's callback shows the title and the full path, through the
 * caller's hook or else a message window.
 */
#include "editor/FolderLink.h"

#include "editor/windows/InfoWindow.h"
#include "platform/BrowserLauncher.h"

void FolderLink::open (const juce::File& folder, TellUser tellUser)
{
    // A folder that is not there yet would only make the file manager complain.
    folder.createDirectory();

    // The callback holds its own copies of the folder and the hook, so it needs nothing from the
    // caller once open has returned.
    KAW::Platform::BrowserLauncher::openFolder (folder, [folder, tellUser = std::move (tellUser)]
    {
        if (tellUser != nullptr)
            tellUser (noFileManagerTitle, noFileManagerMessage (folder));
        else
            new InfoWindow (noFileManagerTitle, noFileManagerMessage (folder), "OK", {}, nullptr);
    });
}

juce::String FolderLink::noFileManagerMessage (const juce::File& folder)
{
    return "No file manager could be started. To see the files, open this folder by hand:\n\n" + folder.getFullPathName();
}
