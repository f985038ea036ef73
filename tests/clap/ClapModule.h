#pragma once

#include "platform/clap/ClapPluginAbi.h"

#include <string>

// A built .clap loaded the way a host loads it: dlopen, clap_entry, init, the plug-in factory.
class ClapModule
{
public:
    explicit ClapModule (const std::string& path);
    ~ClapModule();

    ClapModule (const ClapModule&) = delete;
    ClapModule& operator= (const ClapModule&) = delete;

    bool isLoaded() const { return factory != nullptr; }
    const std::string& error() const { return problem; }

    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;

private:
    void* handle = nullptr;
    bool initialised = false;
    std::string problem;
};
