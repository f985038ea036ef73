// The VST2 plug-in as a host sees it: loaded with dlopen and driven through the plug-in ABI only.
// This executable links no JUCE: the plug-in carries its own.
#include "support/NetworkGuard.h"
#include "vst2/HostWindow.h"
#include "vst2/PluginHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// The layout hosts expect on x86-64.
static_assert (sizeof (void*) != 8 || sizeof (AEffect) == 192);
static_assert (sizeof (void*) != 8 || offsetof (AEffect, flags) == 56);
static_assert (sizeof (void*) != 8 || offsetof (AEffect, object) == 96);
static_assert (sizeof (void*) != 8 || offsetof (AEffect, uniqueID) == 112);
static_assert (sizeof (void*) != 8 || offsetof (AEffect, processReplacing) == 120);
static_assert (sizeof (ERect) == 8);
static_assert (sizeof (VstTimeInfo) == 88);
static_assert (sizeof (VstPinProperties) == 128);
static_assert (sizeof (VstSpeakerProperties) == 112);
static_assert (sizeof (void*) != 8 || sizeof (VstEvents) == 32);
static_assert (sizeof (VstMidiEvent) == 32);

const char* const pluginPath = DROVAMAT_VST2_PATH;
constexpr VstInt32 pluginUniqueId = ('D' << 24) | ('r' << 16) | ('v' << 8) | '2';
constexpr int numChannels = 2;
constexpr int blockSize = 256;
constexpr float sampleRate = 48000.0f;

// Each search for a unit starts with a discovery datagram broadcast to the unit port on every
// adapter (here the test host below); only a new search broadcasts again.
constexpr const char* testSubnetBroadcast = "10.77.0.255";
constexpr int unitDiscoveryPort = 4029;
constexpr const char* discoveryText = "Ciao Mac ist hier";
constexpr int probeDeadlineMs = 30000;
constexpr int idleTickMs = 10;

struct ParameterRow
{
    const char* name;
    float value; // a normalised value that the parameter's steps keep exactly
};

// In host order. Dual Mono stays off: switching it on copies channel one over channel two.
constexpr ParameterRow parameterRows[] = {
    { "Attack", 0.2f },     { "Release", 0.4f },   { "Input", 0.6f },      { "Output", 0.8f },
    { "Threshold", 0.1f },  { "Mode", 0.3f },      { "ScFilter", 0.5f },   { "Mix", 0.7f },
    { "Input2", 0.9f },     { "Attack2", 0.2f },   { "Output2", 0.4f },    { "Threshold2", 0.6f },
    { "Release2", 0.8f },   { "ScFilter2", 0.1f }, { "Mix2", 0.3f },       { "Bypass", 1.0f },
    { "Autogain", 1.0f },   { "Dual Mono", 0.0f }, { "Meter Image", 0.25f }, { "Display Brightness", 0.2f },
};
constexpr int numParameters = static_cast<int> (std::size (parameterRows));

// Captures what the plug-in writes to stderr (JUCE's leak detector reports there).
class StderrCapture
{
public:
    StderrCapture()
    {
        std::fflush (stderr);
        saved = dup (STDERR_FILENO);
        file = std::tmpfile();
        dup2 (fileno (file), STDERR_FILENO);
    }

    ~StderrCapture() { finish(); }

    std::string finish()
    {
        if (file == nullptr)
            return text;

        std::fflush (stderr);
        dup2 (saved, STDERR_FILENO);
        close (saved);

        std::rewind (file);
        for (int c; (c = std::fgetc (file)) != EOF;)
            text.push_back (static_cast<char> (c));
        std::fclose (file);
        file = nullptr;

        std::fputs (text.c_str(), stderr); // still visible in the test log
        return text;
    }

private:
    int saved = -1;
    std::FILE* file = nullptr;
    std::string text;
};

// A UDP socket that hears the discovery broadcasts on the test subnet.
class ProbeListener
{
public:
    ProbeListener()
    {
        fd = socket (AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons (unitDiscoveryPort);
        inet_pton (AF_INET, testSubnetBroadcast, &address.sin_addr);
        bound = fd >= 0 && bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }

    ~ProbeListener()
    {
        if (fd >= 0)
            close (fd);
    }

    bool isBound() const { return bound; }

    // Waits up to probeDeadlineMs for a discovery broadcast, calling `tick` between short polls.
    template <typename Tick>
    bool waitForSearch (Tick&& tick)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (probeDeadlineMs);

        while (std::chrono::steady_clock::now() < end)
        {
            tick();
            pollfd entry { fd, POLLIN, 0 };
            if (poll (&entry, 1, idleTickMs) <= 0)
                continue;

            char buffer[128] = {};
            const auto size = recv (fd, buffer, sizeof (buffer) - 1, 0);
            if (size > 0 && std::string (buffer, static_cast<std::size_t> (size)) == discoveryText)
                return true;
        }

        return false;
    }

private:
    int fd = -1;
    bool bound = false;
};

class Vst2Plugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<vst2test::PluginHost> (pluginPath);
        ASSERT_TRUE (host->isLoaded()) << host->getLoadError();
        ASSERT_NE (host->openInstance(), nullptr);
        effect = host->getEffect();
    }

    void setAll (vst2test::PluginHost& target)
    {
        for (int index = 0; index < numParameters; ++index)
            target.getEffect()->setParameter (target.getEffect(), index, parameterRows[index].value);
    }

    void expectAll (vst2test::PluginHost& target)
    {
        for (int index = 0; index < numParameters; ++index)
            EXPECT_NEAR (target.getEffect()->getParameter (target.getEffect(), index), parameterRows[index].value, 1.0e-4f)
                << parameterRows[index].name;
    }

    std::unique_ptr<vst2test::PluginHost> host;
    AEffect* effect = nullptr;
};

TEST_F (Vst2Plugin, DescribesItselfAsAStereoEffectWithTwentyParameters)
{
    EXPECT_EQ (effect->magic, kEffectMagic);
    EXPECT_EQ (effect->numInputs, numChannels);
    EXPECT_EQ (effect->numOutputs, numChannels);
    EXPECT_EQ (effect->numParams, numParameters);
    EXPECT_EQ (effect->uniqueID, pluginUniqueId);
    EXPECT_NE (effect->processReplacing, nullptr);
    EXPECT_NE (effect->flags & effFlagsHasEditor, 0);
    EXPECT_NE (effect->flags & effFlagsCanReplacing, 0);
    EXPECT_NE (effect->flags & effFlagsProgramChunks, 0);
    EXPECT_EQ (effect->flags & effFlagsIsSynth, 0);

    EXPECT_EQ (host->getText (effGetEffectName), "Drovamatv2");
    EXPECT_EQ (host->getText (effGetVendorString), "Kestrow Audio Works");
    EXPECT_EQ (host->dispatch (effGetPlugCategory), kPlugCategEffect);
    EXPECT_EQ (host->dispatch (effGetVstVersion), kVstVersion);

    for (int index = 0; index < numParameters; ++index)
        EXPECT_EQ (host->getText (effGetParamName, index), parameterRows[index].name) << "parameter " << index;
}

TEST_F (Vst2Plugin, ExportsOnlyItsEntryPoints)
{
    EXPECT_TRUE (host->hasSymbol ("VSTPluginMain"));
    EXPECT_TRUE (host->hasSymbol ("main"));

    // Everything else, JUCE and the standard library's instantiations included, stays inside.
    const auto command = std::string ("nm -D --defined-only '") + pluginPath + "' 2>&1";
    std::FILE* pipe = popen (command.c_str(), "r");
    ASSERT_NE (pipe, nullptr);

    std::vector<std::string> exported;
    char line[1024];
    while (std::fgets (line, sizeof (line), pipe) != nullptr)
    {
        std::istringstream fields (line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        exported.push_back (name);
    }
    EXPECT_EQ (pclose (pipe), 0);
    EXPECT_EQ (exported, (std::vector<std::string> { "VSTPluginMain", "main" }));
}

TEST_F (Vst2Plugin, AudioPassesThroughUnchanged)
{
    host->dispatch (effSetSampleRate, 0, 0, nullptr, sampleRate);
    host->dispatch (effSetBlockSize, 0, blockSize);
    host->dispatch (effMainsChanged, 0, 1);

    for (const bool inPlace : { false, true })
    {
        std::vector<float> input[numChannels], output[numChannels];
        for (int block = 0; block < 4; ++block)
        {
            float* ins[numChannels];
            float* outs[numChannels];

            for (int ch = 0; ch < numChannels; ++ch)
            {
                input[ch].resize (blockSize);
                for (int i = 0; i < blockSize; ++i)
                    input[ch][(std::size_t) i] = static_cast<float> ((i * 7 + block * 13 + ch * 29) % 101) / 50.0f - 1.0f;

                output[ch] = inPlace ? input[ch] : std::vector<float> (blockSize, 5.0f);
                ins[ch] = inPlace ? output[ch].data() : input[ch].data();
                outs[ch] = output[ch].data();
            }

            effect->processReplacing (effect, ins, outs, blockSize);

            for (int ch = 0; ch < numChannels; ++ch)
                EXPECT_EQ (output[ch], input[ch]) << (inPlace ? "in place" : "separate") << ", block " << block << ", channel " << ch;
        }
    }

    host->dispatch (effMainsChanged, 0, 0);
}

TEST_F (Vst2Plugin, ParametersAndChunkRoundTripIntoASecondInstance)
{
    setAll (*host);
    expectAll (*host);
    EXPECT_EQ (host->automateCalls(), 0) << "host changes are not echoed back to the host";

    void* chunkData = nullptr;
    const auto chunkSize = host->dispatch (effGetChunk, 0, 0, &chunkData);
    ASSERT_GT (chunkSize, 0);
    ASSERT_NE (chunkData, nullptr);
    std::vector<char> chunk (static_cast<const char*> (chunkData), static_cast<const char*> (chunkData) + chunkSize);

    // A second instance, as a host reloading a session while the first is still open.
    vst2test::PluginHost second (pluginPath);
    ASSERT_NE (second.openInstance(), nullptr);
    EXPECT_NEAR (second.getEffect()->getParameter (second.getEffect(), 0), 0.0f, 1.0e-4f) << "starts from defaults";

    second.dispatch (effSetChunk, 0, static_cast<VstIntPtr> (chunk.size()), chunk.data());
    expectAll (second);
    second.closeInstance();
}

TEST_F (Vst2Plugin, ClosesAndUnloadsWithoutLeaks)
{
    StderrCapture capture;
    host->closeInstance();
    const bool unloaded = host->unload();
    const auto output = capture.finish();

    EXPECT_TRUE (unloaded) << "the shared object stays mapped after dlclose";
    EXPECT_EQ (output.find ("Leaked objects"), std::string::npos);
}

constexpr const char* noDisplay = "needs an X display (run under scripts/with-display.sh)";

TEST_F (Vst2Plugin, EditorOpensInAHostWindowAndMessagesRunWithAndWithoutIt)
{
    HostWindow window;
    ASSERT_TRUE (window.isOpen()) << noDisplay;

    // The search needs an adapter to broadcast on.
    ASSERT_TRUE (testsupport::addTestHostPair ("v", "10.77.0.1/24", ""));
    ProbeListener unit;
    ASSERT_TRUE (unit.isBound());

    ERect* rect = nullptr;
    host->dispatch (effEditGetRect, 0, 0, &rect);
    ASSERT_NE (rect, nullptr);
    EXPECT_GT (rect->right - rect->left, 0);
    EXPECT_GT (rect->bottom - rect->top, 0);

    ASSERT_EQ (host->dispatch (effEditOpen, 0, 0, window.handle()), 1);

    // While the editor is open the host's idle calls run the plug-in's messages: its first timer
    // ticks start the search for a unit.
    EXPECT_TRUE (unit.waitForSearch ([this] { host->dispatch (effEditIdle); }));
    EXPECT_EQ (window.numChildren(), 1u) << "the editor's window sits in the host's window";

    host->dispatch (effEditClose);
    for (int i = 0; i < 3; ++i)
        host->dispatch (effEditIdle);

    // Without an editor nobody calls idle: the plug-in's own message thread keeps its timer
    // going, and the timer starts the next search while no unit is connected.
    EXPECT_TRUE (unit.waitForSearch ([] {}));

    host->closeInstance();
}

// Some hosts close a plug-in without closing its editor first.
TEST_F (Vst2Plugin, HostClosesThePluginWithItsEditorStillOpen)
{
    HostWindow window;
    ASSERT_TRUE (window.isOpen()) << noDisplay;

    ASSERT_EQ (host->dispatch (effEditOpen, 0, 0, window.handle()), 1);
    for (int i = 0; i < 50; ++i)
    {
        host->dispatch (effEditIdle);
        usleep (idleTickMs * 1000);
    }

    host->closeInstance();
    EXPECT_EQ (window.numChildren(), 0u);
}
} // namespace
