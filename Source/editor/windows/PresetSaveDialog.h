#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Gui
{
// The preset panel's "Save" dialog: a name field, the reason of the last refusal, Save and Cancel.
// A window of its own, not modal: the editor and the host stay usable while it is open. The field
// has the keyboard from the start; Return saves, Escape cancels. Its owner (the panel) deletes it,
// so it never outlives the editor. Message thread only.
class PresetSaveDialog : public juce::Component
{
public:
    // `onSave` gets the typed text and answers with the reason of a refusal, or an empty text once
    // the preset is saved. `onClose` runs after a save or a cancel; the owner deletes the dialog
    // there (nothing of the dialog is touched after it).
    PresetSaveDialog (const juce::String& initialName,
                      std::function<juce::String (const juce::String&)> onSave,
                      std::function<void()> onClose);
    ~PresetSaveDialog() override;

    // Puts the dialog on the desktop, centred on the screen that shows `owner` and wholly on it,
    // in front and with the keyboard.
    void showOver (const juce::Component& owner);

    // In front again with the keyboard in the field (a second "Save" while it is open).
    void bringToFront();

    void paint (juce::Graphics& g) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void userTriedToCloseWindow() override;
    void broughtToFront() override;

    juce::TextEditor& getField() noexcept { return field; }
    juce::String getReason() const { return reason.getText(); }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

    static constexpr const char* title = "Save Preset";
    static constexpr int dialogWidth = 440;
    static constexpr int dialogHeight = 210;

private:
    void attemptSave();
    void cancel();

    juce::Label prompt;
    juce::TextEditor field;
    juce::TextEditor reason;
    juce::TextButton saveButton { "Save" };
    juce::TextButton cancelButton { "Cancel" };
    std::function<juce::String (const juce::String&)> onSave;
    std::function<void()> onClose;
    bool takingKeyboard = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetSaveDialog)
};
} // namespace Gui
