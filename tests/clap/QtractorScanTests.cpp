// A real host: qtractor's plug-in scanner loads the .clap, instantiates it headlessly and prints
// one descriptor line "CLAP|name|audio in:out|midi in:out|params in:out|flags|path|index|id".

#include "support/ForcedKill.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr const char* scannerPath = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";

std::vector<std::string> split (const std::string& text, char separator)
{
    std::vector<std::string> fields;
    std::stringstream stream (text);
    for (std::string field; std::getline (stream, field, separator);)
        fields.push_back (field);
    return fields;
}

// The scanner's output (stdout and stderr) for one CLAP line on its input; it runs in this
// process's network namespace and under its display.
std::string scan (const std::string& pluginPath)
{
    // Sanitizer builds: preload the runtime the plug-in needs; the host's own leaks are not ours.
    const std::string preload = DROVAMAT_HOST_PRELOAD;
    const auto environment = preload.empty() ? std::string() : "env LD_PRELOAD=" + preload + " ASAN_OPTIONS=detect_leaks=0 ";
    const auto command = "echo 'CLAP:" + pluginPath + "' | " + environment + "timeout 120 " + scannerPath + " 2>&1";
    std::string output;

    if (auto* pipe = ::popen (command.c_str(), "r"))
    {
        std::array<char, 4096> buffer {};
        while (auto count = std::fread (buffer.data(), 1, buffer.size(), pipe))
            output.append (buffer.data(), count);
        ::pclose (pipe);
    }

    return output;
}
} // namespace

TEST (QtractorScanTest, ListsThePluginWithStereoPortsAndItsParameters)
{
    if (::access (scannerPath, X_OK) != 0)
        GTEST_SKIP() << "qtractor is not installed (scripts/packages.txt lists it)";

    const std::string path = DROVAMAT_CLAP_PATH;
    const auto output = scan (path);

    std::string line;
    for (const auto& candidate : split (output, '\n'))
        if (candidate.rfind ("CLAP|", 0) == 0)
            line = candidate;

    ASSERT_FALSE (line.empty()) << "no descriptor line in:\n" << output;
    EXPECT_FALSE (testsupport::mentionsForcedKill (output)) << output;

    const auto fields = split (line, '|');
    ASSERT_GE (fields.size(), 7u) << line;
    EXPECT_EQ (fields[1], "Drovamatv2");
    EXPECT_EQ (fields[2], "2:2") << "audio inputs:outputs";
    EXPECT_EQ (fields[3], "0:0") << "MIDI inputs:outputs";
    EXPECT_EQ (split (fields[4], ':').at (0), "20") << "parameters";
    EXPECT_NE (fields[5].find ("GUI"), std::string::npos) << "flags";
    EXPECT_EQ (fields[6], path);
}
