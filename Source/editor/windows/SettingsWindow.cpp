#include "editor/windows/SettingsWindow.h"

SettingsWindow::SettingsWindow()
    : juce::DocumentWindow ("Settings", juce::Colour (backgroundColour), juce::DocumentWindow::allButtons, false)
{
    // Joins the desktop only when first shown: a hidden window that already has a native peer
    // gets mapped on X11 when the host brings its windows to the front.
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

// A window manager forgets a window's "above" state once it is hidden, so each showing gets a new
// native window that asks for it from the start.
void SettingsWindow::show()
{
    setAlwaysOnTop (true);

    if (! isOnDesktop())
        addToDesktop();

    setVisible (true);
    toFront (true);
}

void SettingsWindow::closeButtonPressed()
{
    setVisible (false);
    removeFromDesktop();
}
