#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A small always-on-top, non-modal message box with one or two buttons. It belongs to nobody:
// create it with `new`, keep at most a SafePointer; it reports the answer once through
// `onResult` (true for OK, false for the second button or the close button) and deletes itself.
// One still open when JUCE shuts down (the host unloading the plug-in) is deleted then, without a
// report, so that no window is left behind whose code is gone. `dismiss` closes it without a
// report, for a question whose cause is gone. Message thread only.
class InfoWindow : public juce::DocumentWindow,
                   private juce::DeletedAtShutdown
{
public:
    InfoWindow (juce::String title, juce::String message, juce::String okText, juce::String abortText,
                std::function<void (bool)> onResult);
    ~InfoWindow() override;

    void closeButtonPressed() override;

    // Closes the window with no answer; nothing while its answer is being given (the window then
    // deletes itself right after).
    void dismiss();

    static constexpr int windowWidth = 340;
    static constexpr int windowHeight = 200;

private:
    void report (bool result);

    std::function<void (bool)> onResult;
    bool resultReported = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoWindow)
};
