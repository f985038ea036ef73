#pragma once

#include "platform/clap/ClapPluginAbi.h"

// An extension the host offers, or nullptr when it offers none by that id.
template <typename Extension>
const Extension* hostExtension (const clap_host_t& host, const char* id)
{
    if (host.get_extension == nullptr)
        return nullptr;

    return static_cast<const Extension*> (host.get_extension (&host, id));
}
