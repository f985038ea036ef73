/*
 * Checks the file logger's record format and its dated log files. formatLine builds each record as
 * code, message, file name and line, joined by ":::" and ended by CR LF. write appends such a
 * record to base folder / maker folder / the folder named by its last argument, in a file named
 * day-month-year after the clock function's time. The tests expect the clock to be read once, at
 * the first write, so the name stays after midnight and concurrent first writes agree on it. The
 * last test points the process-wide logger at a temporary folder and puts its previous base folder
 * back afterwards.
 */
#include "link/FileLogger.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// tm_year counts from 1900 and tm_mon from 0, so 5 March 2026 goes in as tm_year 126 and tm_mon 2.
// tm_isdst -1 lets mktime choose daylight saving itself, so the hour given is read as local time.
std::time_t localTime (int year, int month, int day, int hour, int minute)
{
    std::tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime (&t);
}

// A missing file leaves the block empty, so textOf gives "" and the comparison fails instead of
// throwing.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

// The string is built from the byte count rather than read up to a NUL, so every byte, including
// the CR before each LF, is compared exactly.
std::string textOf (const juce::File& file)
{
    const auto block = bytesOf (file);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}
} // namespace

TEST (FileLogger, LineFormatByteForByte)
{
    struct Case { int code; const char* message; const char* source; int line; const char* expected; };
    // The expected records keep only the text after the source path's last slash or backslash, so
    // mixed separators as in the first case give "TcpIp.cpp". A path ending in a separator, or a
    // null path, leaves an empty name. The message is kept as is, with ":::" and line breaks
    // unescaped.
    const Case cases[] = {
        { 202, "No webpage specified", "C:\\build\\modules\\kaw_tcp_ip/TcpIp.cpp", 135,
          "202:::No webpage specified:::TcpIp.cpp:::135:::\r\n" },
        { 1, "Start Broadcast To All Interfaces", "/src/modules/kaw_broadcast/Broadcast.cpp", 64,
          "1:::Start Broadcast To All Interfaces:::Broadcast.cpp:::64:::\r\n" },
        { 1, "x", "../../modules/kaw_broadcast/Broadcast.cpp", 339, "1:::x:::Broadcast.cpp:::339:::\r\n" },
        { 2, "x", "a/b\\c/", 3, "2:::x::::::3:::\r\n" },
        { 35, "Device gefunden ", "D:\\x\\", 160, "35:::Device gefunden ::::::160:::\r\n" },
        { 7, "", "a\\b.cpp", 1, "7::::::b.cpp:::1:::\r\n" },
        { -3, "a:::b\nc", "f.cpp", 0, "-3:::a:::b\nc:::f.cpp:::0:::\r\n" },
        { 5, "x", nullptr, 2, "5:::x::::::2:::\r\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.expected);
        EXPECT_EQ (FileLogger::formatLine (c.code, c.message, c.source, c.line), c.expected);
    }

    // A juce::String built from UTF-8 must come out as the same UTF-8 bytes, with the two-byte
    // character unchanged.
    EXPECT_EQ (FileLogger::formatLine (9, juce::String::fromUTF8 ("Ger\xc3\xa4t"), "f", 3), "9:::Ger\xc3\xa4t:::f:::3:::\r\n");
}

TEST (FileLogger, DatedFileFixedAtFirstCallFoldersCreated)
{
    const testsupport::TempFolder base;
    // One minute before the date changes, so the writes at 00:30 on the next day would give
    // another name if the clock were read again.
    std::time_t now = localTime (2026, 3, 5, 23, 59);
    int clockReads = 0;

    // The clock lambda counts its calls: three writes must read it only once.
    FileLogger logger (base.folder, [&] { ++clockReads; return now; });
    // No name is fixed before the first write.
    EXPECT_EQ (logger.getFileName(), "");

    // The first write fixes "05-03-2026.txt" and creates the maker folder and the unit folder
    // below the base.
    logger.write (202, "No webpage specified", "/build/modules/kaw_tcp_ip/TcpIp.cpp", 135, "DROVAN");

    const auto maker = base.folder.getChildFile ("Kestrow Audio Works");
    const auto first = maker.getChildFile ("DROVAN").getChildFile ("05-03-2026.txt");
    ASSERT_TRUE (first.existsAsFile());

    // Past midnight the first day's name stays, in every folder.
    now = localTime (2026, 3, 6, 0, 30);
    // Another last argument opens another folder, but it uses the same fixed file name.
    logger.write (1, "Ended Broadcast To All Interfaces", "x\\Broadcast.cpp", 339, "Drovamat");
    logger.write (35, "Device gefunden ", "y", 160, "DROVAN");

    EXPECT_EQ (logger.getFileName(), "05-03-2026.txt");
    EXPECT_EQ (clockReads, 1);
    EXPECT_EQ (textOf (first), "202:::No webpage specified:::TcpIp.cpp:::135:::\r\n"
                               "35:::Device gefunden :::y:::160:::\r\n");
    EXPECT_EQ (textOf (maker.getChildFile ("Drovamat").getChildFile ("05-03-2026.txt")),
               "1:::Ended Broadcast To All Interfaces:::Broadcast.cpp:::339:::\r\n");
    // Exactly one file in the first folder, so no file for the 6th was made there.
    EXPECT_EQ (maker.getChildFile ("DROVAN").getNumberOfChildFiles (juce::File::findFiles), 1);
}

TEST (FileLogger, ConcurrentFirstCallsFixOneNameAndLinesStayWhole)
{
    const testsupport::TempFolder base;
    std::atomic<int> clockReads { 0 };
    // Every read returns the same time, so only the count can show that two threads each fixed a
    // name.
    FileLogger logger (base.folder, [&] { ++clockReads; return localTime (2026, 12, 31, 12, 0); });

    constexpr int numThreads = 8;
    constexpr int linesEach = 50;
    std::atomic<bool> go { false };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
        {
            // Spins until all threads exist, so their first writes race as closely as possible.
            while (! go) {}
            // A 200-character message makes writes that interleave show up as lines that are cut
            // or merged.
            for (int i = 0; i < linesEach; ++i)
                logger.write (t, juce::String::repeatedString ("m", 200), "src", i, "DROVAN");
        });

    go = true;
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (clockReads.load(), 1);

    const auto file = base.folder.getChildFile ("Kestrow Audio Works/DROVAN/31-12-2026.txt");
    juce::StringArray lines;
    // Splitting on LF alone leaves each line's CR in place, which is why the check below uses
    // endsWith(":::\r").
    lines.addTokens (juce::String (textOf (file)), "\n", "");
    lines.removeEmptyStrings();
    // 8 threads times 50 lines gives 400 whole lines; a lost or torn write changes the count.
    ASSERT_EQ (lines.size(), numThreads * linesEach);

    const auto body = ":::" + juce::String::repeatedString ("m", 200) + ":::src:::";
    for (const auto& line : lines)
        ASSERT_TRUE (line.contains (body) && line.endsWith (":::\r")) << line;
}

TEST (FileLogger, ProcessLoggerWritesUnderItsBaseFolder)
{
    const testsupport::TempFolder base;
    // The process logger is shared, so its base folder is saved here and restored at the end for
    // the other tests.
    auto& logger = FileLogger::processLogger();
    const auto previous = logger.getBaseFolder();
    logger.setBaseFolder (base.folder);

    logToFile (101, "Error in CheckRightDevice, find 404", "dev\\DeviceFinder.cpp", 444, "DROVAN");

    // The file is found through the name the logger fixed, because this logger reads the real
    // clock.
    const auto file = base.folder.getChildFile ("Kestrow Audio Works/DROVAN").getChildFile (juce::String (logger.getFileName()));
    EXPECT_EQ (textOf (file), "101:::Error in CheckRightDevice, find 404:::DeviceFinder.cpp:::444:::\r\n");

    logger.setBaseFolder (previous);
}
