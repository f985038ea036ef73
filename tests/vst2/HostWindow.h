#pragma once

// The host's own top-level X11 window that a plug-in's editor goes into. Plain Xlib, no JUCE.
// Threads: the thread that made it uses it.
class HostWindow
{
public:
    HostWindow();
    ~HostWindow();

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    // False without an X display.
    bool isOpen() const { return display != nullptr; }
    void* handle() const;
    unsigned int numChildren() const;

private:
    struct _XDisplay* display = nullptr;
    unsigned long window = 0;
};
