/*
 * Each function opens a connection of its own through connect(), and DisplayCloser closes it when
 * the function returns. The queries read properties the window manager keeps, on the root window
 * (_NET_CLIENT_LIST_STACKING) or on a client window (_NET_WM_STATE), or climb the window tree to
 * the frame. windowOf links a JUCE component to its X window through the peer's native handle. The
 * input functions fake events through XTest and end with XSync, so that the events are queued on
 * the server before the function returns.
 */
#include "support/X11Desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace testsupport::x11
{
namespace
{
// A drag passes through this many evenly spaced points after the button goes down.
constexpr int dragSteps = 10;

// unique_ptr calls its deleter only for a non-null pointer, so a connection that failed to open is
// never passed to XCloseDisplay.
struct DisplayCloser
{
    void operator() (Display* display) const { XCloseDisplay (display); }
};

using Connection = std::unique_ptr<Display, DisplayCloser>;

// Null when the display named by the environment cannot be opened.
Connection connect()
{
    return Connection (XOpenDisplay (nullptr));
}

// Reads at most 4096 entries of a window-typed property on the root window; anything beyond that
// is left in remaining and dropped. A missing property, or one with another format, gives an empty
// list.
std::vector<unsigned long> windowListProperty (Display* display, const char* name)
{
    std::vector<unsigned long> windows;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, DefaultRootWindow (display), XInternAtom (display, name, False), 0, 4096, False,
                            XA_WINDOW, &type, &format, &count, &remaining, &data)
            == Success
        && data != nullptr && format == 32)
    {
        // Xlib hands back format-32 items as longs, which is why they are read as unsigned long.
        const auto* list = reinterpret_cast<const unsigned long*> (data);
        windows.assign (list, list + count);
    }

    // Freed even when the format check failed and nothing was copied.
    if (data != nullptr)
        XFree (data);

    return windows;
}

// The child of the root window that holds the given window: the window manager's frame.
Window topLevelAncestor (Display* display, Window window)
{
    // Climbs one parent at a time until the parent is the root. A window the window manager never
    // reparented is returned as it is, and a failed query gives 0.
    for (;;)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;

        // Only the parent is needed, so the list of children is freed at every step.
        if (children != nullptr)
            XFree (children);

        if (parent == root || parent == 0)
            return window;

        window = parent;
    }
}

// XSync flushes the request buffer and waits until the server has handled every request, faked
// input included.
void sync (Display* display)
{
    XSync (display, False);
}

// A press followed at once by a release. Nothing goes out until a later flush or sync.
void pressKeySym (Display* display, KeySym symbol)
{
    const auto code = XKeysymToKeycode (display, symbol);
    XTestFakeKeyEvent (display, code, True, CurrentTime);
    XTestFakeKeyEvent (display, code, False, CurrentTime);
}
} // namespace

std::vector<unsigned long> stackingOrder()
{
    auto display = connect();
    return display != nullptr ? windowListProperty (display.get(), "_NET_CLIENT_LIST_STACKING")
                              : std::vector<unsigned long> {};
}

// The peer's native handle is the X window id, converted through an integer the size of a pointer.
unsigned long windowOf (const juce::Component& component)
{
    auto* peer = component.getPeer();
    return peer != nullptr ? (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
}

// The list runs bottom to top, so the higher index is the upper window. With the order [a, b, c],
// c is above a because 2 > 0. A component without a peer gives window 0, which is not in the list,
// so the result is false.
bool isStackedAbove (const juce::Component& upper, const juce::Component& lower)
{
    const auto order = stackingOrder();
    const auto indexOf = [&order] (unsigned long window)
    {
        for (size_t i = 0; i < order.size(); ++i)
            if (order[i] == window)
                return (int) i;
        return -1;
    };

    const auto upperIndex = indexOf (windowOf (upper));
    const auto lowerIndex = indexOf (windowOf (lower));
    return upperIndex >= 0 && lowerIndex >= 0 && upperIndex > lowerIndex;
}

// attributes.x and attributes.y are relative to the parent, which is usually the frame. The
// position therefore comes from translating the window's origin into root coordinates, while the
// size comes from the attributes.
juce::Rectangle<int> windowBoundsOf (const juce::Component& component)
{
    auto display = connect();
    const auto window = windowOf (component);
    XWindowAttributes attributes {};
    if (display == nullptr || window == 0 || XGetWindowAttributes (display.get(), window, &attributes) == 0)
        return {};

    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display.get(), window, DefaultRootWindow (display.get()), 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

// The frame is a child of the root, so its x and y are already screen coordinates. The border is
// added on both sides: 800 × 600 with a border of 1 gives 802 × 602.
juce::Rectangle<int> frameOf (const juce::Component& topLevel)
{
    auto display = connect();
    const auto window = windowOf (topLevel);
    if (display == nullptr || window == 0)
        return {};

    const auto frame = topLevelAncestor (display.get(), window);
    XWindowAttributes attributes {};
    if (frame == 0 || XGetWindowAttributes (display.get(), frame, &attributes) == 0)
        return {};

    const auto border = attributes.border_width;
    return { attributes.x, attributes.y, attributes.width + 2 * border, attributes.height + 2 * border };
}

// Reads up to 64 atoms of _NET_WM_STATE and reports whether any of them is the named atom. A
// missing property gives false.
bool hasWindowState (const juce::Component& topLevel, const char* stateAtomName)
{
    auto display = connect();
    const auto window = windowOf (topLevel);
    if (display == nullptr || window == 0)
        return false;

    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool found = false;

    if (XGetWindowProperty (display.get(), window, XInternAtom (display.get(), "_NET_WM_STATE", False), 0, 64, False,
                            XA_ATOM, &type, &format, &count, &remaining, &data)
            == Success
        && data != nullptr && format == 32)
    {
        const auto wanted = XInternAtom (display.get(), stateAtomName, False);
        const auto* atoms = reinterpret_cast<const Atom*> (data);
        for (unsigned long i = 0; i < count; ++i)
            found = found || atoms[i] == wanted;
    }

    if (data != nullptr)
        XFree (data);

    return found;
}

// XTest takes screen -1 as the current screen.
void moveMouse (juce::Point<int> position)
{
    auto display = connect();
    XTestFakeMotionEvent (display.get(), -1, position.x, position.y, CurrentTime);
    sync (display.get());
}

void click (juce::Point<int> position)
{
    auto display = connect();
    XTestFakeMotionEvent (display.get(), -1, position.x, position.y, CurrentTime);
    XTestFakeButtonEvent (display.get(), Button1, True, CurrentTime);
    XTestFakeButtonEvent (display.get(), Button1, False, CurrentTime);
    sync (display.get());
}

// Moves to `from`, presses button 1, steps toward `to`, then releases.
void drag (juce::Point<int> from, juce::Point<int> to)
{
    auto display = connect();
    XTestFakeMotionEvent (display.get(), -1, from.x, from.y, CurrentTime);
    XTestFakeButtonEvent (display.get(), Button1, True, CurrentTime);

    for (int step = 1; step <= dragSteps; ++step)
    {
        // Integer steps: from (0, 0) to (100, 50), step 3 gives (300, 150) / 10 = (30, 15). The
        // last step lands exactly on `to`.
        const auto at = from + (to - from) * step / dragSteps;
        XTestFakeMotionEvent (display.get(), -1, at.x, at.y, CurrentTime);
    }

    XTestFakeButtonEvent (display.get(), Button1, False, CurrentTime);
    sync (display.get());
}

// Characters outside the listed set, capitals and spaces included, are skipped without a key
// press. The digit and letter keysyms are consecutive, so an offset from XK_0 or XK_a picks the
// right key.
void typeText (const std::string& text)
{
    auto display = connect();

    for (const auto character : text)
    {
        if (character == '\n')
            pressKeySym (display.get(), XK_Return);
        else if (character == '.')
            pressKeySym (display.get(), XK_period);
        else if (character == '\x1b')
            pressKeySym (display.get(), XK_Escape);
        else if (character >= '0' && character <= '9')
            pressKeySym (display.get(), XK_0 + (KeySym) (character - '0'));
        else if (character >= 'a' && character <= 'z')
            pressKeySym (display.get(), XK_a + (KeySym) (character - 'a'));
    }

    sync (display.get());
}
} // namespace testsupport::x11
