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
}

ManualIpDialog::~ManualIpDialog() = default;
