// The cloud-messaging core's plugin, carried by the program itself. The app initialises the core
// through the engine's channel for this key; the host only hands the plugin its registrar.

#include "plugin_libraries.h"

namespace velnor {

namespace {
VelnorPluginRegistrar* pushCoreRegistrar = nullptr;
}

void PushCorePluginRegisterWithRegistrar(VelnorPluginRegistrar* registrar)
{
    pushCoreRegistrar = registrar;
}

}  // namespace velnor
