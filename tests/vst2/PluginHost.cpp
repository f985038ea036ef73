#include "vst2/PluginHost.h"

#include <dlfcn.h>

#include <cstring>

namespace vst2test
{
namespace
{
using EntryPoint = AEffect* (*) (audioMasterCallback);
constexpr std::size_t textBufferSize = 256; // longer than any text the plug-in writes
constexpr VstIntPtr hostVersion = kVstVersion;
} // namespace

PluginHost::PluginHost (const std::string& p) : path (p)
{
    library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        loadError = dlerror();
}

PluginHost::~PluginHost()
{
    closeInstance();
    unload();
}

bool PluginHost::hasSymbol (const char* name) const
{
    return library != nullptr && dlsym (library, name) != nullptr;
}

AEffect* PluginHost::openInstance()
{
    if (library == nullptr || effect != nullptr)
        return effect;

    auto entry = reinterpret_cast<EntryPoint> (dlsym (library, "VSTPluginMain"));
    if (entry == nullptr)
        return nullptr;

    effect = entry (&PluginHost::hostCallback);
    if (effect == nullptr)
        return nullptr;

    // The ABI leaves `user` to the host: it leads callbacks back to this object.
    effect->user = this;
    dispatch (effOpen);
    return effect;
}

void PluginHost::closeInstance()
{
    if (effect == nullptr)
        return;

    dispatch (effClose);
    effect = nullptr;
}

VstIntPtr PluginHost::dispatch (VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    return effect != nullptr ? effect->dispatcher (effect, opcode, index, value, ptr, opt) : 0;
}

std::string PluginHost::getText (VstInt32 opcode, VstInt32 index)
{
    char text[textBufferSize] = {};
    dispatch (opcode, index, 0, text);
    return std::string (text, strnlen (text, sizeof (text)));
}

bool PluginHost::unload()
{
    if (library == nullptr)
        return true;

    dlclose (library);
    library = nullptr;
    // RTLD_NOLOAD only finds the object if it is still mapped.
    void* stillThere = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (stillThere == nullptr)
        return true;

    dlclose (stillThere);
    return false;
}

VstIntPtr VSTCALLBACK PluginHost::hostCallback (AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float)
{
    // The entry point asks for the version before an instance exists.
    if (opcode == audioMasterVersion)
        return hostVersion;

    auto* host = effect != nullptr ? static_cast<PluginHost*> (effect->user) : nullptr;
    return host != nullptr ? host->handleCallback (opcode, ptr) : 0;
}

VstIntPtr PluginHost::handleCallback (VstInt32 opcode, void*)
{
    if (opcode == audioMasterAutomate)
        ++automateCount;

    // No time info, realtime process level, no window resizing: 0 means "not supported".
    return 0;
}
} // namespace vst2test
