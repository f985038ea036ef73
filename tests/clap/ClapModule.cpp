/*
 * Loads a built .clap the way a host does and stops at the first step that fails: dlopen, the
 * clap_entry lookup, init, then the factory lookup. The reason for a failure is kept in problem.
 */
#include "clap/ClapModule.h"

#include <dlfcn.h>

ClapModule::ClapModule (const std::string& path)
{
    handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        problem = ::dlerror();
        return;
    }

    entry = static_cast<const clap_plugin_entry_t*> (::dlsym (handle, "clap_entry"));
    if (entry == nullptr)
    {
        problem = "no clap_entry";
        return;
    }

    initialised = entry->init (path.c_str());
    if (! initialised)
    {
        problem = "clap_entry.init failed";
        return;
    }

    factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr)
        problem = "no plug-in factory";
}

ClapModule::~ClapModule()
{
    // deinit is called only after an init that returned true, and it runs before dlclose unmaps
    // the image that entry points into.
    if (initialised)
        entry->deinit();

    if (handle != nullptr)
        ::dlclose (handle);
}
