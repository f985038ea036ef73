#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace testsupport
{
// The windows of one kind on the desktop now, newest last.
template <typename WindowType>
std::vector<WindowType*> desktopWindows()
{
    std::vector<WindowType*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<WindowType*> (desktop.getComponent (i)))
            windows.push_back (window);
    return windows;
}
} // namespace testsupport
