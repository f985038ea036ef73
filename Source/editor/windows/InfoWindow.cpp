/*
 * Wraps an InfoWindowContent. Its buttons and the title bar's close button all end in report,
 * which passes the answer on at most once and then deletes the window. dismiss deletes the window
 * without an answer, unless an answer is being reported.
 */
#include "editor/windows/InfoWindow.h"

#include "editor/windows/InfoWindowContent.h"

InfoWindow::InfoWindow (juce::String title, juce::String message, juce::String okText, juce::String abortText,
                        std::function<void (bool)> onResultToUse)
    : juce::DocumentWindow (title, juce::Colour (InfoWindowContent::backgroundColour),
                            juce::DocumentWindow::closeButton, true),
      onResult (std::move (onResultToUse))
{
    setContentOwned (new InfoWindowContent (message, okText, abortText,
                                            [this] (bool result) { report (result); }),
                     false);
    setUsingNativeTitleBar (true);
    centreWithSize (windowWidth, windowHeight);
    setAlwaysOnTop (true);
    setVisible (true);
    toFront (true);
}

InfoWindow::~InfoWindow() = default;

void InfoWindow::report (bool result)
{
    // resultReported stays set through the callback, so a dismiss called from inside onResult does
    // not delete the window a second time.
    if (! resultReported)
    {
        resultReported = true;

        if (onResult != nullptr)
            onResult (result);
    }

    delete this;
}

void InfoWindow::dismiss()
{
    if (! resultReported)
        delete this;
}

void InfoWindow::closeButtonPressed()
{
    report (false);
}
