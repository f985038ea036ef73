#pragma once

namespace testsupport
{
// Test processes share one X server. JUCE asks the server about the focused window, which may
// belong to another test process and vanish in between; Xlib's default handler would end this
// process on the resulting BadWindow. A plug-in's host installs its own handler (JUCE installs
// one only in a standalone program); the test main installs one that ignores such errors.
void tolerateErrorsFromSharedDisplay();
} // namespace testsupport
