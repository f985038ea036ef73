#pragma once

#include <juce_core/juce_core.h>

#include <ctime>
#include <functional>
#include <mutex>
#include <string>

// Appends one diagnostic line to the network side's log: <base>/Kestrow Audio Works/<folder>/
// <dd-mm-yyyy>.txt, the date being that of the process's first log line.
void logToFile (int code, juce::String message, const char* sourcePath, int line, std::string folder);

// The dated log writer behind logToFile. The process has one (processLogger); tests make their
// own with a temporary base folder and their own clock.
// Threads: write may run on any thread at the same time; the file name is fixed once by the
// first write (std::call_once); `lock` guards the base folder.
class FileLogger
{
public:
    using Clock = std::function<std::time_t()>;

    explicit FileLogger (juce::File baseFolder, Clock clock = [] { return std::time (nullptr); });

    void write (int code, const juce::String& message, const char* sourcePath, int line, const std::string& folder);

    // Where the maker's folder lives; the platform's user state folder for the process logger.
    void setBaseFolder (const juce::File& folder);
    juce::File getBaseFolder() const;

    // The dated file name, empty until the first write.
    std::string getFileName() const;

    // "code:::message:::tail:::line:::" and CR LF, the tail being the source path after its
    // last separator, slash or backslash (the line ends as the logs of the Windows build do, on
    // every platform).
    static std::string formatLine (int code, const juce::String& message, const char* sourcePath, int line);

    static FileLogger& processLogger();

    static constexpr const char* makerFolder = "Kestrow Audio Works";

private:
    const std::string& fixFileName();

    Clock clock;
    mutable std::mutex lock;
    juce::File base;
    std::once_flag fileNameFixed;
    std::string fileName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileLogger)
};
