#pragma once

#include "editor/DVKEditor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace KAW
{
class PluginProcessor;
}

// The plug-in's editor window. It shows the content (laid out in design coordinates) scaled
// uniformly to the window width, keeps the design's aspect ratio, remembers its scale in the
// editor's properties file, and changes its height when Dual Mono is switched. It never grows
// past the screen it is on: its window opens, and a Dual Mono change leaves it, within that
// screen (smaller where needed), and resizing is limited to the screen.
// Threads: message thread; a DUAL_MONO change heard on another thread only posts.
class WrappedDVKEditor : public juce::AudioProcessorEditor,
                         public juce::ValueTree::Listener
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

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    void closeHostWindowFirst();
    void updateWindowSize();
    void applyWindowSize();
    void postKeepOnScreen();
    void keepOnScreen (int framePollsLeft);
    void resizeOnScreen (int wantedWidth);
    juce::Rectangle<int> screenRoom() const;
    void limitSizeTo (juce::Rectangle<int> room);
    void moveWindowOntoItsScreen (int growWidth, int growHeight);
    juce::PropertiesFile* settings();
    static juce::Rectangle<int> largestScreenArea();

    DVKEditor content;
    juce::AudioProcessorValueTreeState& valueTreeState;
    KAW::PluginProcessor& processor;
    juce::ApplicationProperties properties;
    bool dualMono = false;
    juce::Component::SafePointer<WrappedDVKEditor> self { this };
    juce::Component::SafePointer<juce::Component> wrapperHolder; // the plug-in wrapper's component

    friend struct DVKEditorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WrappedDVKEditor)
};
