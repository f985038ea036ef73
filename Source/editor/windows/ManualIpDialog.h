#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The "Set IP Address" dialog: one text field holding the current address, OK and Cancel. It runs
// modally without blocking and deletes itself once dismissed; `onAddress` gets the typed text on
// OK (or Return) only. The field has the keyboard from the start. One still open when JUCE shuts down (the last plug-in instance going) is deleted then,
// without a report. Message thread only.
class ManualIpDialog : public juce::AlertWindow,
                       private juce::DeletedAtShutdown
{
public:
    static void show (const juce::String& currentAddress, std::function<void (const juce::String&)> onAddress);

    // The dialog's own check of a typed address: digits and dots only, at least three dots, and
    // not the address already shown. It does not make the text a usable address.
    static bool isValidEntry (const juce::String& text, const juce::var& currentAddress);

    ~ManualIpDialog() override;

    static constexpr const char* fieldName = "text";
    static constexpr int okResult = 1;

private:
    static constexpr int firstInFocusOrder = 1;

    explicit ManualIpDialog (const juce::String& currentAddress);

    void broughtToFront() override;
    void takeKeyboard();

    bool takingKeyboard = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ManualIpDialog)
};
