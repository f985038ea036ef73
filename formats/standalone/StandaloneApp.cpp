// The standalone program's application: JUCE's own, with the window of StandaloneWindow.h.
#include "StandaloneWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Milliseconds between quit attempts while modal dialogs are still closing.
constexpr int quitRetryDelayMs = 100;

class StandaloneApp : public juce::JUCEApplication
{
public:
    // Settings go to a file named after the application with a ".settings" suffix, under
    // Application Support on macOS and in the "~/.config" folder elsewhere.
    StandaloneApp()
    {
        juce::PropertiesFile::Options options;
        options.applicationName = getApplicationName();
        options.filenameSuffix = ".settings";
        options.osxLibrarySubFolder = "Application Support";
        options.folderName = "~/.config";
        properties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    // Further instances are allowed to run on their own, so a second start is ignored here.
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        window = makeStandaloneWindow (properties.getUserSettings());
        window->setVisible (true);
    }

    void shutdown() override
    {
        // The window is released before the settings are saved, so the settings object it was
        // given outlives it.
        window = nullptr;
        properties.saveIfNeeded();
    }

    // As JUCE's: keep the plug-in's state, and wait for open dialogs to go before quitting.
    void systemRequestedQuit() override
    {
        if (window != nullptr)
            window->pluginHolder->savePluginState();

        // While any dialog was still open, quitting is retried after the delay through whatever
        // application instance then exists, until none remain.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (quitRetryDelayMs, []
            {
                if (auto* app = juce::JUCEApplicationBase::getInstance())
                    app->systemRequestedQuit();
            });
            return;
        }

        quit();
    }

private:
    juce::ApplicationProperties properties;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
} // namespace

// JUCE's standalone entry point asks for the application here.
juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    // JUCE's start-up code takes ownership of the returned application.
    return new StandaloneApp();
}
