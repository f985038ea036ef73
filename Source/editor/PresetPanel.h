#pragma once

#include "core/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Gui
{
// The preset bar: "Save", "<", the list of presets, ">" and "Delete". It does no file work of its
// own; it calls the preset service and shows its list and current preset name, following the
// name as it changes.
// Threads: message thread only (button and list callbacks, the popup hook, the save dialog's
// completion and the service's error hook).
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

    // The save dialog's completion: saves under the name the chosen file gives (nothing for the
    // empty file a cancel gives). Public so that tests can drive it without a native dialog.
    void saveAsChosenFile (const juce::File& chosen);

    // The preset name for a file chosen in the save dialog.
    juce::String presetNameForFile (const juce::File& chosen) const;

    void resized() override;

    // How "Open Presets Folder..." shows the folder; tests replace it.
    std::function<void (const juce::File&)> revealFolder = [] (const juce::File& folder) { folder.revealToUser(); };

private:
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void valueChanged (juce::Value& value) override;

    void addMenuLevel (juce::PopupMenu& menu, const juce::String& prefix) const;
    void selectCurrentPreset();
    int indexOfCurrentPreset (const juce::StringArray& names) const;
    void launchSaveDialog();
    void step (int direction);
    void deleteCurrentPreset();
    void showError (const juce::String& title, const juce::String& message);

    Service::PresetManager& presetManager;
    juce::TextButton saveButton { "Save" };
    juce::TextButton deleteButton { "Delete" };
    juce::TextButton previousButton { "<" };
    juce::TextButton nextButton { ">" };
    RefreshingComboBox presetBox;
    juce::StringArray presetList;
    std::unique_ptr<juce::FileChooser> fileChooser;

    friend struct PresetPanelTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
} // namespace Gui
