#include "link/FileLogger.h"

#include "platform/UserFolders.h"

#include <cstring>
#include <fstream>

namespace
{
constexpr std::size_t dateBufferSize = 80;
constexpr const char* separator = ":::";
} // namespace

void logToFile (int code, juce::String message, const char* sourcePath, int line, std::string folder)
{
    FileLogger::processLogger().write (code, message, sourcePath, line, folder);
}

FileLogger& FileLogger::processLogger()
{
    // One per deliverable, like the date it fixes.
    static FileLogger logger (KAW::Platform::userStateFolder());
    return logger;
}

FileLogger::FileLogger (juce::File baseFolder, Clock clockToUse)
    : clock (std::move (clockToUse)), base (std::move (baseFolder))
{
}

void FileLogger::setBaseFolder (const juce::File& folder)
{
    const std::lock_guard<std::mutex> scope (lock);
    base = folder;
}

juce::File FileLogger::getBaseFolder() const
{
    const std::lock_guard<std::mutex> scope (lock);
    return base;
}

std::string FileLogger::getFileName() const
{
    const std::lock_guard<std::mutex> scope (lock);
    return fileName;
}

const std::string& FileLogger::fixFileName()
{
    std::call_once (fileNameFixed, [this]
    {
        const auto now = clock();
        std::tm local {};
        localtime_r (&now, &local);

        char buffer[dateBufferSize] {};
        std::strftime (buffer, sizeof (buffer), "%d-%m-%Y", &local);

        const std::lock_guard<std::mutex> scope (lock);
        fileName = std::string (buffer) + ".txt";
    });

    // Never written again after call_once, so reading without the lock is safe.
    return fileName;
}

std::string FileLogger::formatLine (int code, const juce::String& message, const char* sourcePath, int line)
{
    const char* tail = sourcePath != nullptr ? sourcePath : "";

    // Only the file's own name: the build's folders say nothing and differ between machines.
    for (const char* p = tail; *p != 0; ++p)
        if (*p == '\\' || *p == '/')
            tail = p + 1;

    std::string text;
    text += std::to_string (code);
    text += separator;
    text += message.toStdString();
    text += separator;
    text += tail;
    text += separator;
    text += std::to_string (line);
    text += separator;
    text += "\r\n";
    return text;
}

void FileLogger::write (int code, const juce::String& message, const char* sourcePath, int line, const std::string& folder)
{
    const auto root = getBaseFolder();

    if (root == juce::File())
        return;

    // A folder that cannot be made loses the line; the caller goes on either way.
    auto directory = root.getChildFile (makerFolder);
    if (! directory.isDirectory())
        directory.createDirectory();

    directory = directory.getChildFile (juce::String (folder));
    if (! directory.isDirectory())
        directory.createDirectory();

    const auto path = directory.getChildFile (juce::String (fixFileName())).getFullPathName().toStdString();
    const auto text = formatLine (code, message, sourcePath, line);

    // One write of the whole line to a file opened for appending, so lines of threads that log
    // at the same moment do not interleave.
    std::ofstream out (path, std::ios::out | std::ios::app | std::ios::binary);
    out.write (text.data(), static_cast<std::streamsize> (text.size()));
}
