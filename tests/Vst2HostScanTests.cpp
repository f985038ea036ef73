// A real host loads the VST2 plug-in: Debian's qtractor ships a headless scanner that opens each
// plug-in named on its input, instantiates it and prints one descriptor line per plug-in.
#include "support/ForcedKill.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr const char* scannerPath = "/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan";

std::vector<std::string> splitFields (const std::string& line)
{
    std::vector<std::string> fields;
    std::string::size_type start = 0;

    for (auto bar = line.find ('|'); bar != std::string::npos; bar = line.find ('|', start))
    {
        fields.push_back (line.substr (start, bar - start));
        start = bar + 1;
    }

    fields.push_back (line.substr (start));
    return fields;
}

TEST (Vst2RealHost, QtractorScannerLoadsTheStereoPlugin)
{
#if DROVAMAT_SANITIZED
    GTEST_SKIP() << "the plug-in carries the sanitizer runtime, which a host built without it cannot load";
#endif
    if (access (scannerPath, X_OK) != 0)
        GTEST_SKIP() << scannerPath << " is missing (Debian package qtractor)";

    // The scanner runs in this test's network namespace, under its display and environment.
    const auto command = std::string ("printf 'VST:%s\\n' '") + DROVAMAT_VST2_PATH + "' | " + scannerPath + " 2>&1";
    std::FILE* pipe = popen (command.c_str(), "r");
    ASSERT_NE (pipe, nullptr);

    std::string output, descriptor;
    char line[4096];
    while (std::fgets (line, sizeof (line), pipe) != nullptr)
    {
        output += line;
        if (std::string (line).rfind ("VST|", 0) == 0)
            descriptor = line;
    }
    const int status = pclose (pipe);

    EXPECT_EQ (status, 0) << output;
    EXPECT_FALSE (testsupport::mentionsForcedKill (output)) << output;
    ASSERT_FALSE (descriptor.empty()) << output;

    // type|name|audio ins:outs|midi ins:outs|parameter ins:outs|features|path|index|unique ID
    const auto fields = splitFields (descriptor);
    ASSERT_GE (fields.size(), 6u) << descriptor;
    EXPECT_EQ (fields[1], "Drovamatv2");
    EXPECT_EQ (fields[2], "2:2");
    EXPECT_EQ (fields[3], "0:0");
    EXPECT_EQ (fields[4], "20:0");
    EXPECT_NE (fields[5].find ("GUI"), std::string::npos) << "the plug-in has an editor";
}
} // namespace
