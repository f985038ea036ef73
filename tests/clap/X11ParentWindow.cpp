/*
 * Opens the default X display and maps an 800x600 top-level window on it. Tests can use it as an
 * editor's parent and then count the children under it. If the display cannot be opened, the
 * object stays closed and the destructor does nothing.
 */
#include "clap/X11ParentWindow.h"

#include <X11/Xlib.h>

namespace
{
constexpr unsigned int width = 800;
constexpr unsigned int height = 600;

Display* asDisplay (void* display) { return static_cast<Display*> (display); }
} // namespace

X11ParentWindow::X11ParentWindow()
    : display (XOpenDisplay (nullptr))
{
    if (display == nullptr)
        return;

    auto* x = asDisplay (display);
    window = XCreateSimpleWindow (x, DefaultRootWindow (x), 0, 0, width, height, 0, 0, 0);
    XMapWindow (x, window);
    XSync (x, False);
}

X11ParentWindow::~X11ParentWindow()
{
    if (display == nullptr)
        return;

    XDestroyWindow (asDisplay (display), window);
    XCloseDisplay (asDisplay (display));
}

unsigned int X11ParentWindow::childCount() const
{
    auto* x = asDisplay (display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;

    // Flushing first makes the query see windows the plug-in created just before.
    XSync (x, False);
    if (XQueryTree (x, window, &root, &parent, &children, &count) == 0)
        return 0;

    if (children != nullptr)
        XFree (children);

    return count;
}
