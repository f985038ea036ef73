#include "editor/PresetPanel.h"

namespace Gui
{
PresetPanel::PresetPanel (Service::PresetManager& manager)
    : presetManager (manager)
{
    juce::ignoreUnused (presetManager);
}

PresetPanel::~PresetPanel() = default;
} // namespace Gui
