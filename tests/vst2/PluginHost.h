#pragma once

#include "pluginterfaces/vst2.x/aeffectx.h"

#include <atomic>
#include <string>
#include <vector>

namespace vst2test
{
// A minimal VST2 host: loads the plug-in's shared object and talks to one instance through the
// plug-in ABI only (no JUCE on this side).
// Threads: the test thread calls everything; the plug-in may call back from its own threads,
// which touch only the atomic counters.
class PluginHost
{
public:
    explicit PluginHost (const std::string& path);
    ~PluginHost();

    bool isLoaded() const noexcept { return library != nullptr; }
    const std::string& getLoadError() const noexcept { return loadError; }
    bool hasSymbol (const char* name) const;

    // VSTPluginMain + effOpen; nullptr when the plug-in refused.
    AEffect* openInstance();
    // effClose; the plug-in frees the instance.
    void closeInstance();
    AEffect* getEffect() const noexcept { return effect; }

    VstIntPtr dispatch (VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);
    std::string getText (VstInt32 opcode, VstInt32 index = 0);

    // dlclose; true when the shared object is really gone from the process afterwards.
    bool unload();

    int automateCalls() const noexcept { return automateCount.load(); }

private:
    static VstIntPtr VSTCALLBACK hostCallback (AEffect* effect, VstInt32 opcode, VstInt32 index,
                                               VstIntPtr value, void* ptr, float opt);
    VstIntPtr handleCallback (VstInt32 opcode, void* ptr);

    std::string path;
    std::string loadError;
    void* library = nullptr;
    AEffect* effect = nullptr;
    std::atomic<int> automateCount { 0 };

    PluginHost (const PluginHost&) = delete;
    PluginHost& operator= (const PluginHost&) = delete;
};
} // namespace vst2test
