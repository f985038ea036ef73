/*
 * Opens its own X connection and maps a plain 1600 × 1000 top-level window. handle() gives that
 * window's id as a pointer, and numChildren() counts the windows parented directly inside it.
 */
#include "vst2/HostWindow.h"

#include <X11/Xlib.h>

namespace
{
constexpr unsigned int windowWidth = 1600;
constexpr unsigned int windowHeight = 1000;
} // namespace

HostWindow::HostWindow()
{
    // Called before XOpenDisplay, as Xlib requires for connections used from several threads.
    XInitThreads();
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, windowWidth, windowHeight, 0, 0, 0);
    XMapWindow (display, window);
    // Waits until the server has created and mapped the window.
    XSync (display, False);
}

HostWindow::~HostWindow()
{
    if (display == nullptr)
        return;

    XDestroyWindow (display, window);
    XCloseDisplay (display);
}

void* HostWindow::handle() const
{
    return reinterpret_cast<void*> (window);
}

unsigned int HostWindow::numChildren() const
{
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    // The return value is ignored: a failed query leaves count at 0.
    XQueryTree (display, window, &root, &parent, &children, &count);
    if (children != nullptr)
        XFree (children);
    return count;
}
