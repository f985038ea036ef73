/*
 * Deletes every InfoWindow, AboutUs and ManualIpDialog open on the desktop.
 */
#include "editor/windows/FreeWindows.h"

#include "editor/windows/AboutUs.h"
#include "editor/windows/InfoWindow.h"
#include "editor/windows/ManualIpDialog.h"

namespace FreeWindows
{
namespace
{
bool isFreeWindow (juce::Component* window)
{
    return dynamic_cast<InfoWindow*> (window) != nullptr || dynamic_cast<AboutUs*> (window) != nullptr
           || dynamic_cast<ManualIpDialog*> (window) != nullptr;
}
} // namespace

void closeAll()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    auto& desktop = juce::Desktop::getInstance();

    // Walks the desktop list from the end, because each delete removes a window from it and would
    // shift entries still to visit. A direct delete skips InfoWindow's report, so no answer goes
    // out.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i); isFreeWindow (window))
            delete window;
}
} // namespace FreeWindows
