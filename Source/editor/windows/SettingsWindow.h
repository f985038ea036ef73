#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The settings window: a tab bar holding the unit's display settings. Built hidden with the editor
// content and kept for its life; closing only hides it. While shown it stays above other windows.
// Message thread only.
class SettingsWindow : public juce::DocumentWindow
{
public:
    SettingsWindow();
    ~SettingsWindow() override;

    void closeButtonPressed() override;

    // Puts the window on the desktop, above other windows and visible.
    void show();

    juce::TabbedComponent& getTabs() noexcept { return *tabs; }

    static constexpr int windowWidth = 400;
    static constexpr int windowHeight = 300;
    static constexpr juce::uint32 backgroundColour = 0xff2f4f4f;

private:
    std::unique_ptr<juce::TabbedComponent> tabs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
