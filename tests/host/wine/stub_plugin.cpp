// A stand-in plugin library: its registration records the plugin's key and the registrar it got.
// Built once per plugin with VELNOR_PLUGIN_KEY and VELNOR_PLUGIN_REGISTER set; it includes nothing,
// so the fourteen builds of it cost next to nothing, and the recording (stub_trace.cpp) is compiled
// once for all of them.

struct VelnorPluginRegistrar;

extern "C" void velnor_stub_plugin_registered(const char* key, const void* registrar);

extern "C" __declspec(dllexport) void VELNOR_PLUGIN_REGISTER(VelnorPluginRegistrar* registrar)
{
    velnor_stub_plugin_registered(VELNOR_PLUGIN_KEY, registrar);
}
