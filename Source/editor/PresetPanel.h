#pragma once

#include "core/PresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Gui
{
// Placeholder until the preset bar lands: an empty strip across the top of the editor.
class PresetPanel : public juce::Component
{
public:
    explicit PresetPanel (Service::PresetManager& presetManager);
    ~PresetPanel() override;

private:
    Service::PresetManager& presetManager;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPanel)
};
} // namespace Gui
