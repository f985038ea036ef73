#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

// What the X server and its window manager say about our windows, and real input through the
// XTest extension: the events reach JUCE the way a user's do. Each call opens a connection of its
// own to the display JUCE uses. Message thread only (it reads JUCE's peers).
namespace testsupport::x11
{
// The client windows the window manager keeps, bottom to top (_NET_CLIENT_LIST_STACKING).
std::vector<unsigned long> stackingOrder();

// The X window of a component's peer (0 when it has none).
unsigned long windowOf (const juce::Component& component);

// True when both windows are managed and `upper` is stacked above `lower`.
bool isStackedAbove (const juce::Component& upper, const juce::Component& lower);

// Where the server has a component's peer window, in screen pixels (empty when it has none).
juce::Rectangle<int> windowBoundsOf (const juce::Component& component);

// The window manager's frame around a top-level component, in screen pixels (empty when none).
juce::Rectangle<int> frameOf (const juce::Component& topLevel);

bool hasWindowState (const juce::Component& topLevel, const char* stateAtomName);

// Input as a user gives it; the events are queued on the server, then JUCE's loop must run.
void moveMouse (juce::Point<int> screenPosition);
void click (juce::Point<int> screenPosition);
void drag (juce::Point<int> from, juce::Point<int> to);
void typeText (const std::string& text); // digits, 'a'-'z', '.', '\n' for Return, '\x1b' for Escape
} // namespace testsupport::x11
