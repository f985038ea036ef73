#pragma once

#include "core/PresetManager.h"
#include "editor/windows/PresetSaveDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Gui
{
// The preset bar: "Save", "<", the list of presets, ">" and "Delete". It does no file work of its
// own; it calls the preset service and shows its list and current preset name, following the
// name as it changes. "Save" opens the panel's own name dialog (one at a time; it closes with
// the panel).
// Threads: message thread only (button and list callbacks, the popup hook, the save dialog's
// callbacks and the service's error hook).
class PresetPanel : public juce::Component,
                    private juce::Button::Listener,
                    private juce::ComboBox::Listener,
                    private juce::Value::Listener
{
public:
    // A combo box that runs a hook right before its list opens.
    class RefreshingComboBox : public juce::ComboBox
    {
    public:
        void showPopup() override;

        std::function<void()> onBeforePopup;
    };

    static constexpr int openFolderItemId = 1000000;

    explicit PresetPanel (Service::PresetManager& presetManager);
    ~PresetPanel() override;

    // Rebuilds the list from the presets folder and selects the current preset.
    void loadPresetList();

    // Saves under the preset name the typed text gives; answers with the reason of a refusal, or
    // an empty text once saved.
    juce::String saveTypedName (const juce::String& typed);

    // The preset name for a text typed in the save dialog: trimmed, without a typed extension of
    // preset files ("/" descends into sub-folders of the presets folder).
    juce::String presetNameForTypedText (const juce::String& typed) const;

    // The open save dialog, if any.
    PresetSaveDialog* getSaveDialog() const noexcept { return saveDialog.get(); }

    void resized() override;

    // How "Open Presets Folder..." shows the folder; tests replace it.
    std::function<void (const juce::File&)> revealFolder;

    static constexpr const char* emptyNameReason = "Please type a name for the preset.";

private:
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void valueChanged (juce::Value& value) override;

    void addMenuLevel (juce::PopupMenu& menu, const juce::String& prefix) const;
    void selectCurrentPreset();
    int indexOfCurrentPreset (const juce::StringArray& names) const;
    void launchSaveDialog();
    void closeSaveDialog();
    void step (int direction);
    void deleteCurrentPreset();
    void showFolder (const juce::File& folder);
    void showError (const juce::String& title, const juce::String& message);

    Service::PresetManager& presetManager;
    juce::TextButton saveButton { "Save" };
    juce::TextButton deleteButton { "Delete" };
    juce::TextButton previousButton { "<" };
    juce::TextButton nextButton { ">" };
    RefreshingComboBox presetBox;
    juce::StringArray presetList;
    juce::String* saveRefusal = nullptr; // set while the dialog's save runs: the service's error goes there
    std::unique_ptr<PresetSaveDialog> saveDialog;

    friend struct PresetPanelTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
} // namespace Gui
