/*
 * Holds one window through a SafePointer and dismisses it when it is replaced or on request.
 */
#include "editor/windows/InfoWindowSlot.h"

void InfoWindowSlot::hold (InfoWindow* newWindow)
{
    if (newWindow != window.getComponent())
        dismiss();

    window = newWindow;
}

void InfoWindowSlot::dismiss()
{
    if (auto* open = window.getComponent())
    {
        window = nullptr;
        open->dismiss();
    }
}
