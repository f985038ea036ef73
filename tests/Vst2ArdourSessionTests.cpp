// The VST2 plug-in inside a real host session: Debian's Ardour, headless. ardour7-lua drives a
// session on the Dummy audio backend (no JACK, no ALSA), one step per process, each under a
// deadline. Ardour sees only a private copy of our plug-in and keeps its settings in a private
// home, so it never scans or touches the system's plug-ins or the user's configuration.
#include <sys/wait.h>
#include <unistd.h>

#include "support/ForcedKill.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>

namespace
{
namespace fs = std::filesystem;

constexpr const char* luaSessionPath = "/usr/bin/ardour7-lua";
constexpr const char* vstScannerPath = "/usr/lib/ardour7/ardour-vst-scanner";
constexpr const char* ardourLibraryFolder = "/usr/lib/ardour7";
constexpr const char* scriptFolder = DROVAMAT_VST2_TEST_DATA;

// A hung host fails the step (exit 124) instead of blocking the run.
constexpr int stepTimeoutSeconds = 60;
constexpr int stepKillGraceSeconds = 5;

constexpr float savedAttack = 0.75f;
constexpr float parameterTolerance = 1.0e-4f;
// The Dummy backend's sine is steady; a silent or altered output misses these by far.
constexpr double quietestInputDb = -30.0;
constexpr double passThroughToleranceDb = 0.1;

struct StepResult
{
    int status = -1;
    std::string output; // stdout, then the host's log from stderr
    std::map<std::string, std::string> values; // from the scripts' "drovamat:key=value" lines

    std::string value (const std::string& key) const
    {
        const auto found = values.find (key);
        return found == values.end() ? std::string() : found->second;
    }

    double number (const std::string& key) const { return std::strtod (value (key).c_str(), nullptr); }
};

void parseResultLine (std::string line, StepResult& result)
{
    static const std::string tag = "drovamat:";
    if (line.rfind (tag, 0) != 0)
        return;

    while (! line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();

    const auto equals = line.find ('=', tag.size());
    if (equals != std::string::npos)
        result.values[line.substr (tag.size(), equals - tag.size())] = line.substr (equals + 1);
}

std::string readFile (const fs::path& path)
{
    std::ifstream in (path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs in this test's network namespace and under its display. The host's own log goes to a
// file of its own, so that it cannot cut into the result lines.
StepResult runStep (const std::string& command, const fs::path& logFile)
{
    const auto full = "timeout -k " + std::to_string (stepKillGraceSeconds) + " " + std::to_string (stepTimeoutSeconds)
                      + " " + command + " 2>'" + logFile.string() + "'";
    StepResult result;
    std::FILE* pipe = popen (full.c_str(), "r");
    if (pipe == nullptr)
        return result;

    char line[4096];
    while (std::fgets (line, sizeof (line), pipe) != nullptr)
    {
        result.output += line;
        parseResultLine (line, result);
    }

    const int status = pclose (pipe);
    result.status = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    result.output += "--- host log ---\n" + readFile (logFile);
    EXPECT_FALSE (testsupport::mentionsForcedKill (result.output)) << result.output;
    return result;
}

std::string quoted (const fs::path& path) { return "'" + path.string() + "'"; }

class Vst2ArdourSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
#if DROVAMAT_SANITIZED
        GTEST_SKIP() << "the plug-in carries the sanitizer runtime, which a host built without it cannot load";
#endif
        if (access (luaSessionPath, X_OK) != 0 || access (vstScannerPath, X_OK) != 0)
            GTEST_SKIP() << luaSessionPath << " or " << vstScannerPath << " is missing (Debian package ardour)";

        std::string name = (fs::temp_directory_path() / "drovamat-ardour-XXXXXX").string();
        ASSERT_NE (mkdtemp (name.data()), nullptr);
        folder = name;

        for (const auto* sub : { "home", "vst", "none" })
            fs::create_directories (folder / sub);

        // Ardour trusts its scan cache only when the cache is strictly newer (in whole seconds)
        // than the plug-in file: date the private copy back.
        plugin = folder / "vst" / fs::path (DROVAMAT_VST2_PATH).filename();
        fs::copy_file (DROVAMAT_VST2_PATH, plugin);
        fs::last_write_time (plugin, fs::file_time_type::clock::now() - std::chrono::minutes (1));
    }

    void TearDown() override
    {
        if (folder.empty())
            return;

        std::error_code ignored;
        fs::remove_all (folder, ignored);
    }

    // Settings, caches and plug-in search paths all point into the private folder.
    std::string environment() const
    {
        const auto home = folder / "home";
        const auto none = quoted (folder / "none");
        return "env HOME=" + quoted (home) + " XDG_CONFIG_HOME=" + quoted (home / ".config")
               + " XDG_CACHE_HOME=" + quoted (home / ".cache") + " XDG_DATA_HOME=" + quoted (home / ".local/share")
               + " LXVST_PATH=" + quoted (folder / "vst") + " VST_PATH=" + quoted (folder / "vst")
               + " VST3_PATH=" + none + " LV2_PATH=" + none + " LADSPA_PATH=" + none + " ";
    }

    StepResult runScript (const char* script) const
    {
        return runStep (environment() + luaSessionPath + " " + quoted (fs::path (scriptFolder) / script) + " "
                            + quoted (sessionFolder()),
                        folder / "host.log");
    }

    fs::path sessionFolder() const { return folder / "session"; }
    fs::path sessionFile() const { return sessionFolder() / "drov.ardour"; }

    fs::path folder;
    fs::path plugin;
};

TEST_F (Vst2ArdourSession, RunsThePluginAndRestoresItsStateFromTheSavedSession)
{
    // 1. Index the plug-in the way Ardour does before a session may use it.
    const auto scan = runStep (environment() + "LD_LIBRARY_PATH=" + ardourLibraryFolder + " " + vstScannerPath
                                   + " -f -v " + quoted (plugin),
                               folder / "host.log");
    ASSERT_EQ (scan.status, 0) << scan.output;
    EXPECT_NE (scan.output.find ("name=\"Drovamatv2\""), std::string::npos) << scan.output;
    EXPECT_NE (scan.output.find ("n_inputs=\"2\" n_outputs=\"2\""), std::string::npos) << scan.output;

    // 2. A session with the plug-in on a stereo track, rolling on the Dummy backend's sine wave.
    const auto create = runScript ("ArdourCreateSession.lua");
    ASSERT_EQ (create.status, 0) << create.output;
    EXPECT_EQ (create.value ("inserted"), "Drovamatv2") << create.output;
    EXPECT_EQ (create.value ("rolling"), "true") << create.output;
    EXPECT_GT (create.number ("position"), 0.0) << create.output;

    const double input = create.number ("input-peak");
    EXPECT_GT (input, quietestInputDb) << create.output;
    EXPECT_NEAR (create.number ("output-peak-left"), input, passThroughToleranceDb) << create.output;
    EXPECT_NEAR (create.number ("output-peak-right"), input, passThroughToleranceDb) << create.output;

    EXPECT_EQ (create.value ("attack-set"), "true") << create.output;
    EXPECT_NEAR (create.number ("attack"), savedAttack, parameterTolerance) << create.output;
    ASSERT_EQ (create.value ("saved"), "true") << create.output;

    // 3. Ardour also stores its own copy of each parameter value beside the plug-in's chunk and
    // would restore "Attack" from it: drop that copy, so only the plug-in's state can bring it back.
    auto session = readFile (sessionFile());
    ASSERT_TRUE (std::regex_search (session, std::regex ("<lxvst[^>]*>\\s*<chunk[^>]*>[A-Za-z0-9+/=]+</chunk>")))
        << "the session holds no state chunk from the plug-in";

    const std::regex attackCopy ("(<Controllable name=\"Attack\"[^>]*) value=\"[^\"]*\"");
    ASSERT_TRUE (std::regex_search (session, attackCopy)) << "the session format changed";
    session = std::regex_replace (session, attackCopy, "$1");
    std::ofstream (sessionFile()) << session;

    // 4. A new host process loads the session and asks the plug-in for the value.
    const auto reload = runScript ("ArdourReloadSession.lua");
    ASSERT_EQ (reload.status, 0) << reload.output;
    EXPECT_EQ (reload.value ("loaded"), "Drovamatv2") << reload.output;
    EXPECT_NEAR (reload.number ("attack"), savedAttack, parameterTolerance) << reload.output;
}
} // namespace
