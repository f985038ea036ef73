/*
 * Builds the about window around an AboutUsContent it owns, centres it at 300 x 300 and shows it
 * at once.
 */
#include "editor/windows/AboutUs.h"

#include "editor/windows/AboutUsContent.h"

AboutUs::AboutUs (juce::String title, juce::Colour background, juce::String serial, juce::String version,
                  juce::String serialLabel)
    : juce::DocumentWindow (title, background, juce::DocumentWindow::closeButton, true)
{
    setContentOwned (new AboutUsContent (std::move (serial), std::move (version), std::move (serialLabel)), false);
    setUsingNativeTitleBar (true);
    centreWithSize (windowSize, windowSize);
    setVisible (true);
}

AboutUs::~AboutUs() = default;

void AboutUs::closeButtonPressed()
{
    // The window deletes itself on close; the content's Close button ends here too.
    delete this;
}
