// A stand-in plugin library: its registration records the plugin's key and the registrar it got.
// Built once per plugin with VELNOR_PLUGIN_KEY and VELNOR_PLUGIN_REGISTER set.

#include "trace.h"

struct VelnorPluginRegistrar;

extern "C" __declspec(dllexport) void VELNOR_PLUGIN_REGISTER(VelnorPluginRegistrar* registrar)
{
    velnor_fake::Trace("plugin %s %p", VELNOR_PLUGIN_KEY, static_cast<void*>(registrar));
}
