// The plug-in's only exported symbol: the CLAP entry table, with one factory making one kind of
// plug-in. Built into the CLAP module only, never into the shared code library.

#include "ClapJuceWrapper.h"

#include <cstring>

namespace
{
const char* const features[] = { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, CLAP_PLUGIN_FEATURE_UTILITY,
                                 CLAP_PLUGIN_FEATURE_STEREO, nullptr };

const clap_plugin_descriptor_t descriptor = {
    CLAP_VERSION_INIT,
    "com.kestrow.drovamatv2",
    "Drovamatv2",
    "Kestrow Audio Works",
    "https://www.kestrow.example",
    "",
    "",
    DROVAMAT_VERSION_STRING,
    "Remote control for the Drovamat compressor",
    features,
};

const clap_plugin_factory_t factory = {
    [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, uint32_t index) { return index == 0 ? &descriptor : nullptr; },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId) -> const clap_plugin_t*
    {
        if (host == nullptr || host->clap_version.major < 1 || pluginId == nullptr
            || std::strcmp (pluginId, descriptor.id) != 0)
            return nullptr;

        // Owned by the host from here on: clap_plugin.destroy deletes it.
        return (new ClapJuceWrapper (*host, descriptor))->plugin();
    },
};
} // namespace

extern "C" __attribute__ ((visibility ("default"))) const clap_plugin_entry_t clap_entry = {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* factoryId) -> const void*
    { return factoryId != nullptr && std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; },
};
