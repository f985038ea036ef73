#pragma once

#include "editor/DVKEditor.h"
#include "editor/EditorSizeConstrainer.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace KAW
{
class PluginProcessor;
}

// The plug-in's editor window. It shows the content (laid out in design coordinates) scaled
// uniformly, keeps the design's aspect ratio, remembers the scale the user chose in the editor's
// properties file, and changes its height when Dual Mono is switched. It never grows past the
// screen it is on: it opens, and a Dual Mono change leaves it, within that screen (smaller where
// needed, which is not remembered), and every resize is limited to the screen. A host window that
// does not take a new size at once is asked again a few times; meanwhile, and if it never does,
// the content is scaled to what the window shows.
// Threads: message thread; a DUAL_MONO change heard on another thread only posts.
class WrappedDVKEditor : public juce::AudioProcessorEditor,
                         public juce::ValueTree::Listener,
                         private juce::ComponentListener,
                         private juce::Timer
{
public:
    explicit WrappedDVKEditor (KAW::PluginProcessor& processor);

    // Keeps its properties file in the given folder instead of the usual place (tests use this so
    // that they never touch the user's settings).
    WrappedDVKEditor (KAW::PluginProcessor& processor, const juce::File& propertiesFolder);

    ~WrappedDVKEditor() override;

    void resized() override;
    void parentHierarchyChanged() override;

    static juce::PropertiesFile::Options storageOptions (const juce::File& propertiesFolder);

    static constexpr const char* scaleFactorKey = "scaleFactor";

    // Times a window that keeps another size is asked again before the content is fitted to it.
    static constexpr int windowAsks = 3;

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    void componentMovedOrResized (juce::Component& window, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& window) override;
    void timerCallback() override;

    void closeHostWindowFirst();
    void watchWindow();
    void updateWindowSize();
    void applyWindowSize();
    void postKeepOnScreen();
    void keepOnScreen (int framePollsLeft);
    void showChosenScale();
    void setOwnSize (juce::Point<int> size);
    void noteSizeChange();
    void choose (juce::Point<int> size);
    void waitForWindow();
    void askWindowAgain();
    bool windowShowsWantedSize() const;
    juce::Rectangle<int> visibleArea() const;
    void layoutContent();
    bool isInOwnWindow() const;
    juce::Rectangle<int> screenRoom (bool fromWhereItIs) const;
    juce::Point<int> trailingInsets() const;
    void moveWindowOntoItsScreen (int growWidth, int growHeight);
    void readChosenScale();
    void storeChosenScale();
    juce::PropertiesFile* settings();
    static juce::Rectangle<int> largestScreenArea();

    DVKEditor content;
    juce::AudioProcessorValueTreeState& valueTreeState;
    KAW::PluginProcessor& processor;
    juce::ApplicationProperties properties;
    bool dualMono = false;
    EditorSizeConstrainer sizeRules;
    double chosenScale = 1.0;          // the user's; the only scale stored
    juce::Point<int> wantedSize;       // the chosen scale as it fits the screen now
    int asksLeft = 0;
    bool settingOwnSize = false;
    juce::Component::SafePointer<WrappedDVKEditor> self { this };
    juce::Component::SafePointer<juce::Component> wrapperHolder; // the plug-in wrapper's component
    juce::Component::SafePointer<juce::Component> watchedWindow;

    friend struct DVKEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedDVKEditor)
};
