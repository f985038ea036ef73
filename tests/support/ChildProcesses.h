#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

namespace testsupport
{
// The processes whose parent is this test process, read from /proc: each one's state letter
// ('Z' for a zombie no one has reaped). JUCE's own probes of the desktop's settings (gsettings,
// given up after 200 ms and never reaped when the machine is slow) are not counted: they are no
// child of the code under test.
inline juce::StringArray childProcessStates()
{
    juce::StringArray states;
    const auto self = (int) ::getpid();

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;

        // "pid (name) state ppid ...": the name may hold blanks, so read after its last ')'.
        const auto stat = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

        const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);

        if (fields.size() >= 2 && fields[1].getIntValue() == self && name != "gsettings")
            states.add (fields[0]);
    }

    return states;
}

// Points PATH at the given folders for the life of this object.
class ScopedPath
{
public:
    explicit ScopedPath (const juce::String& path)
        : previous (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        ::setenv ("PATH", path.toRawUTF8(), 1);
    }

    ~ScopedPath() { ::setenv ("PATH", previous.toRawUTF8(), 1); }

    ScopedPath (const ScopedPath&) = delete;
    ScopedPath& operator= (const ScopedPath&) = delete;

private:
    juce::String previous;
};

// An executable shell script in the folder.
inline void writeScript (const juce::File& folder, const juce::String& name, const juce::String& body)
{
    const auto file = folder.getChildFile (name);
    file.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
    file.setExecutePermission (true);
}
} // namespace testsupport
