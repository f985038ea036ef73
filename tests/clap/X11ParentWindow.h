#pragma once

// A plain Xlib top-level window standing in for the host's editor frame. Xlib's macros clash
// with GoogleTest's, so its types stay out of this header.
class X11ParentWindow
{
public:
    X11ParentWindow();
    ~X11ParentWindow();

    X11ParentWindow (const X11ParentWindow&) = delete;
    X11ParentWindow& operator= (const X11ParentWindow&) = delete;

    bool isOpen() const { return display != nullptr; }
    unsigned long windowId() const { return window; }

    // Windows directly under ours, as the X server sees them now.
    unsigned int childCount() const;

private:
    void* display = nullptr;
    unsigned long window = 0;
};
