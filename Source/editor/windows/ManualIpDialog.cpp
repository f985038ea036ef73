#include "editor/windows/ManualIpDialog.h"

void ManualIpDialog::show (const juce::String& currentAddress, std::function<void (const juce::String&)> onAddress)
{
    auto* dialog = new ManualIpDialog (currentAddress);
    juce::Component::SafePointer<ManualIpDialog> safeDialog (dialog);

    dialog->enterModalState (true, juce::ModalCallbackFunction::create (
                                       [safeDialog, onAddress = std::move (onAddress)] (int result)
                                       {
                                           if (result != okResult || safeDialog == nullptr || onAddress == nullptr)
                                               return;

                                           onAddress (safeDialog->getTextEditorContents (fieldName));
                                       }),
                             true);

    dialog->takeKeyboard();
}

// Effective at once when the window already has the keyboard; otherwise the field takes it when
// the window manager hands the keyboard to the dialog (it comes first in focus order).
void ManualIpDialog::takeKeyboard()
{
    toFront (true);
    getTextEditor (fieldName)->grabKeyboardFocus();
}

// The window can take the keyboard only once the window manager has mapped it, which comes after
// show(): asked again then (toFront reports back here, hence the guard).
void ManualIpDialog::broughtToFront()
{
    juce::AlertWindow::broughtToFront();

    if (takingKeyboard || getTextEditor (fieldName)->hasKeyboardFocus (false))
        return;

    const juce::ScopedValueSetter<bool> taking (takingKeyboard, true);
    takeKeyboard();
}

bool ManualIpDialog::isValidEntry (const juce::String& text, const juce::var& currentAddress)
{
    return text.isNotEmpty()
           && text.containsOnly ("0123456789.")
           && text.matchesWildcard ("*.*.*.*", true)
           && juce::var (text) != currentAddress;
}

ManualIpDialog::ManualIpDialog (const juce::String& currentAddress)
    : juce::AlertWindow ("Set IP Address", {}, juce::MessageBoxIconType::NoIcon, nullptr)
{
    addTextEditor (fieldName, currentAddress, "Enter value", false);
    addButton ("OK", okResult, juce::KeyPress (juce::KeyPress::returnKey));
    addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    // The buttons ask to come first in focus order; typing belongs in the field. Focused, the
    // field selects its text, so what is typed replaces the address shown, and it passes Return
    // on to the dialog, which confirms the typed text.
    getTextEditor (fieldName)->setExplicitFocusOrder (firstInFocusOrder);
}

ManualIpDialog::~ManualIpDialog() = default;
