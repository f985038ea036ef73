#include "editor/windows/SettingsWindow.h"

SettingsWindow::SettingsWindow()
    : juce::DocumentWindow ("Settings", juce::Colour (backgroundColour), juce::DocumentWindow::allButtons, true)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setSize (windowWidth, windowHeight);

    tabs = std::make_unique<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop);
    tabs->setSize (windowWidth, windowHeight); // the window takes the content's size
    setContentNonOwned (tabs.get(), true);
}

SettingsWindow::~SettingsWindow()
{
    clearContentComponent();
    tabs.reset();
}

void SettingsWindow::closeButtonPressed()
{
    setVisible (false);
}
