#pragma once

#include "editor/PresetPanel.h"

namespace Gui
{
// The tests' view of the panel's controls (declared a friend by the panel).
struct PresetPanelTestAccess
{
    explicit PresetPanelTestAccess (PresetPanel& p) : panel (p) {}

    juce::TextButton& save() { return panel.saveButton; }
    juce::TextButton& previous() { return panel.previousButton; }
    juce::TextButton& next() { return panel.nextButton; }
    juce::TextButton& remove() { return panel.deleteButton; }
    PresetPanel::RefreshingComboBox& box() { return panel.presetBox; }
    const juce::StringArray& list() { return panel.presetList; }

    PresetPanel& panel;
};
} // namespace Gui
